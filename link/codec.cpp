/*
 * Turns the logger's raw blocks into records and back, and works out the texts and figures shown
 * from them. Decoders walk a ByteReader over the block in wire order and encoders fill a
 * ByteWriter or a list of separate writes in the same order, so the sequence of statements is the
 * wire format itself. The functions keep no state between calls: clock, previous modem result and
 * status come in as arguments. Field values pass through mostly unchecked; ImpossibleStatus is the
 * separate test for a decoded status, and the header and settings decoders alone report a short
 * block.
 */
#include "link/codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/bytes.h"
#include "common/calendar.h"
#include "common/numbers.h"
#include "link/commands.h"

namespace kx410 {

namespace {

std::string Digits(int v) { return std::to_string(v); }

}  // namespace

// ---- status, clock, options ------------------------------------------------

LoggerStatus DecodeStatus(std::span<const uint8_t> bytes) {
  // Each call moves the reader on, so reordering two lines would swap fields. The numbers in
  // statusWord6, statusWord10 and statusByte12 are their byte offsets in the block: four single
  // bytes, then the memory pointer at 4 and 5, then statusWord6 at 6 and 7.
  ByteReader r(bytes);
  LoggerStatus s;
  s.currentBuffer = r.Byte();
  s.statInterval = r.Byte();
  s.frequencyWeighting = r.Character();
  s.timeResponse = r.Character();
  s.memoryPointer = r.Word();
  s.statusWord6 = r.UnsignedPair();
  s.temperatureCode = r.Word();
  s.statusWord10 = r.Word();
  s.statusByte12 = r.Character();
  s.loggingTimerMode = r.Byte();
  s.loggingState = r.Byte();
  s.batteryPercent = r.Byte();
  return s;
}

// Overwrites the caller's clock field by field without any range check; the order must stay that
// of EncodeClock.
void DecodeClock(std::span<const uint8_t> bytes, LoggerClock& clock) {
  ByteReader r(bytes);
  clock.second = r.Byte();
  clock.minute = r.Byte();
  clock.hour = r.Byte();
  clock.weekday = r.Byte();
  clock.day = r.Byte();
  clock.month = r.Byte();
  clock.year = r.Word();
  // The last eight bytes carry nothing the console uses.
}

std::vector<uint8_t> EncodeClock(const LoggerClock& clock) {
  ByteWriter w;
  w.Byte(clock.second)
      .Byte(clock.minute)
      .Byte(clock.hour)
      .Byte(clock.weekday)
      .Byte(clock.day)
      .Byte(clock.month)
      .Word(clock.year);
  // Six single bytes and the year's two make 8; these zeros fill the block to kClockBlockSize, 16.
  for (int i = 0; i < 8; ++i) w.Byte(0);
  return w.Take();
}

// Works like an odometer: each unit either steps and ends the carry or wraps to 0 and passes it
// on. 10:59:59 becomes 11:00:00, with the date untouched because the hour absorbed the carry.
LoggerClock NextSecond(const LoggerClock& clock) {
  LoggerClock t = clock;
  bool carry = true;
  // The wrap tests for equality, so a second already above 59 goes on counting and does not carry;
  // the minute and the hour behave alike.
  if (t.second == 59) t.second = 0;
  else {
    ++t.second;
    carry = false;
  }
  if (carry) {
    if (t.minute == 59) t.minute = 0;
    else {
      ++t.minute;
      carry = false;
    }
  }
  if (carry) {
    if (t.hour == 23) t.hour = 0;
    else {
      ++t.hour;
      carry = false;
    }
  }
  if (carry) {
    t.weekday = static_cast<int16_t>(NextWeekday(t.weekday));
    // Reached only from 23:59:59. With LeapYears::Never, 28 February is followed by 1 March in
    // 2024 too, which keeps the host's copy in step with the logger's calendar.
    const CivilDate next = NextDay({t.year, t.month, t.day}, LeapYears::Never);
    t.year = static_cast<int16_t>(next.year);
    t.month = static_cast<int16_t>(next.month);
    t.day = static_cast<int16_t>(next.day);
  }
  // Runs on every tick, not just at midnight, so an invalid weekday is cleared at the first step.
  if (t.weekday < 1 || t.weekday > 7) t.weekday = 0;
  return t;
}

LoggerOptions DecodeOptions(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  LoggerOptions o;
  // Reads as many bytes as optionByte has elements; changing its size would shift every field
  // after it.
  for (auto& b : o.optionByte) b = r.Byte();
  r.Skip(2);
  o.optionsByte12 = r.Byte();
  o.serialPart1 = r.Byte();
  o.serialPart2 = r.Byte();
  o.serialPart3 = r.Byte();
  return o;
}

WireItems EncodeStatusItems(const LoggerStatus& s) {
  // The braces matter: they make a vector holding the one byte v, where parentheses would make a
  // vector of v zeros.
  const auto byte = [](int v) { return std::vector<uint8_t>{static_cast<uint8_t>(v)}; };
  const auto word = [](int v) {
    ByteWriter w;
    w.Word(v);
    return w.Take();
  };
  // Each element is one write on the line, so joining or splitting elements changes where the
  // pauses fall even if the bytes stay the same. statusWord6 goes low byte first: 4660 is sent as
  // 52, then 18.
  return {byte(s.currentBuffer),
          byte(s.statInterval),
          byte(static_cast<uint8_t>(s.frequencyWeighting)),
          byte(static_cast<uint8_t>(s.timeResponse)),
          word(s.memoryPointer),
          byte(s.statusWord6 % 256),
          byte(s.statusWord6 / 256 % 256),
          word(s.temperatureCode),
          word(s.statusWord10),
          byte(static_cast<uint8_t>(s.statusByte12)),
          byte(s.loggingTimerMode),
          byte(s.loggingState),
          byte(s.batteryPercent)};
}

// ---- buffer headers ----------------------------------------------------------

std::string HeaderTime(int second, int minute, int hour) {
  return Digits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second);
}

