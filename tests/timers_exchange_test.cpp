// The timer and recorder exchanges on the line, against the simulator.

#include <gtest/gtest.h>

#include "common/failure.h"
#include "runtime/unwind.h"
#include "timers/codec.h"
#include "timers_support.h"

namespace kx410::test {
namespace {

// Timer records and recorder status are moved in both directions between the console and the
// simulated logger and compared on the line and at both ends. A fetch sends W, U or P and decodes
// the answer; a send puts X, V or Q in front of the data. SimTapeAux and SimRecorder provide
// contents in which a swapped or shifted field would be noticed. Injected faults then shorten,
// lengthen or suppress the answers, to show what is raised and which values must stay as they
// were.
sim::TapeAuxTimers SimTapeAux() {
  sim::TapeAuxTimers t{};
  // The elements follow from the index, so records can be told apart. Record 11 becomes minute 44,
  // hour 11, day 11 % 7 + 1 = 5, date 12, month 12, then 211 and 239.
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = {0,
            static_cast<uint8_t>(i * 4),
            static_cast<uint8_t>(i),
            static_cast<uint8_t>(i % 7 + 1),
            static_cast<uint8_t>(i + 1),
            static_cast<uint8_t>(i % 12 + 1),
            static_cast<uint8_t>(200 + i),
            static_cast<uint8_t>(250 - i)};
  return t;
}

// 171 and 240 only survive as unsigned bytes, and 300 and 32000 need two bytes each, so errors of
// sign or byte order come to light.
sim::RecorderStatus SimRecorder() {
  sim::RecorderStatus r;
  r.tapeMode = 6;
  r.triggerLevel = 171;
  r.tapeFlag = 0;
  r.recorderVoltage = 2;
  r.tapeLength = 240;
  r.tapeCounter = 0;
  r.recordDuration = 120;
  r.triggerLength = 300;
  r.auxMode = 5;
  r.overlayMode = 3;
  r.spaceLength = 32000;
  r.tapeGain = 7;
  r.datType = 3;
  return r;
}

TEST(TimersExchange, FetchesTakeTheLoggersRecordsAndSendsReturnThemByteForByte) {
  LinkedConsole l(TapeLogger());
  l.logger.SetTapeAuxTimers(SimTapeAux());
  l.logger.SetRecorder(SimRecorder());
  sim::LoggingTimer lt{};
  for (size_t i = 0; i < lt.size(); ++i) lt[i] = {0, 59, 23, 7, 31, 12, static_cast<uint8_t>(i), 255};
  l.logger.SetLoggingTimer(lt);
  Timers& t = l.timers();

  t.ExchangeTapeAuxTimers(Transfer::Fetch);
  t.ExchangeRecorderStatus(Transfer::Fetch);
  l.console().link.ExchangeLoggingTimer(Transfer::Fetch);
  EXPECT_EQ(t.tapeAuxTimers[11], (TimerRecord{0, 44, 11, 5, 12, 12, 211, 239}));
  EXPECT_EQ(l.console().link.TimerRecords()[3], (TimerRecord{0, 59, 23, 7, 31, 12, 3, 255}));
  RecorderStatus expected{6, 171, 0, 2, 240, 0, 120, 300, 5, 3, 32000, 7, 3};
  EXPECT_EQ(t.recorder, expected);

  // Sent back unchanged: every element, with 6 and 7 as they came.
  size_t mark = l.Mark();
  t.ExchangeTapeAuxTimers(Transfer::Send);
  l.Settle();
  std::vector<uint8_t> sent = l.SentSince(mark);
  // One letter and 12 records of 8 bytes: 1 + 96 = 97.
  ASSERT_EQ(sent.size(), 97u);
  EXPECT_EQ(sent[0], 'X');
  EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 1, sent.end()), sim::EncodeTimers(SimTapeAux()));
  EXPECT_EQ(l.logger.TapeAuxTimerRecords(), SimTapeAux());

  mark = l.Mark();
  l.console().link.ExchangeLoggingTimer(Transfer::Send);
  l.Settle();
  sent = l.SentSince(mark);
  // The logging timer has 8 records, hence 1 + 64 = 65 bytes.
  ASSERT_EQ(sent.size(), 65u);
  EXPECT_EQ(sent[0], 'Q');
  EXPECT_EQ(l.logger.LoggingTimerRecords(), lt);

  // The status frame: byte 7 goes as 0, the two 16-bit fields low byte first.
  mark = l.Mark();
  // The transcript is held by reference and grows during the send; its length now marks where this
  // exchange begins.
  const auto& transcript = l.rig.platform().peerSerial().Transcript();
  const size_t lineMark = transcript.size();
  t.ExchangeRecorderStatus(Transfer::Send);
  l.Settle();
  sent = l.SentSince(mark);
  // Trigger length 300 is 0x012C and goes as 2C 01; space length 32000 is 0x7D00 and goes as 00
  // 7D.
  const std::vector<uint8_t> frame = {'V', 6, 171, 0, 2, 240, 0, 120, 0, 0x2C, 0x01, 5, 3, 0x00, 0x7D, 7, 3};
  EXPECT_EQ(sent, frame);
  EXPECT_EQ(l.logger.Recorder(), SimRecorder());
  // The logger gets its pause between the letter and the frame.
  std::vector<Micros> at;
  for (size_t i = lineMark; i < transcript.size(); ++i)
    if (transcript[i].fromHost) at.push_back(transcript[i].at);
  // One time per byte sent, so at[0] belongs to the letter V and at[1] to at[16] belong to the 16
  // bytes of the frame.
  ASSERT_EQ(at.size(), frame.size());
  // At least 50 ms lie between the letter and the first frame byte, while the whole frame takes
  // less than that, so there is no second pause inside it.
  EXPECT_GE(at[1] - at[0], 50000);
  EXPECT_LT(at[16] - at[1], 50000);
  EXPECT_TRUE(l.rig.Text(16, 19, 40).find("Setting") == std::string::npos);  // cleared again
}

