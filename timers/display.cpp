// What a timer will do, read back from the logger, and the maintenance view
// of the recorder's variables.

#include "common/calendar.h"
#include "link/link.h"
#include "runtime/runtime.h"
#include "screen/screen.h"
#include "timers/codec.h"

namespace kx410 {

void Timers::ShowTimerStatus(TimerTarget target) {
  Link& link = link_;
  Screen& s = screen_;
  link.ReadLoggerStatus();
  link.ExchangeLoggingTimer(Transfer::Fetch);
  // Without the tape/aux option nothing is fetched for it, and the lines below are built from the
  // recorder and timer values already in memory.
  if (link.Options().optTapeAux() != 0) {
    ExchangeRecorderStatus(Transfer::Fetch);
    ExchangeTapeAuxTimers(Transfer::Fetch);
  }
  s.ShowMessage("", 0);
  const TimerStatusView view = TimerStatusLines(target, link.Status().loggingTimerMode, recorder,
                                                link.TimerRecords(), tapeAuxTimers, WeekdayNames());
  for (const MessageLine& line : view.lines) s.ShowMessage(line.text, line.slot);
  if (view.inactive) {
    // The pause keeps the inactive notice readable before the window is reset.
    runtime_.Delay(1000, false);
    s.ShowMessage("", 0);
  }
}

void Timers::ShowRecorderVariables() {
  Screen& s = screen_;
  ExchangeRecorderStatus(Transfer::Fetch);
  // ExchangeRecorderStatus returns quietly without a link, so the link is tested here before the
  // grid is drawn from old values.
  if (!link_.Linked()) return;
  const auto run = ReadRecorderRunVariables();
  // ReadRecorderRunVariables has already shown its own message when the read failed.
  if (!run) return;
  s.ShowMessage("", 0);
  s.ShowMessage("Tape Recorder Status Variables", 0);
  for (const MessageLine& cell : RecorderVariableCells(recorder, *run)) s.ShowMessage(cell.text, cell.slot);
}

}  // namespace kx410
