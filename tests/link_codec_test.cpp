// The logger blocks and the status-screen figures, byte for byte.

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "link/codec.h"
#include "link/commands.h"

namespace kx410 {
namespace {

// Pins the conversions between the logger's byte blocks and the console's structs and screen texts
// by calling them directly, with no serial line. The block tests write the bytes out by hand and
// compare the decoded fields with literals; the status and settings blocks are also encoded again,
// and the literals still catch a field that is read and written in the same wrong place. Two-byte
// numbers lie low byte first in these blocks. The text and figure tests use values close to a
// rounding step or a limit. Each test builds its own data, so their order does not matter.
TEST(LinkCodec, StatusBlockDecodesEveryFieldAndEncodesBackToTheSameBytes) {
  const std::vector<uint8_t> wire = {3,    15, 'C',  'S',  0x00, 0x80, 0xFF, 0xFF,
                                     0x82, 0,  0x34, 0x12, 0xE9, 4,    170,  55};
  const LoggerStatus s = DecodeStatus(wire);
  EXPECT_EQ(s.currentBuffer, 3);
  EXPECT_EQ(s.statInterval, 15);
  EXPECT_EQ(s.frequencyWeighting, 'C');
  EXPECT_EQ(s.timeResponse, 'S');
  EXPECT_EQ(s.memoryPointer, -32768);  // a word is signed
  EXPECT_EQ(s.statusWord6, 65535);     // an unsigned pair is not
  EXPECT_EQ(s.temperatureCode, 130);
  EXPECT_EQ(s.statusWord10, 0x1234);
  // The cast makes the check independent of the field's signedness: in a signed char, 0xE9 would
  // widen to -23 and never equal 233.
  EXPECT_EQ(static_cast<uint8_t>(s.statusByte12), 0xE9);
  EXPECT_EQ(s.loggingTimerMode, 4);
  EXPECT_EQ(s.loggingState, 170);
  EXPECT_EQ(s.batteryPercent, 55);

  const WireItems items = EncodeStatusItems(s);
  // Sixteen bytes with three pairs joined give 16 - 3 = 13 items. This is an ASSERT because
  // items[4] must exist below; it is the pair at wire[4] and wire[5], after four single bytes.
  ASSERT_EQ(items.size(), 13u);  // the three words go as one write each
  EXPECT_EQ(items[4].size(), 2u);
  std::vector<uint8_t> flat;
  for (const auto& item : items) flat.insert(flat.end(), item.begin(), item.end());
  EXPECT_EQ(flat, wire);
}

TEST(LinkCodec, ShortBlocksDecodeTheMissingBytesAsZero) {
  // Two of the sixteen bytes are present. The battery figure is the last byte of a full block, so
  // it stands for the fields past the end of a short reply.
  const std::vector<uint8_t> wire = {2, 10};
  const LoggerStatus s = DecodeStatus(wire);
  EXPECT_EQ(s.currentBuffer, 2);
  EXPECT_EQ(s.statInterval, 10);
  EXPECT_EQ(s.batteryPercent, 0);
}

TEST(LinkCodec, OptionsAndClock) {
  // The first ten values are their own index plus one, so an accessor that is off by one shows at
  // once: optExtendedMemory reads d[4], which is 5. The 99s at d[10] and d[11] belong to no field
  // checked here.
  const std::vector<uint8_t> d = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99, 99, 12, 5, 31, 7};
  const LoggerOptions o = DecodeOptions(d);
  EXPECT_EQ(o.optTapeAux(), 1);
  EXPECT_EQ(o.optExtendedMemory(), 5);
  EXPECT_EQ(o.optAckDownload(), 8);
  EXPECT_EQ(o.optionByte[9], 10);
  EXPECT_EQ(o.optionsByte12, 12);
  EXPECT_EQ(o.serialPart1, 5);
  EXPECT_EQ(o.serialPart2, 31);
  EXPECT_EQ(o.serialPart3, 7);
  // SerialGroup pads to two digits: 5, 31 and 7 join as 05, 31 and 07. Without the zeros the text
  // would be 5317 and the groups could not be told apart.
  EXPECT_EQ(SerialGroup(o.serialPart1) + SerialGroup(o.serialPart2) + SerialGroup(o.serialPart3), "053107");