HeaderDates HeaderDateTexts(int startDay, int startMonth, int startYear, int stopDay, int stopMonth,
                            int stopYear) {
  // Only the last two digits of a year are trusted; the century is chosen
  // from the start year alone.
  const auto twoDigits = [](int year) {
    // Takes the third and fourth digits, so 2026 gives "26"; a year of fewer than three digits
    // gives an empty text.
    const std::string t = Digits(year);
    return t.size() >= 3 ? t.substr(2, 2) : std::string();
  };
  const std::string yy = twoDigits(startYear);
  // A start year ending in 91 to 99 is put in the 1900s, anything up to 90 in the 2000s: 1991
  // stays 1991, while 1990 reads as 2090.
  const std::string century = ReadNumber(yy) > 90 ? "19" : "20";
  return {Digits(startDay) + "/" + Digits(startMonth) + "/" + century + yy,
          Digits(stopDay) + "/" + Digits(stopMonth) + "/" + century + twoDigits(stopYear)};
}

// Bytes from 128 up pass unchanged; the parameter is unsigned so that they are not taken for
// values below 32.
char TextCharacter(uint8_t byte) { return byte < 32 || byte == 127 ? ' ' : static_cast<char>(byte); }

std::optional<BufferHeader> DecodeHeaderFixedPart(std::span<const uint8_t> bytes, bool stlHistory,
                                                  std::string title) {
  ByteReader r(bytes);
  BufferHeader h;
  h.bufferTitle = std::move(title);
  // Separate declarators are evaluated left to right. Passing these reads directly as function
  // arguments would leave their order open and could mix up the fields.
  const int startSecond = r.Byte(), startMinute = r.Byte(), startHour = r.Byte();
  r.Skip(1);
  const int startDay = r.Byte(), startMonth = r.Byte();
  const int startYear = r.UnsignedPair();
  const int stopSecond = r.Byte(), stopMinute = r.Byte(), stopHour = r.Byte();
  r.Skip(1);
  const int stopDay = r.Byte(), stopMonth = r.Byte();
  const int stopYear = r.UnsignedPair();
  h.bufferStartTime = FitText(HeaderTime(startSecond, startMinute, startHour), 8);
  h.bufferStopTime = FitText(HeaderTime(stopSecond, stopMinute, stopHour), 8);
  const HeaderDates dates = HeaderDateTexts(startDay, startMonth, startYear, stopDay, stopMonth, stopYear);
  h.bufferStartDate = FitText(dates.start, 10);
  h.bufferStopDate = FitText(dates.stop, 10);
  // The sixteen time bytes end here: start and stop each took three for the time, one skipped, two
  // for day and month and two for the year.
  h.bufferStartPtr = r.Word();
  h.bufferEndPtr = r.Word();
  h.bufferPreRef = r.Word();
  h.bufferPostRef = r.Word();
  h.bufferInterval = r.Byte();
  h.bufferWeighting = TextCharacter(r.Byte());
  h.bufferResponse = TextCharacter(r.Byte());
  h.bufferSetting3 = r.Character();
  h.bufferTimerMode = r.Byte();
  if (stlHistory) {
    r.Skip(3);
    h.bufferStlInterval = r.Byte();
  }
  // One test at the end is enough, because a read past the end gives 0 and is remembered by the
  // reader. Without it a cut-off header would pass as one with zero fields.
  if (r.Short()) return std::nullopt;
  return h;
}

