// The simulated logger's answers and accepted payloads, byte by byte.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/logger.h"
#include "sim_support/line.h"

namespace kx410::sim {
namespace {

using simtest::Bytes;
using simtest::Cat;
using simtest::kMs;
using simtest::kSec;
using simtest::SimLine;

// Shared starting point: Tuesday 22/12/2026, 09:00:00, with fixed serial bytes. Several tests
// count from that time, so moving it breaks their expected stamps. CalendarTime runs from year
// down to second with the weekday after the day, the reverse of the order in which the clock is
// sent over the line.
LoggerConfig BaseConfig() {
  LoggerConfig c;
  // These tests send each command and its payload in one write: they look
  // at what the logger takes, and the pauses it needs have tests of their
  // own (sim_pauses_test.cpp).
  c.strict = false;
  c.options.serial = {41, 52, 17};
  c.start = CalendarTime{2026, 12, 22, 2, 9, 0, 0};
  return c;
}

// A request and the number of bytes it must bring back; 0 means that the logger stays silent.
struct ReplyCase {
  const char* legend;
  std::vector<uint8_t> request;
  size_t length;
};

// Only a header varies in length: title, byte 13, 16 bytes of times, 8 of pointers and codes and 5
// of measurement settings. "Road" gives 34 bytes and an empty title 30. The host has no length
// field to go by, so it relies on these counts.
TEST(SimLogger, EveryQueryAnswersWithItsFixedLength) {
  LoggerConfig c = BaseConfig();
  c.prefill = {PrefilledBuffer{"Road", 1.0, 15}};
  Logger logger(c);
  SimLine line(logger);
  const ReplyCase cases[] = {
      {"status", Bytes({5, 124, 'A'}), 16},
      {"clock", Bytes({'T'}), 16},
      {"options", Bytes({'D'}), 16},
      {"live level", Bytes({'0'}), 2},
      {"settings", Bytes({'h'}), 16},
      {"logging timer", Bytes({'P'}), 64},
      {"tape/aux timers", Bytes({'W'}), 96},
      {"recorder status", Bytes({'U'}), 16},
      {"run variables", Bytes({'Y'}), 8},
      {"header of a used buffer", Bytes({'1'}), 4 + 1 + 16 + 8 + 5},
      {"header of an empty buffer", Bytes({'5'}), 1 + 16 + 8 + 5},
      {"wake-up pair alone", Bytes({5, 124}), 0},
      {"tape power on", Bytes({'a'}), 0},
      {"unknown byte", Bytes({'x'}), 0},
  };
  // The rows share one logger and run in order, so a reply that was too long or came late could
  // also upset the rows after it.
  for (const auto& k : cases) EXPECT_EQ(line.Exchange(k.request).size(), k.length) << k.legend;
}

TEST(SimLogger, StatusBlockLayout) {
  Logger logger(BaseConfig());
  StatusBlock s;
  s.currentBuffer = 3;
  s.statInterval = 10;
  s.frequencyWeighting = 'C';
  s.timeResponse = 'S';
  // Negative on purpose: the pointer travels as a 16-bit two's complement word, here FE FF.
  s.memoryPointer = -2;
  s.statusWord6 = 65535;
  s.statusWord10 = 0x1234;
  s.statusByte12 = 0xC7;
  s.loggingTimerMode = 2;
  logger.SetStatus(s);
  logger.SetBattery(77);
  // The code moves by two for each degree, with 130 at 25 C, so a swing of 2 degrees gives 130 - 4
  // to 130 + 4.
  logger.SetTemperature(25.0);
  SimLine line(logger);
  const auto r = line.Exchange(Bytes({5, 124, 'A'}));
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(r[0], 3);
  EXPECT_EQ(r[1], 10);
  EXPECT_EQ(r[2], 'C');
  EXPECT_EQ(r[3], 'S');
  EXPECT_EQ(r[4], 0xFE);  // -2, low byte first
  EXPECT_EQ(r[5], 0xFF);
  EXPECT_EQ(r[6], 255);
  EXPECT_EQ(r[7], 255);
  const int temp = r[8] | r[9] << 8;  // 25 C swung by at most 2 degrees: code 126..134
  EXPECT_GE(temp, 126);
  EXPECT_LE(temp, 134);
  EXPECT_EQ(r[10], 0x34);
  EXPECT_EQ(r[11], 0x12);
  EXPECT_EQ(r[12], 0xC7);
  EXPECT_EQ(r[13], 2);
  // Byte 14 reports whether the logger is measuring. It is not logging here, and tests below use
  // the same byte to see a start or stop.
  EXPECT_NE(r[14], kLogging);
  EXPECT_EQ(r[15], 77);
}

TEST(SimLogger, ClockAdvancesWithSimulatedTimeAndWeekdayRollsOver) {
  LoggerConfig c = BaseConfig();
  c.start = CalendarTime{2026, 12, 31, 4, 23, 59, 30};  // Thursday
  Logger logger(c);
  SimLine line(logger);
  auto r = line.Exchange("T", 100 * kMs);
  // The order is second, minute, hour, weekday, day, month, then the year low byte first: EA 07 is
  // 0x07EA, 2026. Eight zero bytes fill the block up to 16.
  EXPECT_EQ(r, Bytes({30, 59, 23, 4, 31, 12, 0xEA, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 23:59:30 plus 40 s is ten seconds past midnight, which carries through day, month, year and
  // weekday at once.
  line.Wait(40 * kSec);
  r = line.Exchange("T", 100 * kMs);
  EXPECT_EQ(r, Bytes({10, 0, 0, 5, 1, 1, 0xEB, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}));  // Friday 1/1/2027
}

TEST(SimLogger, ClockSetWithWeekdayAsGivenKeepsCounting) {
  Logger logger(BaseConfig());
  SimLine line(logger);
  // "S" with the operator's weekday 7 for a date that is really a Monday:
  // the clock keeps the weekday it was given and moves it on at midnight.
  line.Send(Cat(Bytes({'S'}), Bytes({0, 58, 23, 7, 5, 1, 0xEA, 0x07, 0, 0, 0, 0, 0, 0, 0, 0})));
  // 23:58:00 plus three minutes is 00:01:00; the extra half second keeps the read clear of the
  // minute change.
  line.Wait(3 * 60 * kSec + 500 * kMs);
  const auto r = line.Exchange("T", 100 * kMs);
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(r[1], 1);  // 00:01
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], 1);  // Sunday became Monday
  EXPECT_EQ(r[4], 6);
}

TEST(SimLogger, OptionsBlockLayout) {
  LoggerConfig c = BaseConfig();
  c.options.optionByte = {1, 1, 2, 0, 2, 1, 3, 1, 8, 9};
  c.options.optionsByte12 = 12;
  c.options.serial = {93, 45, 6};
  Logger logger(c);
  SimLine line(logger);
  // Ten option bytes, two zeros, the byte stored as number 12, then the three serial bytes.
  EXPECT_EQ(line.Exchange("D"), Bytes({1, 1, 2, 0, 2, 1, 3, 1, 8, 9, 0, 0, 12, 93, 45, 6}));
}

// What the host writes must come back from the matching read.
TEST(SimLogger, PayloadsAreTakenAndReadBack) {
  LoggerConfig c = BaseConfig();
  c.options.optionByte[1] = 1;  // short Leq history: the header grows by 4
  Logger logger(c);
  SimLine line(logger);

  // "B": sixteen status bytes and 255.
  line.Send(
      Cat(Bytes({'B'}), Bytes({4, 30, 'C', 'I', 0x40, 0x01, 0x34, 0x12, 0, 0, 0x78, 0x56, 9, 3, 0, 0, 255})));
  line.Wait(200 * kMs);
  auto r = line.Exchange(Bytes({5, 124, 'A'}));
  ASSERT_EQ(r.size(), 16u);
  // Bytes 8, 9, 14 and 15 are left out of the comparison. They hold temperature, logging state and
  // battery, which the logger reports from its own state, so the zeros written there need not come
  // back.
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 8), Bytes({4, 30, 'C', 'I', 0x40, 0x01, 0x34, 0x12}));
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 10, r.begin() + 14), Bytes({0x78, 0x56, 9, 3}));

  // A status write without its end byte is not taken.
  line.Send(Cat(Bytes({'B'}), Bytes({6, 1, 'A', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7})));
  line.Wait(200 * kMs);
  // Still the 4 from the first write: the second block carried a 6, but its 17th byte was 7
  // instead of 255, so none of it was applied.
  EXPECT_EQ(logger.Status().currentBuffer, 4);

  // Header write for buffer 2 (byte 58), then read it back with "2".
  line.Send(Cat(Bytes({58, 'N', 'i', 'g', 'h', 't', 13}),
                Bytes({0, 0, 0, 0, 0xAC, 0x03, 0xAD, 0x03, 15, 'A', 'F', 9, 3})));
  line.Wait(300 * kMs);
  r = line.Exchange("2");
  ASSERT_EQ(r.size(), 6u + 16 + 8 + 5 + 4);
  EXPECT_EQ(std::string(r.begin(), r.begin() + 6), "Night\r");
  // The 13 bytes written after the title hold no times. On reading, 16 bytes of them stand between
  // title and pointers, so what was written as byte 4 comes back at w + 4 with w = 22.
  const size_t w = 6 + 16;
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + w + 4, r.begin() + w + 8), Bytes({0xAC, 0x03, 0xAD, 0x03}));
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + w + 8, r.begin() + w + 13), Bytes({15, 'A', 'F', 9, 3}));
  // The four bytes added by the short Leq option were not part of the write; they read as three
  // blanks and a zero.
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + w + 13, r.end()), Bytes({' ', ' ', ' ', 0}));

  // Settings block, timers and recorder status round trips.
  std::vector<uint8_t> settings;
  for (int i = 0; i < 16; ++i) settings.push_back(static_cast<uint8_t>(i * 3));
  line.Send(Cat(Bytes({'i'}), settings));
  std::vector<uint8_t> timer, tapeAux;
  // One block counts up and the other down from 200, so a shifted, cut or swapped block cannot
  // pass for the right one.
  for (int i = 0; i < 64; ++i) timer.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 96; ++i) tapeAux.push_back(static_cast<uint8_t>(200 - i));
  line.Send(Cat(Bytes({'Q'}), timer));
  line.Send(Cat(Bytes({'X'}), tapeAux));
  const auto recorder = Bytes({7, 120, 0, 2, 180, 0, 30, 0, 0x2C, 0x01, 5, 3, 0x00, 0x7D, 4, 1});
  line.Send(Cat(Bytes({'V'}), recorder));
  // Four writes, 196 bytes with their command letters, go out back to back. They have to be taken
  // in before the first read, or the answers would mix with payload still on its way.
  line.Wait(500 * kMs);
  EXPECT_EQ(line.Exchange("h"), settings);
  EXPECT_EQ(line.Exchange("P"), timer);
  EXPECT_EQ(line.Exchange("W"), tapeAux);
  EXPECT_EQ(line.Exchange("U"), recorder);

  // Tape gain, tape and auxiliary power, calibration mode.
  line.Send(Bytes({'g', 6, 'a', 'c', 'f', 1}));
  line.Wait(200 * kMs);
  r = line.Exchange("U");
  ASSERT_EQ(r.size(), 16u);
  // Replaces the 4 in the recorder block written above, so the gain command and the block write
  // share one byte.
  EXPECT_EQ(r[14], 6);
  EXPECT_EQ(r[2], 1);  // the recorder flag follows the tape power
  r = line.Exchange("Y");
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[2], 1);  // recording runs
  EXPECT_EQ(r[4], 1);  // auxiliary power on
  EXPECT_TRUE(logger.CalibrationMode());
  // The counterparts of the commands above: b and d switch off what a and c switched on, and f
  // with 2 ends the mode that f with 1 began.
  line.Send(Bytes({'b', 'd', 'f', 2}));
  line.Wait(200 * kMs);
  EXPECT_FALSE(logger.TapePower());
  EXPECT_FALSE(logger.AuxPower());
  EXPECT_FALSE(logger.CalibrationMode());
}