  LoggerClock clock;
  // The year is built from the seventh and eighth bytes, 234 + 7 * 256 = 2026. The eight bytes
  // after it fill the block to sixteen and are not checked.
  DecodeClock(std::vector<uint8_t>{59, 58, 23, 7, 31, 12, 0xEA, 0x07, 1, 2, 3, 4, 5, 6, 7, 8}, clock);
  EXPECT_EQ(clock.second, 59);
  EXPECT_EQ(clock.hour, 23);
  EXPECT_EQ(clock.weekday, 7);
  EXPECT_EQ(clock.day, 31);
  EXPECT_EQ(clock.year, 2026);
}

// The century is chosen from the start year and put before the last two digits of both years.
// Start years 1991, 1997 and 1999 give 19, while 1985, 1990 and 2003 give 20, so 1990 reads 2090.
// From 1999 to 2000 the stop date joins 19 and 00 and reads 1900.
TEST(LinkCodec, HeaderDatesUseTheCenturyOfTheStartYear) {
  struct Case {
    int startYear, stopYear;
    const char* start;
    const char* stop;
  };
  const Case cases[] = {
      {1997, 1997, "5/3/1997", "6/4/1997"}, {2003, 2003, "5/3/2003", "6/4/2003"},
      {1990, 1990, "5/3/2090", "6/4/2090"}, {1985, 1985, "5/3/2085", "6/4/2085"},
      {1991, 1991, "5/3/1991", "6/4/1991"}, {1999, 2000, "5/3/1999", "6/4/1900"},
      {99, 99, "5/3/20", "6/4/20"},  // fewer than three digits: no year digits at all
  };
  for (const Case& c : cases) {
    const HeaderDates d = HeaderDateTexts(5, 3, c.startYear, 6, 4, c.stopYear);
    EXPECT_EQ(d.start, c.start) << c.startYear;
    EXPECT_EQ(d.stop, c.stop) << c.startYear;
  }
  // The arguments run second, minute, hour, as on the wire, and the text runs the other way.
  // Minutes and seconds are padded to two digits, the hour is not.
  EXPECT_EQ(HeaderTime(3, 5, 9), "9:05:03");
  EXPECT_EQ(HeaderTime(0, 59, 23), "23:59:00");
}

TEST(LinkCodec, HeaderFixedPartWithAndWithoutTheShortLeqOption) {
  // These are the 29 bytes that follow the title: eight for the start, eight for the stop, four
  // two-byte numbers, then five single bytes. The start year is 205 + 7 * 256 = 1997.
  std::vector<uint8_t> rest = {3, 5,    9, 0,    5,    3,    205, 7, 0, 0,  11,  0,   6,   4, 208,
                               7, 0x10, 0, 0xFF, 0xFF, 0xAC, 3,   0, 0, 15, 'C', 'S', 'x', 2};
  auto h = DecodeHeaderFixedPart(rest, false, "Road");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->bufferTitle, "Road");
  // Times are padded with blanks to 8 characters and dates to 10, so the texts have a fixed width.
  EXPECT_EQ(h->bufferStartTime, "9:05:03 ");
  EXPECT_EQ(h->bufferStartDate, "5/3/1997  ");
  EXPECT_EQ(h->bufferStopTime, "11:00:00");
  EXPECT_EQ(h->bufferStopDate, "6/4/1900  ");
  EXPECT_EQ(h->bufferStartPtr, 16);
  EXPECT_EQ(h->bufferEndPtr, -1);
  EXPECT_EQ(h->bufferPreRef, 940);
  EXPECT_EQ(h->bufferPostRef, 0);
  EXPECT_EQ(h->bufferInterval, 15);
  EXPECT_EQ(h->bufferWeighting, 'C');
  EXPECT_EQ(h->bufferResponse, 'S');
  EXPECT_EQ(h->bufferSetting3, 'x');
  EXPECT_EQ(h->bufferTimerMode, 2);
  EXPECT_EQ(h->bufferStlInterval, 0);