TEST(TimersExchange, AFetchWithoutAnAnswerRaises77AndLeavesTheRecords) {
  struct Case {
    const char* what;
    std::function<void(Console&)> fetch;
  };
  const Case cases[] = {
      {"W", [](Console& c) { c.timers.ExchangeTapeAuxTimers(Transfer::Fetch); }},
      {"U", [](Console& c) { c.timers.ExchangeRecorderStatus(Transfer::Fetch); }},
      {"P", [](Console& c) { c.link.ExchangeLoggingTimer(Transfer::Fetch); }},
  };
  for (const Case& k : cases) {
    // Each case gets a console of its own, because the fetch ends by unwinding with an exception.
    LinkedConsole l(TapeLogger());
    Timers& t = l.timers();
    // Known values are put in place first, so that a partly decoded answer would be seen to
    // overwrite them.
    t.recorder.tapeLength = 77;
    t.tapeAuxTimers[4][1] = 33;
    sim::Faults f;
    // One byte short: nothing may be decoded from a partial answer.
    f.replyLengthChange = -1;
    l.logger.InjectFaults(f);
    // 1000 steps of 55 ms make 55000 ms; the bound below leaves one second of slack.
    const double before = l.rig.ElapsedMs();
    EXPECT_THROW(k.fetch(l.console()), RestartUnwind) << k.what;
    // 1000 polls of one 55 ms clock step each, then the handler's messages.
    EXPECT_GT(l.rig.ElapsedMs() - before, 54000) << k.what;
    EXPECT_EQ(t.recorder.tapeLength, 77) << k.what;
    EXPECT_EQ(t.tapeAuxTimers[4][1], 33) << k.what;
  }
}

TEST(TimersExchange, SurplusBytesAreDrainedByTheNextFetch) {
  LinkedConsole l(TapeLogger());
  l.logger.SetRecorder(SimRecorder());
  l.logger.SetTapeAuxTimers(SimTapeAux());
  sim::Faults f;
  f.replyLengthChange = 5;  // five stray bytes after every answer
  l.logger.InjectFaults(f);
  Timers& t = l.timers();
  t.ExchangeRecorderStatus(Transfer::Fetch);
  // Without this wait the five strays might not have arrived yet, and the next fetch would have
  // nothing to drain.
  l.console().runtime.Delay(200, false);  // the strays come in behind the answer
  EXPECT_EQ(l.console().link.PendingCount(), 5u);
  t.ExchangeTapeAuxTimers(Transfer::Fetch);
  // Record 0 exactly as SimTapeAux built it: had the strays been taken as the start of this
  // answer, every record would be shifted by five bytes.
  EXPECT_EQ(t.tapeAuxTimers[0], (TimerRecord{0, 0, 0, 1, 1, 1, 200, 250}));
  EXPECT_EQ(t.recorder.spaceLength, 32000);
}

TEST(TimersExchange, OnlyTheWindowIsClearedUnlinkedOrForAnotherDirection) {
  LinkedConsole l(TapeLogger());
  Timers& t = l.timers();
  // A copy, not a reference, so it can still be compared after the calls.
  const auto before = t.recorder;
  // The leftover text makes the clearing visible: the window has to be emptied even though no
  // exchange takes place.
  l.console().screen.ShowMessage("leftover", 2);
  size_t mark = l.Mark();
  t.ExchangeTapeAuxTimers(static_cast<Transfer>(2));
  t.ExchangeRecorderStatus(static_cast<Transfer>(-1));
  EXPECT_TRUE(l.SentSince(mark).empty());
  EXPECT_EQ(Trim(l.rig.Text(16, 19, 43)), "");

  l.console().link.MarkUnlinked();
  l.console().screen.ShowMessage("leftover", 2);
  t.ExchangeRecorderStatus(Transfer::Fetch);
  t.ExchangeRecorderStatus(Transfer::Send);
  EXPECT_FALSE(t.ReadRecorderRunVariables().has_value());
  // The mark is still the one from the start, so this covers the refused directions and the
  // unlinked calls together.
  EXPECT_TRUE(l.SentSince(mark).empty());
  EXPECT_EQ(Trim(l.rig.Text(16, 19, 43)), "");
  EXPECT_EQ(t.recorder, before);
}

TEST(TimersExchange, RunVariablesOrAMessageWhenTheLoggerIsSilent) {
  LinkedConsole l(TapeLogger());
  Timers& t = l.timers();
  l.console().link.SendText("a");  // tape power on: the recorder runs
  // Three seconds of running time; the check asks for at least 2, which leaves room for the time
  // the exchange itself takes.
  l.console().runtime.Delay(3000, false);
  const auto run = t.ReadRecorderRunVariables();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->mRun, 1);
  EXPECT_GE(run->tSec, 2);
  EXPECT_EQ(run->tMin, 0);

  sim::Faults f;
  // Unlike the fetches above, which unwind when the answer fails, this read reports silence with a
  // message and an empty result.
  f.ignoredCommands = {'Y'};
  l.logger.InjectFaults(f);
  Operator op(l.rig);
  const double before = l.rig.ElapsedMs();
  EXPECT_FALSE(t.ReadRecorderRunVariables().has_value());  // no failure raised
  EXPECT_GT(l.rig.ElapsedMs() - before, 55000);
  EXPECT_TRUE(op.Saw("Unable to Read Tape/Aux Variables !"));
  EXPECT_EQ(t.runVariables, run);  // the last good answer stays
}

}  // namespace
}  // namespace kx410::test
