// The timer function menu and the mode selections through the whole
// console: what the operator picks is what reaches the simulator.

#include <gtest/gtest.h>

#include <algorithm>

#include "timers_support.h"

namespace kx410::test {
namespace {

// Keys are strings since the Operator pushes each element of a step as one key.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// The exchange letters in the order sent, without the status block and
// record payloads' letters mixed in: only the first byte of each command
// of interest is kept by looking at what the logger acted on.
std::string Acted(const sim::Logger& logger, size_t from) {
  // `from` is the length of the command list before the dialogue, so the traffic of linking stays
  // out. Letters are matched with their case, so "h" and "i" would not be found as "H" and "I".
  std::string s;
  const auto& seen = logger.CommandsSeen();
  for (size_t i = from; i < seen.size(); ++i)
    if (std::string("BPQUVWXhi").find(static_cast<char>(seen[i])) != std::string::npos)
      s += static_cast<char>(seen[i]);
  return s;
}

// The single-timer prompt is answered with "r", a key other than L. That ends the dialogue as
// Completed, not Cancelled, and neither U nor V is sent.
TEST(TimersSelection, WithoutTheTapeOptionOnlyTheLoggingTimerIsOffered) {
  LinkedConsole l(TapeLogger(0));
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("Press  L  to set the Logging Timer", {"r"});
  const DialogueResult result = l.timers().SelectTimerFunction();
  EXPECT_TRUE(op.Done());
  EXPECT_EQ(result, DialogueResult::Completed);
  EXPECT_EQ(Acted(l.logger, from), "");  // no recorder status either way
}

// The simulator starts with modes 4 and 2, so the zeros at the end prove that the menu wrote them.
// "x" is no choice: the same prompt must still be up for the second step, where ENTER leaves.
TEST(TimersSelection, MenuWithTheOptionClearsTheModesAndSendsThemOnLeaving) {
  LinkedConsole l(TapeLogger());
  sim::RecorderStatus r;
  r.tapeMode = 4;
  r.auxMode = 2;
  l.logger.SetRecorder(r);
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"x"});
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {kEnter});
  l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done());
  EXPECT_EQ(Acted(l.logger, from), "UV");
  EXPECT_EQ(l.logger.Recorder().tapeMode, 0);
  EXPECT_EQ(l.logger.Recorder().auxMode, 0);
}

// The selection opens at mode 1. "5" lies above the highest logging mode and is dropped, then two
// "+" go 1, 2, 3. Daily is mode 3, whose pair starts at record 2 * (3 - 1) = 4: start 6:15 in
// record 4, stop 18:00 in record 5, each with the minute before the hour.
TEST(TimersSelection, LoggingTimerDailyGoesOutWithQAndTheStatusWrite) {
  LinkedConsole l(TapeLogger());
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"l"});
  op.When("Timer Mode 1 :  One Shot", {"5", "+", "+"});  // 5 is not a logging mode
  op.When("Timer Mode 3 : Daily Repeat", {kEnter});
  op.Enter("Enter the Start Hour", "6").Enter("Enter the Start Minute", "15");
  op.Enter("Enter the Stop Hour", "18").Enter("Enter the Stop Minute", "0");
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {kEnter});
  l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(Acted(l.logger, from), "UQBV");
  EXPECT_EQ(l.logger.Status().loggingTimerMode, 3);
  EXPECT_EQ(l.logger.LoggingTimerRecords()[4], (sim::TimerRecord{0, 15, 6, 0, 0, 0, 0, 0}));
  EXPECT_EQ(l.logger.LoggingTimerRecords()[5], (sim::TimerRecord{0, 0, 18, 0, 0, 0, 0, 0}));
}

// "5" only shows the link mode; without ENTER it is not accepted. ESC hands back mode 0, so the
// console's auxMode ends at 0 and no X appears, yet V still follows U.
TEST(TimersSelection, EscapeInASelectionEndsTheMenuButTheStatusStillGoes) {
  LinkedConsole l(TapeLogger());
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"a"});
  op.When("Aux Mode 1 :  One Shot", {"5"});
  op.When("Aux Mode 5 : Link to Recording", {kEsc});
  const DialogueResult result = l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done());
  EXPECT_EQ(result, DialogueResult::Cancelled);
  EXPECT_EQ(l.timers().recorder.auxMode, 0);
  EXPECT_EQ(Acted(l.logger, from), "UV");
}

// The capital "A" is taken like the "a" of the test above. After mode 5 is accepted the next step
// waits for the menu itself, so a question for a time would leave the script stuck and Done()
// false.
TEST(TimersSelection, AuxiliaryLinkedToRecordingNeedsNoTimes) {
  LinkedConsole l(TapeLogger());
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"A"});
  op.When("Aux Mode 1 :  One Shot", {"5", kEnter});
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {kEnter});
  l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(Acted(l.logger, from), "UXV");
  EXPECT_EQ(l.logger.Recorder().auxMode, 5);
}

