// What a timer will do, read back from the logger, and the maintenance view
// of the recorder's variables.

#include "shell/console.h"
#include "timers/codec.h"

namespace kx410 {

void Timers::ShowTimerStatus(int target) {
  Console& c = console_;
  Link& link = c.link;
  Screen& s = c.screen;
  link.ReadLoggerStatus();
  link.ExchangeLoggingTimer(1);
  if (link.options.optTapeAux() != 0) {
    ExchangeRecorderStatus(1);
    ExchangeTapeAuxTimers(1);
  }
  s.ShowMessage("", 0);
  const TimerStatusView view = TimerStatusLines(target, link.status.loggingTimerMode, recorder,
                                                link.loggingTimer, tapeAuxTimers, c.shell.weekdayName);
  for (const MessageLine& line : view.lines) s.ShowMessage(line.text, line.slot);
  if (view.inactive) {
    c.Delay(1000, false);
    s.ShowMessage("", 0);
  }
}

void Timers::ShowRecorderVariables() {
  Console& c = console_;
  Screen& s = c.screen;
  ExchangeRecorderStatus(1);
  if (c.shell.linkState == 0) return;
  const auto run = ReadRecorderRunVariables();
  if (!run) return;
  s.ShowMessage("", 0);
  s.ShowMessage("Tape Recorder Status Variables", 0);
  for (const MessageLine& cell : RecorderVariableCells(recorder, *run)) s.ShowMessage(cell.text, cell.slot);
}

}  // namespace kx410
