/*
 * Exercises the console's shell: the pause that also polls keys, the once-a-second clock line, the
 * quit prompt, key dispatch and the failure handler. A Rig supplies keyboard, screen and virtual
 * clock; a test either calls Start and drives the Console's parts directly, or chains operator
 * steps and then calls Run. Pushed keys wait in a queue until the code under test polls it, and
 * results are read back as screen text, menu page or elapsed virtual time. Failures enter Guarded
 * as PlatformError and come out as a normal return, MainLoopUnwind or RestartUnwind. Time moves in
 * clock steps, so durations are checked as ranges.
 */
#include <gtest/gtest.h>

#include "answered_logger.h"
#include "common/failure.h"
#include "common/numbers.h"
#include "rig/rig.h"
#include "runtime/unwind.h"

namespace kx410::test {
namespace {

TEST(Delay, ZeroMillisecondsStillRunsTheDispatcherOnEveryPass) {
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  // Two F8 presses: the first pass dispatches one, the clock has not moved
  // past the call yet, so a second pass dispatches the other.
  rig.Keys().Push(keys::F(8));
  rig.Keys().Push(keys::F(8));
  c.runtime.Delay(0, true);
  // Two F8 presses cancel out, page 0 to 1 and back to 0, so the page alone would not show that
  // both were dispatched; the empty queue does.
  EXPECT_EQ(rig.Keys().Waiting(), 0u);
  EXPECT_EQ(c.screen.MenuPage(), 0);
  EXPECT_EQ(rig.Text(59, 74, 6), "More..");
}

TEST(Delay, LastsUntilTheFirstClockStepPastItsTarget) {
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  struct Case {
    int ms;
    // The bounds are the whole steps on either side of the target. For 1000 ms that is 18 steps
    // (989 ms) to 19 steps (1044 ms), depending on where within a step the pause begins; for 100
    // ms it is 1 to 2 steps.
    double atLeast, atMost;  // virtual milliseconds
  };
  // A step is 1/18.2 s, about 54.9 ms.
  const Case cases[] = {{1, 0, 55}, {10, 0, 55}, {50, 0, 55}, {100, 54, 110}, {1000, 988, 1045}};
  for (const auto& k : cases) {
    const double before = rig.ElapsedMs();
    c.runtime.Delay(k.ms, false);
    const double took = rig.ElapsedMs() - before;
    EXPECT_GE(took, k.atLeast) << k.ms;
    EXPECT_LE(took, k.atMost) << k.ms;
  }
  // Consecutive short delays take a clock step each.
  const double before = rig.ElapsedMs();
  // The pauses add up to 100 steps, about 5495 ms, and not to the 1000 ms asked for. The tolerance
  // is one step, for the phase at which the first one starts.
  for (int i = 0; i < 100; ++i) c.runtime.Delay(10, false);
  EXPECT_NEAR(rig.ElapsedMs() - before, 100 * 1000 / 18.2, 55);
}

TEST(Delay, EndingAfterMidnightEndsAfterItsFirstPass) {
  Rig::Options options;
  options.startTimeOfDay = 86399.5;
  Rig rig(options);
  rig.Start();
  ASSERT_LT(rig.platform().clock().TimeOfDay(), 86400.0);
  const double tod = rig.platform().clock().TimeOfDay();
  // The target has to lie beyond the day's last second: 86399.5 + 1 = 86400.5. If start-up had
  // already carried the clock past midnight, the time of day would be small again and only this
  // check would notice.
  ASSERT_GT(tod + 1.0, 86400.0) << "the start-up took too long for this case";
  const double before = rig.ElapsedMs();
  rig.console().runtime.Delay(1000, false);
  // The 1000 ms asked for are cut to less than one, because the target falls past midnight.
  EXPECT_LT(rig.ElapsedMs() - before, 1.0);
}

TEST(Delay, SleepsThroughToItsEndWakingOnlyForTheClockTick) {
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  // Nothing to wait for but the end and the once-a-second tick: the idle
  // step is not run once a clock step.
  const uint64_t before = rig.platform().idleSteps;
  c.runtime.Delay(3000, false);
  // Three ticks and the end make four wake-ups, with one to spare. Waking at each clock step would
  // take about 55 in three seconds.
  EXPECT_LE(rig.platform().idleSteps - before, 5u);
}

TEST(Delay, LastsItsStepsWhenTheLocalClockIsSetBackOrForward) {
  // Summer time ends (the local clock goes back an hour) or begins (it goes
  // forward) while a pause runs: the pause lasts as long as ever, the keys
  // are not left unpolled for an hour and no time-out fires early.
  for (const double shift : {-3600.0, 3600.0, -60.0}) {
    Rig rig;
    rig.Start();
    Console& c = rig.console();
    VirtualClock& clock = rig.platform().virtualClock();
    bool shifted = false;
    // The shift is made from the idle hook, so it lands while Delay is already waiting with its
    // target worked out. Shifting before the call would test nothing.
    rig.platform().onIdle = [&](Micros now) -> Micros {
      if (!shifted) {
        clock.ShiftLocalTime(shift);
        shifted = true;
      }
      // Two hours of virtual time, in microseconds. A pause that never ends becomes a failed test
      // here instead of a hang.
      if (now > 7200'000'000) throw std::runtime_error("the pause never ended");
      return -1;
    };
    // Kept to show that the visible clock does jump by the shift while the pause does not. The
    // 0.06 s allowed in the comparison below is just over one clock step.
    const double localBefore = clock.TimeOfDay();
    const double before = rig.ElapsedMs();
    c.runtime.Delay(1000, false);
    const double took = rig.ElapsedMs() - before;
    EXPECT_TRUE(shifted);
    // The same 18 to 19 steps as for an undisturbed pause of 1000 ms.
    EXPECT_GE(took, 988) << shift;
    EXPECT_LE(took, 1045) << shift;
    // The time of day the console reads stays the local one.
    EXPECT_NEAR(clock.TimeOfDay(), localBefore + shift + took / 1000, 0.06) << shift;
  }
}

TEST(ClockTick, RollsTheLoggerClockOver) {
  struct Case {
    // Fields run second, minute, hour, weekday, day, month, year. Weekday 1 is Monday and 7 wraps
    // to 1; it is counted on from the value given and not worked out from the date, so the names
    // need not match a real calendar.
    LoggerClock before;
    const char* time;
    const char* date;
  };
  // Each date is read over the field's full width: a shorter one after a
  // longer one leaves nothing of it behind.
  const Case cases[] = {
      {{59, 59, 23, 5, 27, 12, 2026}, "00:00:00", "Sat 28/12/2026"},
      {{59, 59, 23, 7, 31, 12, 2026}, "00:00:00", "Mon 1/1/2027  "},
      {{59, 59, 23, 3, 28, 2, 2024}, "00:00:00", "Thu 1/3/2024  "},  // no 29th February
      {{59, 59, 23, 4, 30, 4, 2026}, "00:00:00", "Fri 1/5/2026  "},
      {{8, 9, 7, 2, 5, 3, 2026}, "07:09:09", "Tue 5/3/2026  "},
      {{59, 9, 7, 9, 5, 3, 2026}, "07:10:00", "    5/3/2026  "},  // weekday outside 1..7
      {{30, 59, 12, 0, 5, 3, 2026}, "12:59:31", "    5/3/2026  "},
  };
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  AnsweredLogger(c.link).Linked();
  for (const auto& k : cases) {
    AnsweredLogger(c.link).Clock(k.before);
    // An arbitrary position away from the clock fields. The tick prints on row 24 and must put the
    // cursor back, or it would disturb whatever was being written when it fell due.
    c.display.SetCursor(30, 7);
    c.ClockTick();
    EXPECT_EQ(rig.Text(24, 47, 8), k.time);
    EXPECT_EQ(rig.Text(24, 64, 14), k.date) << k.date;
    EXPECT_EQ(c.display.CursorRow(), 30);
    EXPECT_EQ(c.display.CursorColumn(), 7);
    EXPECT_EQ(rig.screen().Cell(24, 47).colour, c.settings.colourTable[8]);
  }
}

TEST(ClockTick, RunsOncePerSecondWhileLinkedAndNotWhileUnlinked) {
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  // The clock is set without Linked(), so a tick that ignored the link state would show 12:00 on
  // the screen.
  AnsweredLogger(c.link).Clock({0, 0, 12, 1, 1, 1, 2026});
  c.runtime.Delay(3000, false);
  EXPECT_EQ(rig.Text(24, 47, 8), "        ");  // unlinked: untouched
  AnsweredLogger(c.link).Linked();
  c.runtime.tick.SwitchOn();  // as the live level readout does on every pass while linked
  c.runtime.Delay(3000, false);
  // Three seconds give about three ticks; one either way is allowed for where the pause starts
  // within a second.
  EXPECT_GE(c.link.Clock().second, 2);
  EXPECT_LE(c.link.Clock().second, 4);
  // The seconds are left out because they may be 2, 3 or 4.
  EXPECT_EQ(rig.Text(24, 47, 6), "12:00:");
}

TEST(ClockTick, SuspendedTickRunsWhenSwitchedOnAndOffDropsIt) {
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  AnsweredLogger(c.link).Linked().Clock({0, 0, 12, 1, 1, 1, 2026});
  c.screen.ShowMessage("x", 0);  // suspends
  c.runtime.Delay(2500, false);
  EXPECT_EQ(c.link.Clock().second, 0);
  c.screen.DrawMenuBar();  // switches on: the remembered tick runs once
  // Two ticks fell due in the 2.5 s of suspension, yet the clock moves by one second: a suspended
  // tick is remembered once and not counted.
  EXPECT_EQ(c.link.Clock().second, 1);
  c.runtime.tick.SwitchOff();
  c.runtime.Delay(2500, false);
  EXPECT_EQ(c.link.Clock().second, 1);
  // Unlike suspension, switching off leaves nothing to catch up. The false result says that no
  // tick was waiting, although 2.5 s went by.
  EXPECT_FALSE(c.runtime.tick.SwitchOn());
}

TEST(QuitProgram, IgnoresOtherKeysThenContinuesOrEnds) {
  Rig rig;
  rig.WaitText(18, 32, "(Press F1 to Link)")
      .Press(keys::kEsc)
      .WaitText(16, 32, "Quit Program (Y/N)?")
      .Press("x")
      .Press(keys::F(8))
      .Press(keys::kEnter)
      .Wait(500)
      .Do([&] {
        // By now x, F8 and Enter have been taken. The prompt still stands and the page is still 0,
        // so F8 did not reach the dispatcher, where it would have switched to page 1.
        EXPECT_EQ(rig.Text(16, 32, 19), "Quit Program (Y/N)?");
        EXPECT_EQ(rig.console().screen.MenuPage(), 0);
      })
      .Press("n")
      .WaitText(16, 35, "Continuing..")
      .WaitUntil([&] { return rig.Text(16, 35, 12) == std::string(12, ' '); }, "window cleared", 2000)
      .Press(keys::kEsc)
      .WaitText(16, 32, "Quit Program (Y/N)?")
      .Press("y")
      .Wait(2000);
  const auto status = rig.Run();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  // Ending the program must leave a blank screen, so each pixel is checked and the first one still
  // lit stops the test.
  for (uint8_t p : rig.screen().Pixels()) ASSERT_EQ(p, 0);
  EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
}

// The pause behind "Continuing.." polls keys like any other Delay, so F8 pressed during it is
// dispatched from inside the Esc action. The menu page is then already 1 when that outer action
// returns.
TEST(QuitProgram, ContinuingPauseCanStartANestedAction) {
  Rig rig;
  rig.WaitText(18, 32, "(Press F1 to Link)")
      .Press(keys::kEsc)
      .WaitText(16, 32, "Quit Program (Y/N)?")
      .Press("N")
      .WaitText(16, 35, "Continuing..")
      .Press(keys::F(8))
      .WaitText(59, 5, "     ");
  rig.Run();
  EXPECT_EQ(rig.console().screen.MenuPage(), 1);
}

TEST(Dispatcher, PageChangesAndIgnoredKeys) {
  struct Case {
    const char* legend;
    bool linked;
    // 170 is the state that means logging; 0 stands for idle. Logging blocks F4 from page 0 and
    // F12 from page 1.
    int loggingState;
    int tapeAux;
    // Compared with the code that opens the service page. A matching code is not enough: F6 and
    // F12 also need a linked logger.
    const char* code;
    int fromPage;
    std::string key;
    int toPage;
  };
  const Case cases[] = {
      {"F8 page 0 -> 1", false, 0, 0, "000", 0, keys::F(8), 1},
      {"F8 page 1 -> 0", false, 0, 0, "000", 1, keys::F(8), 0},
      {"F8 page 2 -> 0", true, 0, 1, "000", 2, keys::F(8), 0},
      {"F8 page 3 -> 0", true, 0, 0, "TVN", 3, keys::F(8), 0},
      {"F4 tape page", true, 0, 1, "000", 0, keys::F(4), 2},
      {"F4 without the tape option", true, 0, 0, "000", 0, keys::F(4), 0},
      {"F4 while logging", true, 170, 1, "000", 0, keys::F(4), 0},
      {"F6 service page", true, 0, 0, "TVN", 0, keys::F(6), 3},
      {"F6 wrong code", true, 0, 0, "000", 0, keys::F(6), 0},
      {"F6 unlinked", false, 0, 0, "TVN", 0, keys::F(6), 0},
      {"F12 from page 1", true, 0, 0, "TVN", 1, keys::F(12), 3},
      {"F12 from page 1 while logging", true, 170, 0, "TVN", 1, keys::F(12), 1},
      {"F12 from page 1 unlinked", false, 0, 0, "TVN", 1, keys::F(12), 1},
      {"F12 from page 0", true, 0, 0, "TVN", 0, keys::F(12), 0},
      {"Shift-F1 ignored", false, 0, 0, "000", 0, keys::Extended(84), 0},
      {"Ctrl-F8 ignored", false, 0, 0, "000", 0, keys::Extended(101), 0},
      {"Alt-F8 ignored", false, 0, 0, "000", 0, keys::Extended(111), 0},
      {"plain letter ignored", false, 0, 0, "000", 0, "B", 0},
  };
  for (const auto& k : cases) {
    // A new rig for each row keeps link state, options and page from leaking into the next.
    Rig rig;
    rig.Start();
    Console& c = rig.console();
    AnsweredLogger(c.link).Linked(k.linked).LoggingState(k.loggingState).Option(0, k.tapeAux);
    c.settings.serviceCode = k.code;
    c.screen.ShowMenuPage(k.fromPage);
    rig.Keys().Push(k.key);
    // One call handles one key without the main loop, so the page seen next is the work of that
    // key alone.
    c.dispatcher.DispatchKey();
    EXPECT_EQ(c.screen.MenuPage(), k.toPage) << k.legend;
  }
}

TEST(Dispatcher, InitialisationPromptOnTheModemPathWhileUnlinked) {
  Rig::Options options;
  options.settings->commPath = "modem";
  Rig rig(options);
  rig.Start();
  // F7 is what DispatchKey takes; the two keys behind it are read by the prompt that F7 opens,
  // within the same call. They must be queued first, since nothing else supplies keys while the
  // prompt waits.
  rig.Keys().Push(keys::F(7));
  rig.Keys().Push(keys::F(2));  // a function key is no key here
  rig.Keys().Push("q");
  rig.console().dispatcher.DispatchKey();
  // An empty queue shows that F2 was consumed and passed over rather than left for the dispatcher.
  EXPECT_EQ(rig.Keys().Waiting(), 0u);
  EXPECT_EQ(rig.Text(15, 28, 25), "TVN Environmental Loggers");  // the banner again
}

TEST(Dispatcher, InitialisationPromptEscLeavesThePromptStanding) {
  Rig rig;
  rig.Start();
  rig.Keys().Push(keys::F(7));
  // The prompt offers only Y and Esc, so this key comes first to show that it neither confirms nor
  // clears anything.
  rig.Keys().Push("n");
  rig.Keys().Push(keys::kEsc);
  rig.console().dispatcher.DispatchKey();
  EXPECT_EQ(rig.Text(14, 30, 21), "Logger Initialisation");
  EXPECT_EQ(rig.Text(16, 23, 36), "Are you sure you want to Initialise?");
  EXPECT_EQ(rig.Text(18, 23, 36), "<Y> to Initialise  <ESC> to Continue");
  EXPECT_FALSE(rig.console().link.Linked());
}

// ---- failure handler ------------------------------------------------------

enum class Way { Continue, Retry, MainLoop, Restart };

// One row of the handler's behaviour: the inputs that select it, the text left on the screen when
// it is done, and the way control leaves Guarded. An empty list of lines means that no text is
// checked.
struct FailureCase {
  const char* legend;
  int code;
  // Matters for code 24: with mode 2 the handler shows the same shutdown message as for 78, with 0
  // it reports a communications failure.
  int loggingTimerMode;
  const char* commPath;
  std::vector<std::pair<int, std::string>> lines;  // row, text at its centred column
  Way way;
  double waitMs;  // virtual time the handler waits without a key
};

TEST(FailureHandler, EveryRowOfItsTable) {
  // The code alone does not settle the outcome: 6 depends on the path and 24 on the timer mode.
  // Codes 53 and 61 share the general message and its one-second wait.
  const std::vector<FailureCase> cases = {
      {"overflow on the modem path", 6, 0, "MODEM", {}, Way::Continue, 0},
      {"overflow on a direct path", 6, 0, "DIREC", {}, Way::Restart, 0},
      {"device i/o error", 57, 0, "DIREC", {}, Way::Continue, 0},
      {"device unavailable",
       68,
       0,
       "DIREC",
       {{16, "Error Number 68 Detected .. Please Wait"}},
       Way::Restart,
       2500},
      {"disk not ready",
       71,
       0,
       "DIREC",
       {{15, "Disk Not Ready (Error  71)"}, {17, "Insert Disk & Press Any Key"}},
       Way::Retry,
       0},
      {"path or file access", 75, 0, "DIREC", {}, Way::MainLoop, 0},
      {"path not found", 76, 0, "DIREC", {}, Way::MainLoop, 0},
      {"logger did not answer",
       77,
       0,
       "DIREC",
       {{14, "Logger is Responding .."}, {16, "Check Baud Rate & press Wake-up Button"}},
       Way::Restart,
       3000},
      {"logger asleep",
       78,
       0,
       "DIREC",
       {{14, "The Logging Timer has Shutdown .."}, {16, "Press Wakeup Button to Re-Activate System"}},
       Way::Restart,
       5000},
      {"time-out with the logging timer armed",
       24,
       2,
       "DIREC",
       {{14, "The Logging Timer has Shutdown .."}},
       Way::Restart,
       5000},
      {"time-out without a timer",
       24,
       0,
       "DIREC",
       {{15, "Communications Failure (Error  24)"},
        {17, "Check battery voltage & cable connection."},
        {18, "Press Wake-up button."}},
       Way::Restart,
       3000},
      {"file not found: the general case",
       53,
       0,
       "DIREC",
       {{16, "Error Number 53 Detected .. Please Wait"}},
       Way::Restart,
       1000},
      {"disk full: the general case",
       61,
       0,
       "DIREC",
       {{16, "Error Number 61 Detected .. Please Wait"}},
       Way::Restart,
       1000},
  };
  for (const auto& k : cases) {
    Rig rig;
    rig.Start();
    Console& c = rig.console();
    c.settings.commPath = k.commPath;
    AnsweredLogger(c.link).LoggingTimerMode(k.loggingTimerMode);
    // Start from page 1 so that a restart, which goes back to page 0, can be seen.
    c.screen.ShowMenuPage(1);
    rig.Keys().Push("k");  // the operator's key for the prompts that wait for one
    int calls = 0;
    const double before = rig.ElapsedMs();
    Way way = Way::Continue;
    try {
      c.runtime.Guarded([&] {
        // Only the first call fails, so a retry succeeds and ends the loop.
        if (++calls == 1) throw PlatformError(k.code);
      });
      // Guarded returns normally both when it gives up on the action and when it repeats it; the
      // number of calls tells the two apart.
      way = calls == 2 ? Way::Retry : Way::Continue;
    } catch (const MainLoopUnwind&) {
      way = Way::MainLoop;
    } catch (const RestartUnwind&) {
      way = Way::Restart;
    }
    EXPECT_EQ(way, k.way) << k.legend;
    for (const auto& [row, text] : k.lines) {
      // Centres the text, with halves going to the even column: 39 characters give 41 - 19.5 =
      // 21.5, so column 22, and 37 give 22.5, also column 22. Plain rounding would put the second
      // one column too far right.
      const int col = static_cast<int>(RoundHalfEven(41 - text.size() / 2.0));
      EXPECT_EQ(rig.Text(row, col, static_cast<int>(text.size())), text) << k.legend;
    }
    // Each wait ends at the first clock step past its target.
    EXPECT_NEAR(rig.ElapsedMs() - before, k.waitMs + 30, 90) << k.legend;
    // Code 6 is exempt, so its restart on a direct path is checked without regard to the page.
    if (k.way == Way::Restart && k.code != 6) {
      EXPECT_EQ(c.screen.MenuPage(), 0) << k.legend;
    }
  }
}

TEST(FailureHandler, PathAndAccessFailuresWaitForAKeyAndClearTheWindow) {
  for (int code : {75, 76}) {
    Rig rig;
    rig.Start();
    Console& c = rig.console();
    // Keys arrive only after a while: the handler must wait for them.
    bool sawMessage = false;
    rig.platform().onIdle = [&](Micros now) -> Micros {
      // A limit of 12 s of virtual time, so that a handler that never takes its key fails the test
      // instead of waiting for ever.
      if (now > 10'000'000 + 2'000'000) throw std::runtime_error("no key taken");
      if (rig.Keys().Waiting() == 0 && now > rig.platform().virtualClock().Now() - 1 && !sawMessage) {
        // Searched for within the row rather than at a fixed column, because the two messages
        // differ in length and so start in different places.
        sawMessage = rig.Text(15, 19, 43).find("Error  " + std::to_string(code)) != std::string::npos;
        if (sawMessage) {
          EXPECT_EQ(rig.Text(18, 19, 43).find("Press any Key to Continue") != std::string::npos, true);
          rig.Keys().Push(keys::F(1));  // no key for the handler
          rig.Keys().Push("z");
        }
      }
      return -1;
    };
    // The action fails on each call, but this way out does not repeat it: after the key, control
    // goes back to the main loop.
    EXPECT_THROW(c.runtime.Guarded([&] { throw PlatformError(code); }), MainLoopUnwind);
    EXPECT_TRUE(sawMessage) << code;
    // The message of 75 is wider than the window: its ends go too, and the
    // window's outlines stand.
    for (int row = 14; row <= 18; ++row) EXPECT_EQ(rig.Text(row, 1, 80), std::string(80, ' ')) << code;
    // The 53 characters of "Check valid Default Path..." are centred over columns 14 to 66 and run
    // across both side lines. Blanking them would take the lines along, so these must be whole
    // again afterwards.
    for (int x : {138, 140, 500, 502}) EXPECT_EQ(rig.screen().Pixel(x, 132), 15) << code << " x " << x;
  }
}

// Looks at the window when the first wait begins, since later steps replace or clear it. Row 16
// for code 68, for one, first says "Device Unavailable" and ends as "Error Number 68 Detected",
// which is what the table test above sees.
TEST(FailureHandler, MessagesOfThePathAndDeviceFailures) {
  struct Case {
    int code;
    std::vector<std::pair<int, std::string>> lines;
  };
  const std::vector<Case> cases = {
      {68, {{16, "Device Unavailable (Error  68)"}, {18, "Ensure correct Serial Port number is chosen."}}},
      {75,
       {{15, "Path/File Access Error (Error  75)"},
        {17, "Check valid Default Path & disk write-protect status."},
        {18, "Press any Key to Continue "}}},
      {76,
       {{15, "The Default Path cannot be found (Error  76)"},
        {16, "Use (F8) F4 to set correct path"},
        {17, "(ensure last character in path is NOT '\\')."},
        {18, "Press any Key to Continue"}}},
  };
  for (const auto& k : cases) {
    Rig rig;
    rig.Start();
    Console& c = rig.console();
    // Look at the window at the moment the handler starts waiting.
    bool checked = false;
    rig.platform().onIdle = [&](Micros) -> Micros {
      // Only the first idle step counts; after it the text may change, and a second key would be
      // left over.
      if (!checked) {
        checked = true;
        for (const auto& [row, text] : k.lines) {
          const int col = static_cast<int>(RoundHalfEven(41 - text.size() / 2.0));
          EXPECT_EQ(rig.Text(row, col, static_cast<int>(text.size())), text) << k.code;
        }
        rig.Keys().Push("k");
      }
      return -1;
    };
    try {
      // Either unwind will do, as only the text matters here. A PlatformError that got through
      // would still fail the test.
      c.runtime.Guarded([&] { throw PlatformError(k.code); });
    } catch (const MainLoopUnwind&) {
    } catch (const RestartUnwind&) {
    }
    // Without this, a handler that never waited would pass with none of its lines compared.
    EXPECT_TRUE(checked);
  }
}

TEST(FailureHandler, NotInstalledAfterTheQuitSoAFailureEndsTheProgram) {
  Rig rig;
  rig.Start();
  rig.console().failures.Remove();
  // With the handler removed, Guarded passes the failure on unchanged: no message, no wait and no
  // unwind to the main loop or a restart.
  EXPECT_THROW(rig.console().runtime.Guarded([] { throw PlatformError(68); }), PlatformError);
}

}  // namespace
}  // namespace kx410::test