  // The option makes the reply four bytes longer; a reply without them is
  // incomplete.
  EXPECT_FALSE(DecodeHeaderFixedPart(rest, true, "Road"));
  // The reply grows from 29 to 33 bytes, and the last of the four added ones is the interval.
  rest.insert(rest.end(), {' ', ' ', ' ', 5});
  h = DecodeHeaderFixedPart(rest, true, "Road");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->bufferStlInterval, 5);
}

TEST(LinkCodec, HeaderWriteLayout) {
  BufferHeader h;
  h.bufferTitle = "Ab";
  h.bufferStartPtr = 0x0102;
  h.bufferEndPtr = -2;
  h.bufferPreRef = 940;
  h.bufferPostRef = 0;
  h.bufferInterval = 99;  // not sent: the interval comes from the status
  LoggerStatus s;
  s.statInterval = 10;
  s.frequencyWeighting = 'A';
  s.timeResponse = 'F';
  s.statusByte12 = 7;
  s.loggingTimerMode = 3;
  // The title goes one character per item and ends with 13, the four numbers go as one item each,
  // and the five settings come from the status. The -2 becomes 0xFFFE, sent as FE FF.
  const WireItems items = EncodeHeaderItems(3, h, s);
  const WireItems expected = {{59},   {'A'}, {'b'}, {13},  {0x02, 0x01}, {0xFE, 0xFF}, {0xAC, 0x03},
                              {0, 0}, {10},  {'A'}, {'F'}, {7},          {3}};
  EXPECT_EQ(items, expected);
  // The command byte is 56 plus the buffer number: 59 for buffer 3 and 64, which is '@', for
  // buffer 8.
  EXPECT_EQ(EncodeHeaderItems(8, h, s)[0][0], '@');
}

// The commands that name a buffer: reading its header, writing it, and
// downloading it (buffer 0 downloads all of them).
TEST(LinkCodec, BufferCommands) {
  struct Case {
    int buffer;
    char readHeader, writeHeader, download;
  };
  const Case cases[] = {{1, '1', '9', 'G'}, {2, '2', ':', 'H'}, {8, '8', '@', 'N'}};
  for (const Case& c : cases) {
    EXPECT_EQ(CommandByte(ReadHeaderCommand(c.buffer)), c.readHeader) << c.buffer;
    EXPECT_EQ(CommandByte(WriteHeaderCommand(c.buffer)), c.writeHeader) << c.buffer;
    EXPECT_EQ(CommandByte(DownloadBufferCommand(c.buffer)), c.download) << c.buffer;
  }
  // Buffers 1 to 8 take 70 plus their number, 'G' to 'N'. Buffer 0 does not follow that sum, which
  // would give 'F', but takes the letter after 'N'.
  EXPECT_EQ(CommandByte(DownloadBufferCommand(0)), 'O');
}

TEST(LinkCodec, StatusLineTexts) {
  LoggerStatus s;
  s.currentBuffer = 3;
  EXPECT_EQ(StatusWordText(s), "Standby      ");
  s.loggingState = 170;
  EXPECT_EQ(StatusWordText(s), "Logging to B3 ");
  // The code counts half degrees from 80: (130 - 80) / 2 = 25.0 and (70 - 80) / 2 = -5.0. The text
  // is padded on the left to five characters.
  EXPECT_EQ(TemperatureText(130), " 25.0");
  EXPECT_EQ(TemperatureText(80), "  0.0");
  EXPECT_EQ(TemperatureText(70), " -5.0");
  EXPECT_EQ(TemperatureText(81), "  0.5");
}

