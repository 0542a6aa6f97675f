// The simulated logger's needs of the host's pauses: a payload that comes
// before the logger is ready for it, or a byte during a calibration, is
// missed by a strict logger and only recorded by a forgiving one.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/logger.h"
#include "sim/sim_options.h"
#include "sim_support/line.h"

namespace kx410::sim {
namespace {

using simtest::Bytes;
using simtest::Cat;
using simtest::kMs;
using simtest::kSec;
using simtest::SimLine;

// The shortest a pause of the host can be on the PC clock: a 200 ms pause
// ends at the fourth step after it began, so it may last only a little
// over three steps of 54.9 ms; a pause shorter than a step may last a
// moment only.
constexpr Micros kStep = 54945;
constexpr Micros kShortest200 = 3 * kStep + 10;
constexpr Micros kShortest100 = kStep + 10;
constexpr Micros kShortestSubStep = 2 * kMs;

struct PausedCommand {
  const char* legend;
  std::vector<std::vector<uint8_t>> parts;  // the command byte, then the payload's parts
  std::vector<Micros> pauses;               // the host's pause after each part but the last
  std::function<bool(const Logger&)> taken;
  uint8_t command;
  std::vector<int> pausedBytes;  // the payload bytes a pause comes before
};

std::vector<PausedCommand> Cases() {
  StatusBlock s;
  s.statInterval = 30;
  RecorderStatus r;
  r.triggerLength = 300;
  return {
      {"status write",
       {Bytes({'B'}), Cat(EncodeStatus(s), Bytes({255}))},
       {kShortest200},
       [](const Logger& l) { return l.Status().statInterval == 30; },
       'B',
       {0}},
      {"header write",
       {Bytes({58}), Bytes({'N', 'i', 'g', 'h', 't', 13, 0, 0, 0, 0, 0xAC, 3, 0xAD, 3, 15, 'A', 'F', 9, 3})},
       {kShortest200},
       [](const Logger& l) { return l.Header(2).title == "Night"; },
       58,
       {0}},
      {"speed change",
       {Bytes({'R'}), Bytes({9})},
       {kShortest200},
       [](const Logger& l) { return l.Baud() == 19200; },
       'R',
       {0}},
      {"clock setting",
       {Bytes({'S'}), Bytes({0, 58, 23, 7, 5, 1, 0xEA, 0x07, 0, 0, 0, 0, 0, 0, 0, 0})},
       {kShortestSubStep},
       [](const Logger& l) { return l.Clock().hour == 23; },
       'S',
       {0}},
      {"recorder status",
       {Bytes({'V'}), EncodeRecorderStatus(r)},
       {kShortestSubStep},
       [](const Logger& l) { return l.Recorder().triggerLength == 300; },
       'V',
       {0}},
      {"calibration mode",
       {Bytes({'f'}), Bytes({1})},
       {kShortestSubStep},
       [](const Logger& l) { return l.CalibrationMode(); },
       'f',
       {0}},
      {"calibration",
       {Bytes({'Z'}), Bytes({0xB0, 3}), Bytes({130, 0})},
       {kShortest100, kShortest100},
       [](const Logger& l) { return l.TemperatureOffset() != 0; },
       'Z',
       {0, 2}},
  };
}

// Sends the parts with the given pauses between them (none: back to back).
void SendParts(SimLine& line, const PausedCommand& k, const std::vector<Micros>& pauses) {
  for (size_t i = 0; i < k.parts.size(); ++i) {
    line.Send(k.parts[i]);
    if (i < pauses.size()) line.Wait(pauses[i]);
  }
  line.Wait(500 * kMs);
}

LoggerConfig Config(bool strict) {
  LoggerConfig c;
  c.strict = strict;
  c.temperatureC = 30.0;  // the calibration's 130 then moves the thermometer
  return c;
}

TEST(SimPauses, APayloadAfterTheShortestPauseOfTheHostIsTakenAndRecorded) {
  for (const auto& k : Cases()) {
    Logger logger(Config(true));
    SimLine line(logger);
    SendParts(line, k, k.pauses);
    EXPECT_TRUE(k.taken(logger)) << k.legend;
    ASSERT_EQ(logger.Pauses().size(), k.pausedBytes.size()) << k.legend;
    for (size_t i = 0; i < k.pausedBytes.size(); ++i) {
      const HostPause& p = logger.Pauses()[i];
      EXPECT_EQ(p.command, k.command) << k.legend;
      EXPECT_EQ(p.beforeByte, k.pausedBytes[i]) << k.legend;
      EXPECT_FALSE(p.refused) << k.legend;
      EXPECT_GE(p.left, p.needed) << k.legend;
    }
  }
}

TEST(SimPauses, AStrictLoggerMissesAPayloadSentTooSoon) {
  for (const auto& k : Cases()) {
    // Each pause in turn too short: left out, or one clock step shorter
    // than the host's shortest (a 200 ms pause cut to two steps).
    for (size_t cut = 0; cut < k.pauses.size(); ++cut) {
      for (const Micros tooShort : {Micros{0}, std::max<Micros>(0, k.pauses[cut] - kStep)}) {
        std::vector<Micros> pauses = k.pauses;
        pauses[cut] = tooShort;
        Logger logger(Config(true));
        SimLine line(logger);
        SendParts(line, k, pauses);
        const std::string what = std::string(k.legend) + ", pause " + std::to_string(cut) + " of " +
                                 std::to_string(tooShort) + " us";
        EXPECT_FALSE(k.taken(logger)) << what;
        ASSERT_EQ(logger.Pauses().size(), k.pausedBytes.size()) << what;
        EXPECT_TRUE(logger.Pauses()[cut].refused) << what;
        EXPECT_LT(logger.Pauses()[cut].left, logger.Pauses()[cut].needed) << what;
        // Missed, the command's payload is not taken for commands: the
        // logger answers the next request as ever.
        EXPECT_EQ(line.Exchange(Bytes({5, 124, 'A'})).size(), 16u) << what;
      }
    }
  }
}

TEST(SimPauses, AForgivingLoggerTakesAPayloadSentTooSoonAndRecordsThePause) {
  for (const auto& k : Cases()) {
    Logger logger(Config(false));
    SimLine line(logger);
    SendParts(line, k, {});
    EXPECT_TRUE(k.taken(logger)) << k.legend;
    ASSERT_EQ(logger.Pauses().size(), k.pausedBytes.size()) << k.legend;
    EXPECT_FALSE(logger.Pauses()[0].refused) << k.legend;
    EXPECT_LT(logger.Pauses()[0].left, logger.Pauses()[0].needed) << k.legend;
  }
}

TEST(SimPauses, CommandsWithoutAPauseAreTakenBackToBack) {
  Logger logger(Config(true));
  SimLine line(logger);
  line.Send(Bytes({'g', 6, 'a', 'c', 'i'}));
  line.Send(std::vector<uint8_t>(16, 7));
  line.Wait(500 * kMs);
  EXPECT_EQ(logger.Recorder().tapeGain, 6);
  EXPECT_TRUE(logger.TapePower());
  EXPECT_TRUE(logger.AuxPower());
  EXPECT_EQ(logger.Settings()[15], 7);
  EXPECT_TRUE(logger.Pauses().empty());
}

// The host's pause counts from when it wrote the command, which may have
// waited on the line behind bytes written just before it.
TEST(SimPauses, APauseCountsFromTheRunOfBytesTheCommandCameWith) {
  StatusBlock s;
  s.statInterval = 30;
  for (const bool paused : {true, false}) {
    Logger logger(Config(true));
    SimLine line(logger);
    line.Send(Cat(Cat(Bytes({'Q'}), std::vector<uint8_t>(64, 0)), Bytes({'B'})));  // 75 ms on the line
    line.Wait(paused ? kShortest200 : 100 * kMs);
    line.Send(Cat(EncodeStatus(s), Bytes({255})));
    line.Wait(500 * kMs);
    EXPECT_EQ(logger.Status().statInterval == 30, paused) << paused;
    ASSERT_EQ(logger.Pauses().size(), 1u);
    EXPECT_EQ(logger.Pauses()[0].refused, !paused) << paused;
  }
  // A pause shorter than a clock step is there only when the line falls
  // quiet: a calibration mode code right behind its "f" is missed however
  // many commands went before them.
  Logger logger(Config(true));
  SimLine line(logger);
  line.Send(Bytes({'g', 6, 'a', 'c', 'f', 1}));
  line.Wait(500 * kMs);
  EXPECT_TRUE(logger.TapePower());
  EXPECT_FALSE(logger.CalibrationMode());
}

TEST(SimPauses, DuringACalibrationTheLoggerHearsNothing) {
  Logger logger(Config(true));
  SimLine line(logger);
  line.Send(Bytes({'Z'}));
  line.Wait(kShortest100);
  line.Send(Bytes({0xB0, 3}));
  line.Wait(kShortest100);
  line.Send(Bytes({0xFF, 0xFF}));
  line.Wait(5 * kSec);
  // Half-way through, the status request is lost.
  EXPECT_TRUE(line.Exchange(Bytes({5, 124, 'A'})).empty());
  ASSERT_FALSE(logger.Pauses().empty());
  const HostPause early = logger.Pauses().back();
  EXPECT_EQ(early.command, 'Z');
  EXPECT_EQ(early.beforeByte, -1);
  EXPECT_TRUE(early.refused);
  EXPECT_EQ(early.needed, 10 * kSec);
  // After the host's twenty half-second pauses it answers again, and the
  // pause is recorded once more, now long enough.
  line.Wait(5 * kSec);
  EXPECT_EQ(line.Exchange(Bytes({5, 124, 'A'})).size(), 16u);
  EXPECT_FALSE(logger.Pauses().back().refused);
  EXPECT_GE(logger.Pauses().back().left, 10 * kSec);
  // Only the first byte after the calibration is asked to wait.
  EXPECT_EQ(line.Exchange(Bytes({5, 124, 'A'})).size(), 16u);
  EXPECT_FALSE(logger.Pauses().back().refused);
  EXPECT_EQ(logger.Pauses().size(), 2u + 3u + 1u);  // two words, three lost bytes, one in time
}

TEST(SimPauses, TheStandaloneLoggerIsStrictOnlyWhenAsked) {
  EXPECT_TRUE(LoggerConfig{}.strict);  // in-process, as in the rig
  EXPECT_FALSE(ParseOptions({}).logger.strict);
  EXPECT_TRUE(ParseOptions({"--strict"}).logger.strict);
  EXPECT_THROW(ParseOptions({"--strict=1"}), std::invalid_argument);
}

}  // namespace
}  // namespace kx410::sim