TEST(SimLogger, HeaderTitleIsEndedBy13AndTimesAreStampedByTheLogger) {
  Logger logger(BaseConfig());
  SimLine line(logger);
  line.Wait(5 * kSec);  // 09:00:05
  // The same command starts and stops a measurement, so the second "C" below ends this one.
  line.Send("C");
  line.Wait(70 * kSec);  // 09:01:15
  line.Send("C");
  line.Wait(200 * kMs);
  const auto r = line.Exchange("1");
  ASSERT_EQ(r.size(), 1u + 16 + 8 + 5);
  EXPECT_EQ(r[0], 13);  // empty title
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 1, r.begin() + 9), Bytes({5, 0, 9, 2, 22, 12, 0xEA, 0x07}));
  // 09:00:05 plus 70 s is 09:01:15.
  EXPECT_EQ(r[9], 15);   // stop second
  EXPECT_EQ(r[10], 1);   // stop minute
  EXPECT_EQ(r[17], 0);   // start pointer 0
  // The 70 s are shorter than an interval, and nothing is filed for the unfinished one.
  EXPECT_EQ(r[19], 16);  // end pointer: the start marker, 16 units
}

TEST(SimLogger, CalibrationTrimsLevelAndTemperature) {
  LoggerConfig c = BaseConfig();
  c.sensitivityErrorDb = 1.3;
  Logger logger(c);
  logger.ApplyCalibrator();
  SimLine line(logger);
  // Levels are sent in tenths of a decibel, low byte first: 0x03B9 = 953.
  EXPECT_EQ(line.Exchange("0"), Bytes({0xB9, 0x03}));  // 953: 94.0 + 1.3 error
  // "Z" with 94.0 dB (940 = 172, 3) and the thermometer kept (-1).
  const int before = logger.Status().temperatureCode;
  line.Send(Bytes({'Z', 172, 3, 255, 255}));
  line.Wait(1 * kSec);
  // The logger now takes the 95.3 dB it measured as 94.0: 172 + 3 * 256 = 940.
  EXPECT_EQ(line.Exchange("0"), Bytes({172, 3}));
  EXPECT_EQ(line.Exchange("0"), Bytes({172, 3}));  // steady while the calibrator is on
  EXPECT_EQ(logger.Status().temperatureCode, before);
  // This time the second word is a real code, 130, and replaces the one kept before.
  line.Send(Bytes({'Z', 172, 3, 130, 0}));
  line.Wait(1 * kSec);
  EXPECT_EQ(logger.Status().temperatureCode, 130);
}