// The recorder parameters with every answer kept.
void KeepParameters(Operator& op) {
  // ENTER alone would repeat the DAT question, so it needs a real answer; "n" stores datType 0 and
  // leads to the voltage question. No gain step is scripted, because a logger with option 1 is not
  // asked for it. Use this helper with TapeLogger(1).
  op.When("Are you using DAT Recorder (y/n)", {"n"});
  op.When("Select the Recorder Voltage", {kEnter});
  op.When("Select the Tape Length", {kEnter});
  op.When("Select the Record Duration", {kEnter});
}

// "x" leaves the overlay question standing until "n" answers it. The expected string also fixes
// the order: one V goes out before h, i and X, and another on leaving the menu.
TEST(TimersSelection, RemoteSwitchModeAsksTheOverlayThenTheParameters) {
  LinkedConsole l(TapeLogger(1));
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"r"});
  op.When("Record Mode 1 :  One Shot", {"5", kEnter});
  op.When("Use the Recording Overlay Timer ?", {"x", "n"});
  KeepParameters(op);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {kEnter});
  l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(Acted(l.logger, from), "UVhiXV");
  EXPECT_EQ(l.logger.Recorder().tapeMode, 5);
}

// "0" selects the disabled mode directly instead of stepping round with "+". X is still sent, so
// switching the recorder off reaches the logger too. Saw() searches each window kept during the
// run, not just the last.
TEST(TimersSelection, TapeModeZeroWithGainControlHasNoOverlayAndNoParameters) {
  LinkedConsole l(TapeLogger(2));
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"r"});
  op.When("Record Mode 1 :  One Shot", {"0", kEnter});
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {kEnter});
  l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_FALSE(op.Saw("Overlay"));
  EXPECT_EQ(Acted(l.logger, from), "UXV");
}

// Hourly tape mode and daily overlay share the record table: the overlay stop 18:30 ends in record
// 1, where the hourly start minute 10 does not survive, and the overlay start 6:00 in record 2.
// Minute 61 is refused first; the step without keys merely waits for that message.
TEST(TimersSelection, DailyOverlayStopLandsInTheTapeHourlyRecord) {
  LinkedConsole l(TapeLogger(1));
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"r"});
  op.When("Record Mode 1 :  One Shot", {"+", kEnter});
  op.Enter("Enter the Start Minute", "10");
  op.When("Use the Recording Overlay Timer ?", {"Y"});
  op.When("Overlay Mode 1 :  One Shot", {"+", kEnter});
  op.Enter("Enter the Start Hour", "6").Enter("Enter the Start Minute", "0");
  op.Enter("Enter the Stop Hour", "18").Enter("Enter the Stop Minute", "61");
  op.When("Error in Stop Time .. Please Re-enter", {});
  op.Enter("Enter the Stop Hour", "18").Enter("Enter the Stop Minute", "30");
  KeepParameters(op);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {kEnter});
  l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(op.Count("Enter the Start Hour"), 1);  // only the stop time again
  const auto& t = l.logger.TapeAuxTimerRecords();
  EXPECT_EQ(t[1], (sim::TimerRecord{0, 30, 18, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[2], (sim::TimerRecord{0, 0, 6, 0, 0, 0, 0, 0}));
  // The choice on the screen was 2, daily; it reaches the logger as 3, one higher.
  EXPECT_EQ(l.logger.Recorder().overlayMode, 3);
  EXPECT_EQ(l.logger.Recorder().tapeMode, 2);
}

// Compare with the remote switch test: h, i and X are missing here, and a single V carries the
// mode accepted before ESC.
TEST(TimersSelection, EscapeAtTheOverlaySetupSendsNoTimers) {
  LinkedConsole l(TapeLogger(1));
  const size_t from = l.logger.CommandsSeen().size();
  Operator op(l.rig);
  op.When("<L>ogging, <R>ecording or <A>uxiliary", {"r"});
  op.When("Record Mode 1 :  One Shot", {"5", kEnter});
  op.When("Use the Recording Overlay Timer ?", {"y"});
  op.When("Overlay Mode 1 :  One Shot", {kEsc});
  const DialogueResult result = l.timers().SelectTimerFunction();
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(result, DialogueResult::Cancelled);
  EXPECT_EQ(Acted(l.logger, from), "UV");
  EXPECT_EQ(l.logger.Recorder().tapeMode, 5);  // the accepted mode stays
}

}  // namespace
}  // namespace kx410::test