// Gives the title's length plus 11 writes: command, end of title, four words and five settings.
// The settings come from the status, so those held in the header record are not sent.
WireItems EncodeHeaderItems(int buffer, const BufferHeader& header, const LoggerStatus& status) {
  WireItems items;
  const auto byte = [&](int v) { items.push_back({static_cast<uint8_t>(v)}); };
  const auto word = [&](int v) {
    ByteWriter w;
    w.Word(v);
    items.push_back(w.Take());
  };
  byte(CommandByte(WriteHeaderCommand(buffer)));
  for (char c : header.bufferTitle) byte(static_cast<uint8_t>(c));
  // Marks the end of the title, whose length is not sent anywhere.
  byte(13);
  word(header.bufferStartPtr);
  word(header.bufferEndPtr);
  word(header.bufferPreRef);
  word(header.bufferPostRef);
  byte(status.statInterval);
  byte(static_cast<uint8_t>(status.frequencyWeighting));
  byte(static_cast<uint8_t>(status.timeResponse));
  byte(static_cast<uint8_t>(status.statusByte12));
  byte(status.loggingTimerMode);
  return items;
}

// ---- logging timer -----------------------------------------------------------

void DecodeTimerRecords(std::span<const uint8_t> bytes, std::span<TimerRecord> records) {
  // The number of records comes from the caller's span, not from the block; if the block is
  // shorter, the remaining elements become 0.
  ByteReader r(bytes);
  for (auto& record : records)
    for (auto& element : record) element = r.Byte();
}

std::vector<uint8_t> EncodeTimerRecords(std::span<const TimerRecord> records) {
  ByteWriter w;
  for (const TimerRecord& record : records)
    for (int16_t element : record) w.Byte(element);
  return w.Take();
}

LoggingTimer DecodeLoggingTimer(std::span<const uint8_t> bytes) {
  LoggingTimer t{};
  DecodeTimerRecords(bytes, t);
  return t;
}

// ---- status screen ---------------------------------------------------------

std::string SerialGroup(int value) { return TwoDigits(value); }

std::string StatusWordText(const LoggerStatus& s) {
  if (s.loggingState == kLoggingStateLogging) return "Logging to B" + NumberDigits(s.currentBuffer) + " ";
  return "Standby      ";
}

// Dividing by 2.0 keeps the half degree: code 121 gives 20.5, where integer division would give
// 20.
double TemperatureCelsius(int16_t temperatureCode) { return (temperatureCode - 80) / 2.0; }

// Reports the first field that fails, in the order tested, so later faults in the same reply are
// not mentioned.
std::optional<std::string> ImpossibleStatus(const LoggerStatus& s) {
  constexpr int16_t kIntervals[] = {0, 1, 2, 3, 4, 5, 6, 10, 15, 20, 30, 60};
  if (std::find(std::begin(kIntervals), std::end(kIntervals), s.statInterval) == std::end(kIntervals))
    return "statistical interval " + std::to_string(s.statInterval) + " min";
  // The byte is printed as an unsigned number because a garbled one may be unprintable, or
  // negative as a char.
  if (s.frequencyWeighting != 'A' && s.frequencyWeighting != 'C')
    return "weighting byte " + std::to_string(static_cast<uint8_t>(s.frequencyWeighting));
  if (s.loggingTimerMode < 0 || s.loggingTimerMode > 4)
    return "logging timer mode " + std::to_string(s.loggingTimerMode);
  if (s.batteryPercent < 0 || s.batteryPercent > 100) return "battery " + std::to_string(s.batteryPercent) + " %";
  if (s.temperatureCode < 0 || s.temperatureCode > 255) {
    // Room enough for any 16-bit code: the longest text, "temperature -16424.0 C", has 22
    // characters. Code 256, the first one too high, reads 88.0 C.
    char text[32];
    std::snprintf(text, sizeof text, "temperature %.1f C", TemperatureCelsius(s.temperatureCode));
    return std::string(text);
  }
  return std::nullopt;
}

// One decimal loses nothing, since codes step by half a degree.
std::string TemperatureText(int16_t temperatureCode) {
  return FormatField(TemperatureCelsius(temperatureCode), 3, 1);
}