TEST(SimLogger, LiveLevelWandersAndDecaysOnDemand) {
  Logger logger(BaseConfig());
  SimLine line(logger);
  // Both start outside the range of levels expected, so the first reading sets them.
  int lo = 10000, hi = 0;
  // Ten minutes of simulated time, one reading a second, for the level to show its range.
  for (int i = 0; i < 600; ++i) {
    const auto r = line.Exchange("0", 1 * kSec);
    ASSERT_EQ(r.size(), 2u);
    const int v = static_cast<int16_t>(r[0] | r[1] << 8);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GT(lo, 300);  // never below 30 dB
  EXPECT_LT(hi, 1100);
  // The bounds above would also hold for a constant level; more than 3 dB between extremes proves
  // that it varies.
  EXPECT_GT(hi - lo, 30);  // it moves

  // Starts at 95 dB, holds for 1 s and then falls by 20 dB a second.
  logger.StartDecay(95.0, 20.0, 1.0);
  auto level = [&] {
    const auto r = line.Exchange("0", 10 * kMs);
    return static_cast<int16_t>(r.at(0) | r.at(1) << 8);
  };
  EXPECT_EQ(level(), 950);
  line.Wait(1500 * kMs);  // 0.5 s into the fall at 20 dB/s
  // 0.5 s at 20 dB/s is 10 dB, from 950 down to 850. The margin of 1.5 dB covers the time spent on
  // the readings themselves.
  EXPECT_NEAR(level(), 850, 15);
}

// Record levels are stored in half decibels, so 160 means 80 dB; the live level uses tenths
// instead.
double Db(uint8_t b) { return b / 2.0; }

TEST(SimLogger, LoggingWritesConsistentIntervalRecords) {
  Logger logger(BaseConfig());
  SimLine line(logger);
  line.Send("C");
  line.Wait(200 * kMs);
  EXPECT_EQ(line.Exchange(Bytes({5, 124, 'A'})).at(14), kLogging);
  // Four intervals of 15 minutes. The 200 ms already passed put the stop just after the fourth has
  // been filed.
  line.Wait(60 * 60 * kSec);
  line.Send("C");
  line.Wait(200 * kMs);
  const auto s = line.Exchange(Bytes({5, 124, 'A'}));
  EXPECT_EQ(s.at(0), 2);  // the next buffer
  EXPECT_NE(s.at(14), kLogging);
  // Memory is counted in units, 16 to a record: 5 * 16 = 80, which still fits the low byte of the
  // pointer.
  EXPECT_EQ(s.at(4), 5 * 16);  // marker and four intervals on the standard scale

  const auto& records = logger.Records(1);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0][6], 0);  // start marker
  EXPECT_EQ(records[0][7], 0);
  EXPECT_EQ(records[0][1], 9);
  for (size_t i = 1; i < records.size(); ++i) {
    const auto& r = records[i];
    // The minute of the stamp runs 15, 30, 45 and then 0, since the fourth interval ends on the
    // hour.
    EXPECT_EQ(r[0], (i * 15) % 60) << i;  // stamped at the end of its interval
    EXPECT_EQ(r[4], 126);                 // 2026
    // Bytes 6 to 14 hold nine levels from the maximum down to the minimum, so no byte may exceed
    // the one before it.
    for (int k = 6; k < 14; ++k) EXPECT_GE(r[k], r[k + 1]) << "level order in record " << i;
    EXPECT_LE(r[15], r[6]);  // Lmin <= Leq <= Lmax
    EXPECT_GE(r[15], r[14]);
    // Each stored level is rounded to half a decibel, which could turn a tiny difference round;
    // one such step is allowed.
    EXPECT_GE(Db(r[15]), Db(r[10]) - 0.5);  // an energy mean is not below the median
    // The number of samples, low byte first: two a second over 15 minutes make 1800.
    EXPECT_EQ(r[17] | r[18] << 8, 15 * 60 * 2);
  }
}

