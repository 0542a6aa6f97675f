// Speed matching, sleep and wake, the logging timer and reply faults.

#include <gtest/gtest.h>

#include "sim/logger.h"
#include "sim_support/line.h"

namespace kx410::sim {
namespace {

using simtest::Bytes;
using simtest::Cat;
using simtest::kMs;
using simtest::kSec;
using simtest::SimLine;

// The status query used throughout: an undisturbed logger answers it with 16 bytes, and byte 14 of
// that reply is compared with kLogging.
const std::vector<uint8_t> kStatusRequest = Bytes({5, 124, 'A'});

TEST(SimSpeed, AnswersOnlyAtItsOwnRate) {
  LoggerConfig c;
  c.baud = 4800;
  Logger logger(c);
  SimLine line(logger, 9600);
  for (int baud : {1200, 2400, 4800, 9600, 19200}) {
    // Open replaces the port but keeps the same logger, so one logger at 4800 faces all five host
    // rates in turn.
    line.Open(LoggerLineSettings(baud));
    EXPECT_EQ(line.Exchange(kStatusRequest).size(), baud == 4800 ? 16u : 0u) << baud;
  }
}

TEST(SimSpeed, RateChangeSleepsUntilTheButton) {
  Logger logger(LoggerConfig{});
  SimLine line(logger, 9600);
  line.Send(Bytes({'R'}));
  line.Wait(200 * kMs);
  line.Send(Bytes({7}));  // 4800
  line.Wait(100 * kMs);
  EXPECT_EQ(logger.Baud(), 4800);
  // The host is still at 9600 here, so silence follows from the rate mismatch alone; the next
  // check matches the rate to show the sleep.
  EXPECT_TRUE(line.Exchange(kStatusRequest).empty());
  line.Open(LoggerLineSettings(4800));
  EXPECT_TRUE(line.Exchange(kStatusRequest).empty());  // asleep
  logger.PressWakeButton();
  EXPECT_EQ(line.Exchange(kStatusRequest).size(), 16u);
  // Going back to 9600 gets silence again: the button woke the logger without restoring its former
  // rate.
  line.Open(LoggerLineSettings(9600));
  EXPECT_TRUE(line.Exchange(kStatusRequest).empty());
}

// A daily timer from 09:02 to 09:04 with the clock at 09:00.
TEST(SimSpeed, TimedStartSleepsAndTheTimerStartsRecording) {
  LoggerConfig c;
  c.strict = false;  // the status write goes out in one write, without the host's pause
  c.statInterval = 1;
  Logger logger(c);
  SimLine line(logger);
  StatusBlock s = logger.Status();
  s.loggingTimerMode = 3;
  line.Send(Cat(Bytes({'B'}), Cat(EncodeStatus(s), Bytes({255}))));
  // Eight bytes per entry, minute at offset 1 and hour at offset 2. The daily start is entry 4, so
  // bytes 33 and 34 hold 2 and 9 for 09:02.
  std::vector<uint8_t> timer(64, 0);
  timer[4 * 8 + 1] = 2, timer[4 * 8 + 2] = 9;  // daily start 09:02
  timer[5 * 8 + 1] = 4, timer[5 * 8 + 2] = 9;  // daily stop 09:04
  line.Send(Cat(Bytes({'Q'}), timer));
  line.Wait(500 * kMs);
  line.Send("C");
  line.Wait(2 * kSec);
  EXPECT_TRUE(line.Exchange(kStatusRequest).empty());  // shut down for its timer
  EXPECT_TRUE(logger.Asleep());
  // The waits so far add up to 0.5 + 2 + 0.5 s, so two more minutes end at 09:02:03, just after
  // the daily start.
  line.Wait(2 * 60 * kSec);  // 09:02:03
  const auto a = line.Exchange(kStatusRequest);
  ASSERT_EQ(a.size(), 16u);
  EXPECT_EQ(a[14], kLogging);
  EXPECT_TRUE(logger.Recording());
  line.Wait(3 * 60 * kSec);  // past 09:04
  EXPECT_FALSE(logger.Recording());
  EXPECT_TRUE(logger.Logging());  // a repeating timer waits for tomorrow
  const auto& r = logger.Records(1);
  // Must stop the test on a wrong count, since r[3] is read below. Byte 0 is the record's minute:
  // 2 for the 09:02 marker, 4 for the last record.
  ASSERT_EQ(r.size(), 4u);  // start, daily start marker, 09:03, 09:04
  EXPECT_EQ(r[1][6], 3);
  EXPECT_EQ(r[1][7], 4);
  EXPECT_EQ(r[1][0], 2);
  EXPECT_EQ(r[3][0], 4);
}

TEST(SimSpeed, WakeButtonDuringTimedSleep) {
  Logger logger(LoggerConfig{});
  StatusBlock s = logger.Status();
  s.loggingTimerMode = 1;
  logger.SetStatus(s);
  SimLine line(logger);
  line.Send("C");
  line.Wait(1 * kSec);
  EXPECT_TRUE(line.Exchange(kStatusRequest).empty());
  logger.PressWakeButton();
  const auto a = line.Exchange(kStatusRequest);
  ASSERT_EQ(a.size(), 16u);
  EXPECT_EQ(a[14], kLogging);
  // Waking by button leaves the logging mode on but does not begin recording.
  EXPECT_FALSE(logger.Recording());
}

// One fault setup with the reply lengths expected for the status request and for "T", both 16 when
// nothing is altered.
struct FaultCase {
  const char* legend;
  Faults faults;
  size_t statusLength;
  size_t clockLength;
};

TEST(SimSpeed, ReplyFaults) {
  Faults silent, ignore, shortReply, longReply, garbage, onlyStatus;
  silent.silent = true;
  ignore.ignoredCommands = {'A'};
  shortReply.replyLengthChange = -3;
  longReply.replyLengthChange = 4;
  garbage.garbageBeforeReply = 2;
  onlyStatus.replyLengthChange = 1;
  // Limits the length change to 'A': its reply grows to 17 while "T" still returns 16. Without
  // such a list, as in shortReply, both replies change.
  onlyStatus.replyFaultCommands = {'A'};
  const FaultCase cases[] = {
      {"none", Faults{}, 16, 16},
      {"silent", silent, 0, 0},
      {"ignore A", ignore, 0, 16},
      {"short", shortReply, 13, 13},
      {"long", longReply, 20, 20},
      {"garbage", garbage, 18, 18},
      {"only A altered", onlyStatus, 17, 16},
  };
  for (const auto& k : cases) {
    // A new logger for each case keeps one case's faults out of the next.
    Logger logger(LoggerConfig{});
    logger.InjectFaults(k.faults);
    SimLine line(logger);
    EXPECT_EQ(line.Exchange(kStatusRequest).size(), k.statusLength) << k.legend;
    EXPECT_EQ(line.Exchange("T").size(), k.clockLength) << k.legend;
  }
}

TEST(SimSpeed, IgnoredCommandSwallowsItsPayload) {
  Logger logger(LoggerConfig{});
  Faults f;
  f.ignoredCommands = {'i'};
  logger.InjectFaults(f);
  SimLine line(logger);
  // Sixteen payload bytes that would be commands if not swallowed.
  line.Send(Cat(Bytes({'i'}), std::vector<uint8_t>(16, 'A')));
  line.Wait(500 * kMs);
  EXPECT_TRUE(line.Read().empty());
  // Settings still at their defaults show that the payload was dropped, not stored.
  EXPECT_EQ(logger.Settings(), SettingsBlock{});
}

}  // namespace
}  // namespace kx410::sim