// The position is the meaning: entry k names option byte k. The array is static, so the returned
// reference stays valid.
const std::array<const char*, 6>& OptionNames() {
  static constexpr std::array<const char*, 6> kNames = {"Tape/Auxiliary",     "Short Leq History",
                                                        "Analog Statistics",  "B&K 2155 Logging",
                                                        "Extended Memory MX", "Barometric Pressure"};
  return kNames;
}

std::optional<int> MemoryGaugeHeight(int16_t memoryPointer, int extendedMemory) {
  const float divisor = extendedMemory == 1 ? 7.0f : extendedMemory == 2 ? 4.0f : 16.0f;
  // The pointer is a signed 16-bit value and its magnitude is what counts. Converting to float
  // first lets -32768 become 32768 without overflow.
  const int64_t d = RoundHalfEven(std::fabs(static_cast<float>(memoryPointer) / divisor));
  if (d < 0 || d > 2048) return std::nullopt;
  // Scales 2048 units to 100 pixels and drops the fraction: pointer 4096 with divisor 16 gives 256
  // units, 12.5, so 12 pixels.
  return static_cast<int>(d * 100 / 2048);
}

std::string TimerLineText(int mode, const LoggingTimer& timer, const std::array<std::string, 8>& weekdayName) {
  // Also guards the record index below, which would leave the timer's eight records for any other
  // mode.
  if (mode < 1 || mode > 4) return {};
  // Elements 1 to 5 of a record are minute, hour, weekday, day and month. Each mode prints just
  // the ones it uses; mode 2 has no hour, hence the literal "hh".
  const auto text = [&](const TimerRecord& rec) {
    const std::string mm = TwoDigits(rec[1]);
    const std::string h = Digits(rec[2]);
    switch (mode) {
      case 1: return h + ":" + mm + " " + Digits(rec[4]) + "/" + Digits(rec[5]);
      case 2: return "hh:" + mm;
      case 3: return h + ":" + mm;
      default: {
        // A weekday the logger reports outside 1..7 reads as the blank name.
        const int day = rec[3] >= 1 && rec[3] <= 7 ? rec[3] : 0;
        return weekdayName[day].substr(0, 3) + " " + h + ":" + mm;
      }
    }
  };
  // Each mode owns a start and stop pair: mode 1 uses records 0 and 1, mode 4 records 6 and 7.
  const size_t start = static_cast<size_t>(2 * (mode - 1));
  return "Timer Mode " + Digits(mode) + ": " + text(timer[start]) + " - " + text(timer[start + 1]);
}

std::string ShortDate(const std::string& date) {
  // The year is cut from the date itself: cutting the padded field would
  // show 5/3/2026 as 5/3/20, a date in 2020.
  const std::string d = TrimRight(FitText(date, 10));
  const size_t slash = d.rfind('/');
  // A text without a slash, or whose year already has two digits or fewer, is returned as it is.
  // In 14/3/2026 four characters follow the last slash, so it becomes 14/3/26.
  if (slash == std::string::npos || d.size() - slash - 1 <= 2) return d;
  return d.substr(0, slash + 1) + d.substr(d.size() - 2);
}

// ---- live level ----------------------------------------------------------

int16_t AverageLevel(int16_t first, int16_t second) {
  // The sum is kept wide: two loud samples never overflow.
  return static_cast<int16_t>(RoundHalfEven((static_cast<int32_t>(first) + second) / 2.0));
}

// Nothing is clamped, so the caller must keep to the range: 250 gives 0 and 1250 gives 400, but
// 100 would give -60.
int LevelBarWidth(int level) { return static_cast<int>(RoundHalfEven(static_cast<float>(level) / 2.5f - 100.0f)); }

// ---- endurance -------------------------------------------------------------