TEST(SimLogger, ShortTermLeqRecordsWithTheOption) {
  LoggerConfig c = BaseConfig();
  c.options.optionByte[1] = 1;
  c.settings[kStlSecondsByte] = 4;
  c.statInterval = 15;
  Logger logger(c);
  SimLine line(logger);
  line.Send("C");
  line.Wait(15 * 60 * kSec + 100 * kMs);
  const auto& records = logger.Records(1);
  // 900 s / 4 s = 225 values = 15 records, then the interval record.
  ASSERT_EQ(records.size(), 1u + 15 + 1);
  // 100 plus the 4 s spacing. An interval record has a minute below 60 in this place, which is how
  // a reader tells the two kinds apart.
  for (size_t i = 1; i <= 15; ++i) EXPECT_EQ(records[i][0], 104) << i;
  EXPECT_LT(records[16][0], 60);
  EXPECT_EQ(logger.Header(1).stlInterval, 4);
  // Short-term records take up as much memory as interval records: 17 * 16 = 272.
  EXPECT_EQ(logger.Status().memoryPointer, 17 * 16);
}

TEST(SimLogger, EightBuffersUsedGiveNineAndStartIsRefused) {
  LoggerConfig c = BaseConfig();
  c.prefill.assign(7, PrefilledBuffer{"Old", 0.5, 15});
  Logger logger(c);
  SimLine line(logger);
  // Seven buffers are filled, so the start and stop below use up the eighth and last.
  EXPECT_EQ(logger.Status().currentBuffer, 8);
  line.Send("C");
  line.Wait(1 * kSec);
  line.Send("C");
  line.Wait(1 * kSec);
  // 9 lies past the last buffer and means that none is free, so the next "C" has nowhere to write
  // and is ignored.
  EXPECT_EQ(line.Exchange(Bytes({5, 124, 'A'})).at(0), 9);
  line.Send("C");
  line.Wait(1 * kSec);
  EXPECT_FALSE(logger.Logging());
}