TEST(LinkCodec, MemoryGaugeOnTheThreeScales) {
  struct Case {
    int16_t pointer;
    int extended;
    std::optional<int> height;
  };
  // Full scale is 32768, 14336 or 8192 for extended values 0, 1 and 2, so 7168 of 14336 gives 50.
  // A pointer just over the top still reads 100 (8194 of 8192), but one further over gives no
  // height (8198, or 14343 of 14336).
  const Case cases[] = {
      {16384, 0, 50},          {-16384, 0, 50},          {0, 0, 0},     {32767, 0, 100}, {7168, 1, 50},
      {14336, 1, 100},         {14343, 1, std::nullopt}, {4096, 2, 50}, {8192, 2, 100},  {8194, 2, 100},
      {8198, 2, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MemoryGaugeHeight(c.pointer, c.extended), c.height) << c.pointer << " " << c.extended;
}

TEST(LinkCodec, TimerLineForEachMode) {
  LoggingTimer t{};
  // All eight records start out the same, so a stop that is not replaced below repeats the start;
  // that is why mode 3 shows 8:05 twice. The fields run second, minute, hour, weekday, day, month.
  for (size_t i = 0; i < t.size(); ++i) t[i] = {0, 5, 8, 3, 14, 3, 0, 0};
  t[1] = {0, 30, 17, 7, 15, 4, 0, 0};  // one-shot stop
  t[3] = {0, 45, 0, 0, 0, 0, 0, 0};    // hourly stop
  t[7] = {0, 0, 12, 9, 0, 0, 0, 0};    // weekly stop with a weekday the logger garbled
  // The blank first name lets the weekday number 1 to 7 serve as the index. The garbled 9 lies
  // past the array and must print as three blanks.
  std::array<std::string, 8> names = {"          ", "Monday    ", "Tuesday   ", "Wednesday ",
                                      "Thursday  ", "Friday    ", "Saturday  ", "Sunday    "};
  EXPECT_EQ(TimerLineText(1, t, names), "Timer Mode 1: 8:05 14/3 - 17:30 15/4");
  EXPECT_EQ(TimerLineText(2, t, names), "Timer Mode 2: hh:05 - hh:45");
  EXPECT_EQ(TimerLineText(3, t, names), "Timer Mode 3: 8:05 - 8:05");
  EXPECT_EQ(TimerLineText(4, t, names), "Timer Mode 4: Wed 8:05 -     12:00");
  EXPECT_EQ(TimerLineText(0, t, names), "");
  EXPECT_EQ(TimerLineText(5, t, names), "");
}

TEST(LinkCodec, PanelShortDate) {
  // The two-digit year is the end of the date itself, not of its padded
  // field: 5/3/2026 must not read as 5 March 2020.
  const std::pair<const char*, const char*> cases[] = {
      {"14/12/1997", "14/12/97"}, {"15/12/2026", "15/12/26"}, {"5/3/2026  ", "5/3/26"},
      {"1/11/2026 ", "1/11/26"},  {"28/2/1999 ", "28/2/99"},
  };
  for (const auto& [date, shown] : cases) EXPECT_EQ(ShortDate(date), shown) << date;
}

TEST(LinkCodec, LevelAverageAndBar) {
  // Halves go to the even neighbour: 932.5 gives 932, while 931.5 gives 932 and 933.5 gives 934.
  EXPECT_EQ(AverageLevel(931, 934), 932);
  EXPECT_EQ(AverageLevel(931, 932), 932);
  EXPECT_EQ(AverageLevel(933, 934), 934);
  EXPECT_EQ(AverageLevel(32767, 32767), 32767);  // the sum does not overflow
  EXPECT_EQ(AverageLevel(-3, -4), -4);
  // The bar is 0.4 wide per unit above 250, rounded: (650 - 250) * 0.4 = 160, and 999 * 0.4 =
  // 399.6 gives 400.
  EXPECT_EQ(LevelBarWidth(251), 0);
  EXPECT_EQ(LevelBarWidth(1249), 400);
  EXPECT_EQ(LevelBarWidth(650), 160);
}

TEST(LinkCodec, EnduranceFigures) {
  struct Battery {
    int percent;
    double hours;
  };
  // The rows sit on both sides of the jumps in the battery table, such as 37 hours at 30 per cent
  // and 79 at 31. Percentages outside 0 to 100 count as an empty battery.
  for (const Battery& b : std::initializer_list<Battery>{{0, 0},
                                                         {10, 12},
                                                         {30, 37},
                                                         {31, 79},
                                                         {69, 231},
                                                         {70, 275},
                                                         {89, 370},
                                                         {90, 450},
                                                         {100, 513},
                                                         {101, 0},
                                                         {-1, 0}})
    EXPECT_EQ(EstimateEndurance(b.percent, 0, 0, false, 0, 15).batteryHours, b.hours) << b.percent;

  // Standard memory, empty, 15 minutes: 2048 intervals, 512 hours; the
  // memory runs out before the full battery does.
  Endurance e = EstimateEndurance(100, 0, 0, false, 0, 15);
  EXPECT_EQ(e.memoryHours, 512);
  EXPECT_EQ(e.text, " 21.3 Days  (Limited by Memory)");
  // 10 per cent: 12 hours of battery, half a day.
  EXPECT_EQ(EstimateEndurance(10, 0, 0, false, 0, 15).text, " 12 Hours  (Limited by Battery (24Ah))");
  EXPECT_EQ(EstimateEndurance(500, 0, 0, false, 0, 15).text, " 0 Hours  (Limited by Battery (24Ah))");
  // Short-term Leq every 5 s at 15 minutes: 13 units per interval, 158
  // intervals, 40 hours.
  e = EstimateEndurance(100, 0, 0, true, 5, 15);
  EXPECT_EQ(e.memoryHours, 40);
  // The days are cut to four characters, not rounded: 40 / 24 = 1.666 shows as 1.66.
  EXPECT_EQ(e.text, " 1.66 Days  (Limited by Memory)");
  EXPECT_EQ(EstimateEndurance(100, 0, 0, true, 0, 15).memoryHours, 512);  // option, but off
  // Extended memory counts from 16384 (value 1) or 8196 (value 2).
  EXPECT_EQ(EstimateEndurance(100, 384, 1, false, 0, 1).memoryHours, 267);  // 16000 minutes
  // The -196 counts as 196 used: 8196 - 196 = 8000 intervals of an hour each.
  EXPECT_EQ(EstimateEndurance(100, -196, 2, false, 0, 60).memoryHours, 8000);
  // Battery days 1.5416: four characters of the figure.
  EXPECT_EQ(EstimateEndurance(30, 0, 1, false, 0, 60).text, " 1.54 Days  (Limited by Battery (24Ah))");
}

TEST(LinkCodec, SettingsBlockFieldsInWireOrderAndBack) {
  std::array<uint8_t, 16> wire{};
  std::iota(wire.begin(), wire.end(), uint8_t{240});  // 240 .. 255: every byte unsigned
  const auto block = DecodeSettingsBlock(wire);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->analogChannel[0], 240);
  EXPECT_EQ(block->analogChannel[7], 247);
  EXPECT_EQ(block->memoryRecycling, 248);
  EXPECT_EQ(block->recycledFlag, 249);
  EXPECT_EQ(block->stlInterval, 250);
  EXPECT_EQ(block->bk2155Connected, 251);
  EXPECT_EQ(block->meterRangeLow, 252);
  EXPECT_EQ(block->meterRangeHigh, 253);
  EXPECT_EQ(block->byte15, 254);
  EXPECT_EQ(block->byte16, 255);
  EXPECT_EQ(EncodeSettingsBlock(*block), std::vector<uint8_t>(wire.begin(), wire.end()));
  // One byte short and the whole block is refused, unlike DecodeStatus, which fills the gap with
  // zeros.
  EXPECT_FALSE(DecodeSettingsBlock(std::span(wire).first(15)).has_value());
}

TEST(LinkCodec, ModemResultWords) {
  using enum ModemResult;
  struct Case {
    const char* line;
    ModemResult previous, result;
  };
  // A line that is not recognised leaves the previous result standing. That covers an echoed
  // command, an empty line, lower case and a CONNECT at 9600, so the last one never counts as a
  // connection.
  const Case cases[] = {{"OK", Ring, Ok},
                        {"CONNECT", Ok, Connect},
                        {"CONNECT 1200", Ok, Connect},
                        {"CONNECT 2400", Ok, Connect},
                        {"CONNECT 9600", Ok, Ok},
                        {"RING", Ok, Ring},
                        {"NO CARRIER", Ok, NoCarrier},
                        {"ERROR", Ok, Error},
                        {"ATDT555", Error, Error},
                        {"", Ring, Ring},
                        {"connect", Ok, Ok}};
  for (const Case& c : cases) EXPECT_EQ(ClassifyModemLine(c.line, c.previous), c.result) << c.line;
}

}  // namespace
}  // namespace kx410