Endurance EstimateEndurance(int b, int16_t memoryPointer, int extendedMemory, bool stlHistory, int stlSeconds,
                            int statInterval) {
  // The battery model of a 24 Ah battery. Its constants are single-precision
  // values; the divisions are carried out wider, so 30 / 0.8 comes out just
  // below 37.5 and rounds down.
  const auto c = [](float v) { return static_cast<double>(v); };
  const double base = 30 / c(0.4f);
  Endurance e;
  // Above 30 % the hours add to those of the first 30 %, with a new rate per band. At 100 %, 70 /
  // 0.16 rounds to 438 and, with the base of just under 75, gives 513 hours. A percentage outside
  // 0..100 leaves 0 hours.
  if (b >= 0 && b <= 30) e.batteryHours = RoundHalfEven(b / c(0.8f));
  else if (b >= 31 && b <= 69) e.batteryHours = RoundHalfEven(base + RoundHalfEven((b - 30) / c(0.25f)));
  else if (b >= 70 && b <= 89) e.batteryHours = RoundHalfEven(base + RoundHalfEven((b - 30) / c(0.2f)));
  else if (b >= 90 && b <= 100) e.batteryHours = RoundHalfEven(base + RoundHalfEven((b - 30) / c(0.16f)));
  e.batteryDays = static_cast<float>(e.batteryHours) / 24.0f;

  // Widened to int before abs, because 32768 does not fit in 16 bits.
  const int pointer = std::abs(static_cast<int>(memoryPointer));
  double freeUnits = 0;
  if (extendedMemory == 1) freeUnits = 16384 - pointer;
  else if (extendedMemory == 2) freeUnits = 8196 - pointer;
  else freeUnits = RoundHalfEven(2048 - std::fabs(static_cast<float>(memoryPointer) / 16.0f));
  double unitsPerInterval = 1;
  // Short Leq values share the memory, so an interval takes more than one unit: 5 minutes at 10
  // seconds gives 5 * 4 / 10 + 1 = 3. The test for 0 avoids a division by zero.
  if (stlHistory && stlSeconds != 0) unitsPerInterval = RoundHalfEven(statInterval * 4.0 / stlSeconds + 1);
  const double intervals = RoundHalfEven(freeUnits / unitsPerInterval);
  // Intervals times minutes, in hours. Pointer 8000 without extended memory leaves 1548 units; at
  // 3 units per 5-minute interval that is 516 intervals, or 43 hours. An interval of 0 gives 0
  // hours.
  e.memoryHours = RoundHalfEven(intervals * statInterval / 60.0);
  e.memoryDays = static_cast<float>(e.memoryHours) / 24.0f;

  // Cuts the number's text to five characters without rounding.
  const auto first5 = [](double v) { return NumberText(v).substr(0, 5); };
  // The shorter endurance is the one named, and a tie goes to the battery. Less than one day is
  // given in hours.
  if (e.batteryDays > e.memoryDays) {
    e.text = e.memoryDays >= 1 ? first5(e.memoryDays) + " Days  (Limited by Memory)"
                               : first5(e.memoryHours) + " Hours  (Limited by Memory)";
  } else {
    e.text = e.batteryDays >= 1 ? first5(e.batteryDays) + " Days  (Limited by Battery (24Ah))"
                                : first5(e.batteryHours) + " Hours  (Limited by Battery (24Ah))";
  }
  return e;
}

// ---- modem -------------------------------------------------------------------

std::optional<SettingsBlock> DecodeSettingsBlock(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  SettingsBlock b;
  for (int16_t& channel : b.analogChannel) channel = r.Byte();
  b.memoryRecycling = r.Byte();
  b.recycledFlag = r.Byte();
  b.stlInterval = r.Byte();
  b.bk2155Connected = r.Byte();
  b.meterRangeLow = r.Byte();
  b.meterRangeHigh = r.Byte();
  b.byte15 = r.Byte();
  b.byte16 = r.Byte();
  // The missing fields would otherwise be 0 and look like real settings.
  if (r.Short()) return std::nullopt;
  return b;
}

// Must mirror DecodeSettingsBlock field for field, including byte15 and byte16, so that a block
// read and sent back keeps its values.
std::vector<uint8_t> EncodeSettingsBlock(const SettingsBlock& b) {
  ByteWriter w;
  for (int16_t channel : b.analogChannel) w.Byte(channel);
  w.Byte(b.memoryRecycling).Byte(b.recycledFlag).Byte(b.stlInterval).Byte(b.bk2155Connected);
  w.Byte(b.meterRangeLow).Byte(b.meterRangeHigh).Byte(b.byte15).Byte(b.byte16);
  return w.Take();
}

// Matches whole lines exactly, so the caller must strip line ends first. Other text, such as a
// CONNECT with another speed, returns `previous`, which the caller cannot tell from the same
// result arriving again.
ModemResult ClassifyModemLine(const std::string& line, ModemResult previous) {
  if (line == "OK") return ModemResult::Ok;
  if (line == "CONNECT" || line == "CONNECT 1200" || line == "CONNECT 2400") return ModemResult::Connect;
  if (line == "RING") return ModemResult::Ring;
  if (line == "NO CARRIER") return ModemResult::NoCarrier;
  if (line == "ERROR") return ModemResult::Error;
  return previous;
}

}  // namespace kx410