TEST(SimLogger, FullMemoryEndsTheMeasurementUnlessRecycling) {
  LoggerConfig c = BaseConfig();
  c.statInterval = 1;
  // Room for four records: the start marker and three one-minute intervals, so memory is full long
  // before the ten minutes are over.
  c.memoryCapacityUnits = 4 * 16;
  {
    Logger logger(c);
    SimLine line(logger);
    line.Send("C");
    line.Wait(10 * 60 * kSec);
    EXPECT_FALSE(logger.Logging());
    EXPECT_EQ(logger.Records(1).size(), 4u);
    // Running out of memory closes the buffer just as a stop by command does, and the next one
    // becomes current.
    EXPECT_EQ(logger.Status().currentBuffer, 2);
  }
  // With recycling on, the oldest records give way and the measurement goes on. Records are then
  // lost for good, which the recycled flag checked below reports to the host.
  c.settings[kRecyclingByte] = 1;
  Logger logger(c);
  SimLine line(logger);
  line.Send("C");
  line.Wait(10 * 60 * kSec + 100 * kMs);
  EXPECT_TRUE(logger.Logging());
  EXPECT_EQ(logger.Records(1).size(), 4u);  // the newest four
  EXPECT_EQ(logger.Settings()[kRecycledFlagByte], 1);
  EXPECT_EQ(line.Exchange("h").at(kRecycledFlagByte), 1);
}

