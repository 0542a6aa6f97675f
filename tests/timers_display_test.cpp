// The timer status display and the recorder variables view, read back from
// the simulator through the whole console.

#include <gtest/gtest.h>

#include <algorithm>

#include "timers_support.h"

namespace kx410::test {
namespace {

// The simulator is loaded with timer records or a recorder status, the console shows them, and the
// tests read the rows back from the rig's screen. Where the traffic matters too, a mark is taken
// before the call, Settle runs after it, and the command letters are looked up with Has in the
// bytes sent since the mark. Messages that have been cleared again by the time a call returns are
// checked through an Operator instead of the screen.
bool Has(const std::vector<uint8_t>& bytes, uint8_t b) {
  return std::find(bytes.begin(), bytes.end(), b) != bytes.end();
}

TEST(TimersDisplay, LoggingTimerStatusIsReadBackAndShown) {
  LinkedConsole l(TapeLogger());
  // The status is read, changed in one field and set back, so the rest of the block keeps the
  // simulator's values.
  sim::StatusBlock st = l.logger.Status();
  st.loggingTimerMode = 1;
  l.logger.SetStatus(st);
  sim::LoggingTimer lt{};
  lt[0] = {0, 5, 9, 1, 21, 12, 0, 0};
  lt[1] = {0, 0, 18, 2, 22, 12, 0, 0};
  l.logger.SetLoggingTimer(lt);
  const size_t mark = l.Mark();
  l.timers().ShowTimerStatus(TimerTarget::Logging);
  l.Settle();
  const auto sent = l.SentSince(mark);
  // With the tape option the recorder status (U) and the tape and auxiliary records (W) are
  // fetched as well, even though only the logging timer is shown.
  for (uint8_t c : {'A', 'T', 'D', 'P', 'U', 'W'}) EXPECT_TRUE(Has(sent, c)) << c;
  EXPECT_EQ(Trim(l.rig.Text(14, 19, 43)), "Logging Timer Active in One-Shot Mode");
  // The row is compared over its full 43 columns without trimming, so old text to the right of the
  // time would show up. Minute 5 is padded and hour 9 is not: 9:05.
  EXPECT_EQ(l.rig.Text(16, 19, 43), FitText("Start Time : 9:05 Mon 21/12", 43));
  EXPECT_EQ(l.rig.Text(17, 19, 43), FitText("Stop  Time : 18:00 Tue 22/12", 43));
  EXPECT_EQ(l.console().link.Status().loggingTimerMode, 1);
}

TEST(TimersDisplay, WithoutTheTapeOptionOnlyTheLoggingTimerIsFetched) {
  LinkedConsole l(TapeLogger(0));
  const size_t mark = l.Mark();
  // This operator has no answers to give; it is here so that Saw can find a message that is gone
  // from the screen at the end.
  Operator op(l.rig);
  const double before = l.rig.ElapsedMs();
  l.timers().ShowTimerStatus(TimerTarget::Logging);
  l.Settle();
  const auto sent = l.SentSince(mark);
  EXPECT_TRUE(Has(sent, 'P'));
  EXPECT_FALSE(Has(sent, 'U'));
  EXPECT_FALSE(Has(sent, 'W'));
  // Inactive: shown for a second, then the window is cleared.
  EXPECT_TRUE(op.Saw("Programmable Logging Timer Inactive"));
  EXPECT_GE(l.rig.ElapsedMs() - before, 1500);
  EXPECT_EQ(Trim(l.rig.Text(16, 19, 43)), "");
}

TEST(TimersDisplay, TapeAndAuxiliaryTimersFromTheLoggersRecords) {
  LinkedConsole l(TapeLogger());
  sim::RecorderStatus r;
  // Mode 3 is the daily one and leads to tape record 2; auxiliary mode 2 is hourly and leads to
  // records 6 and 7. The other records stay zero, so a wrong choice of record would show zeros.
  r.tapeMode = 3;
  r.recordDuration = 20;
  r.auxMode = 2;
  l.logger.SetRecorder(r);
  sim::TapeAuxTimers t{};
  t[2] = {0, 15, 7, 0, 0, 0, 0, 0};  // tape daily start
  t[6] = {0, 10, 0, 0, 0, 0, 0, 0};  // auxiliary hourly start and stop
  t[7] = {0, 50, 0, 0, 0, 0, 0, 0};
  l.logger.SetTapeAuxTimers(t);
  l.timers().ShowTimerStatus(TimerTarget::Tape);
  EXPECT_EQ(Trim(l.rig.Text(14, 19, 43)), "Tape Recorder Active in Daily Repeat Mode");
  EXPECT_EQ(l.rig.Text(16, 19, 43), FitText("Start  Time     : 7:15 every Day ", 43));
  EXPECT_EQ(Trim(l.rig.Text(17, 19, 43)), "Record Duration :  20 Minute(s)");
  l.timers().ShowTimerStatus(TimerTarget::Aux);
  // This title has 44 characters, one more than the 43 columns read elsewhere, so it is read from
  // column 18 over 46.
  EXPECT_EQ(Trim(l.rig.Text(14, 18, 46)), "Auxiliary Timer Active in Hourly Repeat Mode");
  EXPECT_EQ(Trim(l.rig.Text(16, 19, 43)), "Start Minute : 10 After every Hour");
  EXPECT_EQ(Trim(l.rig.Text(17, 19, 43)), "Stop  Minute : 50 After every Hour");
}

TEST(TimersDisplay, RecorderVariablesGrid) {
  LinkedConsole l(TapeLogger());
  sim::RecorderStatus r;
  r.tapeMode = 3;
  r.recorderVoltage = 1;
  r.tapeLength = 90;
  r.triggerLength = 300;
  r.recordDuration = 20;
  r.tapeGain = 0;
  l.logger.SetRecorder(r);
  l.timers().ShowRecorderVariables();
  EXPECT_EQ(Trim(l.rig.Text(14, 19, 43)), "Tape Recorder Status Variables");
  struct Cell {
    int row, column;
    const char* text;
  };
  // Some cells show a meaning instead of the stored code: voltage 1 appears as 4.5 and gain 0 as
  // X. The lengths appear as the numbers they are.
  const Cell cells[] = {{15, 19, "Mode: 3"},  {15, 41, "Volt:4.5"}, {15, 52, "TLen: 90"}, {16, 30, "TrLn: 300"},
                        {16, 52, "RLen: 20"}, {17, 41, "MRun: 0"},  {18, 19, "AFlg: 0"},  {18, 52, "Gain:X dB"}};
  // Each cell is read only as wide as its expected text, as several cells share a row.
  for (const Cell& c : cells)
    EXPECT_EQ(l.rig.Text(c.row, c.column, static_cast<int>(std::string(c.text).size())), c.text)
        << c.row << "," << c.column;
}

TEST(TimersDisplay, RecorderVariablesNeedTheLinkAndAnAnswer) {
  LinkedConsole l(TapeLogger());
  sim::Faults f;
  // The logger stays silent to Y, the request for the running variables, and without that answer
  // the grid is not drawn at all.
  f.ignoredCommands = {'Y'};
  l.logger.InjectFaults(f);
  Operator op(l.rig);
  l.timers().ShowRecorderVariables();
  EXPECT_TRUE(op.Saw("Unable to Read Tape/Aux Variables !"));
  EXPECT_FALSE(op.Saw("Tape Recorder Status Variables"));

  l.console().link.MarkUnlinked();
  // The mark is taken after the first call, which did send its request; from here on nothing may
  // go out.
  const size_t mark = l.Mark();
  l.timers().ShowRecorderVariables();
  l.Settle();
  EXPECT_TRUE(l.SentSince(mark).empty());
  EXPECT_EQ(Trim(l.rig.Text(14, 19, 43)), "");
}

}  // namespace
}  // namespace kx410::test
