// The time-entry dialogs, answered through the message window.

#include <gtest/gtest.h>

#include "answered_logger.h"
#include "timers_support.h"

namespace kx410::test {
namespace {

// Each test scripts an operator's answers, runs one Timers entry dialogue against a simulated
// logger, and then compares the stored eight-byte records and the messages shown. The script has
// to be complete before the dialogue is called, because the call comes back only when the dialogue
// has ended; op.Done() then tells whether the steps were used up. Logging records are read through
// link.TimerRecords(), tape and auxiliary ones through timers().tapeAuxTimers. In a record,
// elements 1 to 5 are minute, hour, day of week, date and month.
const std::string kBs = "\b";
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// Answers the five one-shot entries of `which` ("Start" or "Stop").
void OneShot(Operator& op, const std::string& which, const std::vector<std::string>& values) {
  // The questions come hour first, but a record holds the minute first, so the answers "9", "5"
  // end up as elements 5, 9. `values` is indexed without a check and must hold five strings in
  // this order.
  const char* prompts[] = {" Hour", " Minute", " Day of Week (Mon = 1)", " Date of the Month", " Month"};
  for (size_t i = 0; i < 5; ++i) op.Enter("Enter the " + which + prompts[i], values[i]);
}

TEST(TimersDialogs, OneShotStartAndStopAreConfirmedAndStored) {
  LinkedConsole l(TapeLogger());
  // Held by reference, so the checks at the end read what the dialogue has stored in the meantime.
  const auto& lt = l.console().link.TimerRecords();
  // Bytes a dialog never writes: the records as the logger last gave them.
  TimerRecord start = lt[0], stop = lt[1];
  // The two markers differ in value and in position, so the comparison below would also notice if
  // the start and stop records were mixed up.
  start[6] = 11;
  stop[7] = 12;
  AnsweredLogger(l.console().link).TimerRecord(0, start).TimerRecord(1, stop);
  Operator op(l.rig);
  OneShot(op, "Start", {"9", "5", "1", "21", "12"});
  op.When("Confirm the Timer Start Time", {kEnter});
  OneShot(op, "Stop", {"17", "30", "2", "22", "12"});
  op.When("Confirm the Timer Stop Time", {kEnter});
  EXPECT_EQ(l.timers().EnterOneShotTimes(TimerTarget::Logging), DialogueResult::Completed);
  EXPECT_TRUE(op.Done()) << op.NextStep();
  // Minute, hour, day, date and month come from the answers, while the 11 in element 6 has
  // survived the store.
  EXPECT_EQ(lt[0], (TimerRecord{0, 5, 9, 1, 21, 12, 11, 0}));
  EXPECT_EQ(lt[1], (TimerRecord{0, 30, 17, 2, 22, 12, 0, 12}));
  // The running line has no leading zero; the confirmation has.
  EXPECT_TRUE(op.Saw("Start Time = 9:5 on Monday     21||Enter the Start Month"));
  EXPECT_TRUE(op.Saw("|9:05 Monday     21/12|"));
  EXPECT_TRUE(op.Saw("<Enter> = Accept <BS> = Change <ESC> = Abort|"));
}

TEST(TimersDialogs, OneShotStartChecks) {
  // `valid` only selects the message expected after the five entries; the result is Cancelled
  // either way, since ESC answers both messages.
  struct Case {
    std::vector<std::string> values;  // hour, minute, day, date, month
    bool valid;
  };
  // The cases sit on the edges of the ranges: 28/2 passes and 29/2 does not, so February has 28
  // days here, and 31/4 fails although 31/12 passes. Hour 24, minute 60, days 0 and 8, and months
  // 0 and 13 are each one step outside.
  const Case cases[] = {
      {{"9", "5", "1", "29", "2"}, false},   {{"9", "5", "1", "28", "2"}, true},
      {{"23", "59", "7", "31", "12"}, true}, {{"9", "5", "1", "31", "4"}, false},
      {{"9", "60", "1", "1", "1"}, false},   {{"24", "0", "1", "1", "1"}, false},
      {{"9", "5", "0", "1", "1"}, false},    {{"9", "5", "8", "1", "1"}, false},
      {{"9", "5", "1", "1", "0"}, false},    {{"9", "5", "1", "1", "13"}, false},
      {{"-1", "5", "1", "1", "1"}, false},
  };
  LinkedConsole l(TapeLogger());
  for (const Case& c : cases) {
    auto& tape = l.timers().tapeAuxTimers[0];
    // Every element gets a different value, none of them matching the answers as a whole, so a
    // store made before the confirmation would show.
    tape = {0, 1, 2, 3, 4, 5, 6, 7};
    Operator op(l.rig);
    OneShot(op, "Start", c.values);
    op.When(c.valid ? "Confirm the Timer Start Time" : "Error in Start Time .. Please Re-enter", {kEsc});
    const DialogueResult result = l.timers().EnterOneShotTimes(TimerTarget::Tape);
    const std::string what = c.values[3] + "/" + c.values[4] + " " + c.values[0] + ":" + c.values[1];
    EXPECT_TRUE(op.Done()) << what << " stopped before " << op.NextStep();
    EXPECT_EQ(result, DialogueResult::Cancelled) << what;
    EXPECT_EQ(tape, (TimerRecord{0, 1, 2, 3, 4, 5, 6, 7})) << what;  // nothing stored on ESC
  }
}

// Walks through both ways back: an invalid stop time repeats only the stop entries, while
// declining a valid one returns to the start entries.
TEST(TimersDialogs, OneShotRestartsAtTheStopOrTheStartTime) {
  LinkedConsole l(TapeLogger());
  auto& t = l.timers().tapeAuxTimers;
  Operator op(l.rig);
  OneShot(op, "Start", {"8", "0", "3", "1", "6"});
  op.When("Confirm the Timer Start Time", {kEnter});
  // Month 13 is what makes this stop time invalid; the hour, minute, day and date are all in
  // range.
  OneShot(op, "Stop", {"9", "0", "3", "1", "13"});
  // BS after an invalid stop time: the stop time only.
  op.When("Error in Stop Time .. Please Re-enter", {kBs}, [&] {
    // The start time is stored on its own confirmation, so 8:00 on day 3, 1/6, is already in the
    // auxiliary one-shot start record while the stop time is still being entered.
    EXPECT_EQ(t[4], (TimerRecord{0, 0, 8, 3, 1, 6, 0, 0}));
  });
  OneShot(op, "Stop", {"9", "0", "3", "1", "6"});
  // BS at the stop confirmation: from the start time.
  op.When("Confirm the Timer Stop Time", {kBs});
  OneShot(op, "Start", {"10", "15", "4", "2", "6"});
  op.When("Confirm the Timer Start Time", {kEnter});
  OneShot(op, "Stop", {"11", "45", "4", "2", "6"});
  op.When("Confirm the Timer Stop Time", {kEnter});
  const DialogueResult result = l.timers().EnterOneShotTimes(TimerTarget::Aux);
  EXPECT_TRUE(op.Done()) << op.NextStep();
  // Two start rounds, 8:00 and 10:15, and three stop rounds: the invalid one, the declined one and
  // the accepted one.
  EXPECT_EQ(op.Count("Enter the Start Hour"), 2);
  EXPECT_EQ(op.Count("Enter the Stop Hour"), 3);
  // The second start time has replaced the 8:00 stored in the first round.
  EXPECT_EQ(t[4], (TimerRecord{0, 15, 10, 4, 2, 6, 0, 0}));
  EXPECT_EQ(t[5], (TimerRecord{0, 45, 11, 4, 2, 6, 0, 0}));
  EXPECT_EQ(result, DialogueResult::Completed);
}

TEST(TimersDialogs, HourlyAsksTheStartAgainAfterABadStopMinute) {
  LinkedConsole l(TapeLogger());
  const auto& lt = l.console().link.TimerRecords();
  Operator op(l.rig);
  // 75 is beyond the last minute, 59, and this sends the dialogue back to its first question
  // rather than to the stop minute.
  op.Enter("Enter the Start Minute", "10").Enter("Enter the Stop Minute", "75");
  // The empty key list presses nothing: the step only expects the message, and the next prompt
  // follows without an answer.
  op.When("Invalid Number of Minutes - Please Re-enter", {});
  // The start record already stored keeps its value until it is stored again.
  op.When("Enter the Start Minute", {"2", "0", kEnter}, [&] { EXPECT_EQ(lt[2][1], 10); });
  op.Enter("Enter the Stop Minute", "40");
  l.timers().EnterHourlyMinutes(TimerTarget::Logging);
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(lt[2], (TimerRecord{0, 20, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lt[3], (TimerRecord{0, 40, 0, 0, 0, 0, 0, 0}));
}

TEST(TimersDialogs, DailyRepeatsTheStartTimeWeeklyOnlyTheStopTime) {
  LinkedConsole l(TapeLogger());
  const auto& lt = l.console().link.TimerRecords();
  {
    // The inner block ends this operator before the weekly part sets up another one on the same
    // rig.
    Operator op(l.rig);
    op.Enter("Enter the Start Hour", "7").Enter("Enter the Start Minute", "30");
    // Hour 25 is not refused on entry. The minute is still asked, and the stop time is checked
    // once both are in.
    op.Enter("Enter the Stop Hour", "25").Enter("Enter the Stop Minute", "0");
    op.Enter("Enter the Start Hour", "6").Enter("Enter the Start Minute", "15");
    op.Enter("Enter the Stop Hour", "18").Enter("Enter the Stop Minute", "0");
    l.timers().EnterDailyTimes(TimerTarget::Logging);
    EXPECT_TRUE(op.Done()) << op.NextStep();
    EXPECT_TRUE(op.Saw("Error in Stop Time .. Please Re-enter"));
    // The 7:30 of the first round has given way to 6:15.
    EXPECT_EQ(lt[4], (TimerRecord{0, 15, 6, 0, 0, 0, 0, 0}));
    EXPECT_EQ(lt[5], (TimerRecord{0, 0, 18, 0, 0, 0, 0, 0}));
  }
  {
    Operator op(l.rig);
    op.Enter("Enter the Start Day (Mon = 1)", "3");
    // The callback reads the screen when the hour is asked: the day prompt and its answer, 32
    // characters from column 26, must still be standing in row 16.
    op.When("Enter the Start Hour", {"8", kEnter},
            [&] { EXPECT_EQ(l.rig.Text(16, 26, 32), "Enter the Start Day (Mon = 1)? 3"); });
    op.Enter("Enter the Start Minute", "5");
    // Day 8 is past Sunday, 7. Here only the three stop questions return, which the count of one
    // start day prompt confirms below.
    op.Enter("Enter the Stop Day (Mon = 1)", "8")
        .Enter("Enter the Stop Hour", "9")
        .Enter("Enter the Stop Minute", "0");
    op.Enter("Enter the Stop Day (Mon = 1)", "5")
        .Enter("Enter the Stop Hour", "9")
        .Enter("Enter the Stop Minute", "0");
    l.timers().EnterWeeklyTimes(TimerTarget::Logging);
    EXPECT_TRUE(op.Done()) << op.NextStep();
    EXPECT_EQ(op.Count("Enter the Start Day"), 1);
    EXPECT_EQ(lt[6], (TimerRecord{0, 5, 8, 3, 0, 0, 0, 0}));
    EXPECT_EQ(lt[7], (TimerRecord{0, 0, 9, 5, 0, 0, 0, 0}));
  }
}

TEST(TimersDialogs, ANumberEntryRefusesTextAndIgnoresEscape) {
  LinkedConsole l(TapeLogger());
  Operator op(l.rig);
  op.When("Enter the Start Minute", {"x", kEnter});
  // After the refusal the entry begins afresh: ESC has no effect, and 4, 5, BS, 2 leaves 42.
  op.When("Redo from start", {kEsc, "4", "5", kBs, "2", kEnter});
  l.timers().EnterHourlyMinutes(TimerTarget::Tape);
  EXPECT_TRUE(op.Done()) << op.NextStep();
  // Record 1 is the tape timer's hourly start, and its element 1 is the minute.
  EXPECT_EQ(l.timers().tapeAuxTimers[1][1], 42);
  EXPECT_FALSE(op.Saw("Enter the Stop Minute"));  // the tape timer has no stop
}

}  // namespace
}  // namespace kx410::test