TEST(SimLogger, InitialiseClearsAllData) {
  LoggerConfig c = BaseConfig();
  c.prefill.assign(3, PrefilledBuffer{});
  Logger logger(c);
  SimLine line(logger);
  // A single byte with no payload and no confirmation; the logger clears its data as soon as it
  // arrives.
  line.Send(Bytes({24}));
  line.Wait(100 * kMs);
  const auto s = line.Exchange(Bytes({5, 124, 'A'}));
  // Back to buffer 1 with the memory pointer at 0, as if nothing had ever been measured.
  EXPECT_EQ(s.at(0), 1);
  EXPECT_EQ(s.at(4), 0);
  EXPECT_EQ(s.at(5), 0);
  EXPECT_EQ(line.Exchange("1").size(), 1u + 16 + 8 + 5);  // empty title
  EXPECT_TRUE(logger.Records(2).empty());
}

TEST(SimLogger, ClearingTheNewestBufferByStatusWrite) {
  LoggerConfig c = BaseConfig();
  c.prefill.assign(2, PrefilledBuffer{"x", 1.0, 15});
  Logger logger(c);
  SimLine line(logger);
  // The write replaces the block as a whole, so it begins from the current status and changes only
  // the two fields that matter.
  StatusBlock s = logger.Status();
  ASSERT_EQ(s.currentBuffer, 3);
  s.currentBuffer = 2;
  // Buffer 2 begins where buffer 1 ends, at 5 * 16 = 80. Moving the pointer back there frees its
  // memory; with the buffer number alone set back, that space would stay taken.
  s.memoryPointer = logger.Header(2).startPtr;
  line.Send(Cat(Bytes({'B'}), Cat(EncodeStatus(s), Bytes({255}))));
  line.Wait(500 * kMs);
  EXPECT_TRUE(logger.Records(2).empty());
  EXPECT_EQ(logger.Records(1).size(), 5u);
  EXPECT_EQ(logger.Status().memoryPointer, 5 * 16);
}

TEST(SimLogger, ManualSamplingFilesOneInterval) {
  Logger logger(BaseConfig());
  // A constant 80 dB makes the maximum and the mean equal, so both can be checked exactly.
  logger.ApplyCalibrator(80.0);
  SimLine line(logger);
  line.Send("z");
  for (int i = 0; i < 5; ++i) {
    // Each 123 takes one sample; the 124 after the loop files them as a single interval and leaves
    // manual mode.
    line.Send(Bytes({123}));
    line.Wait(300 * kMs);
  }
  line.Send(Bytes({124}));
  line.Wait(100 * kMs);
  EXPECT_FALSE(logger.ManualMode());
  const auto& r = logger.Records(1);
  // The start marker and one interval, however many samples were taken.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1][6], 160);  // Lmax 80 dB
  EXPECT_EQ(r[1][15], 160);
  // The count is 5, the number of samples asked for, and does not follow from elapsed time as it
  // does in a timed interval.
  EXPECT_EQ(r[1][17], 5);
  EXPECT_EQ(logger.Status().currentBuffer, 2);
}

}  // namespace
}  // namespace kx410::sim
