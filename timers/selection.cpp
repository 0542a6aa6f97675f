// The timer function menu of the start dialogue and the three mode
// selections: the operator picks a timer and its mode, the time-entry
// dialogs fill its records, and the records and modes go to the logger.

#include "common/numbers.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/codec.h"

namespace kx410 {

// How one mode selection looks.
struct SelectionLook {
  ModeTable table;
  const char* title;
  const char* keysLine;  // line 3
  size_t blanks;         // the blanking text of line 1
};

namespace {

constexpr const char* kModeKeys = "Select Mode or Use <+> Key to Toggle";
constexpr SelectionLook kLogging{ModeTable::Logging, " Programmable Timer Mode Selection", kModeKeys, 40};
constexpr SelectionLook kTape{ModeTable::Tape, " Tape Recorder Mode Selection", kModeKeys, 42};
constexpr SelectionLook kAux{ModeTable::Aux, "Auxiliary Power Timer Mode Selection", kModeKeys, 40};
constexpr SelectionLook kOverlay{ModeTable::Overlay, "Recording Overlay Timer Setup",
                                 "Select Overlay Timer (<+> to Toggle)", 42};

}  // namespace

DialogueResult Timers::SelectTimerFunction() {
  Screen& s = screen_;
  Link& link = link_;
  link.ReadLoggerStatus();
  link.SetLoggingTimerMode(0);
  const bool option = link.Options().optTapeAux() != 0;
  if (option) {
    ExchangeRecorderStatus(Transfer::Fetch);
    recorder.tapeMode = 0;
    recorder.auxMode = 0;
  }
  DialogueResult result = DialogueResult::Completed;
  for (;;) {
    s.ShowMessage("", 0);
    if (option) {
      s.ShowMessage("Select a Programmable Timer Function ", 0);
      s.ShowMessage("<L>ogging, <R>ecording or <A>uxiliary ", 2);
      s.ShowMessage("or Press <ENTER> to Continue", 4);
    } else {
      s.ShowMessage("Press  L  to set the Logging Timer ", 1);
      s.ShowMessage("OR", 2);
      s.ShowMessage("Press <ENTER> to Continue", 3);
    }
    const FieldEntry entry = prompter_.EditField(1);
    if (entry.cancelled) {
      result = DialogueResult::Cancelled;
      break;
    }
    if (entry.text.empty()) break;
    const std::string a = UpperCase(entry.text);
    if (a == "L") result = SelectLoggingTimerMode();
    else if (option && a == "R") result = SelectRecorderMode();
    else if (option && a == "A") result = SelectAuxTimerMode();
    else if (!option) break;
    else continue;
    if (result == DialogueResult::Cancelled) break;
  }
  // Also after ESC: the modes as they now stand reach the logger.
  if (option) ExchangeRecorderStatus(Transfer::Send);
  return result;
}

bool Timers::ChooseMode(const SelectionLook& look, int16_t& mode) {
  Screen& s = screen_;
  s.ShowMessage("", 0);
  s.ShowMessage(look.title, 0);
  s.ShowMessage(look.keysLine, 3);
  s.ShowMessage("<ENTER> to Accept     <ESC> to Abort", 4);
  for (;;) {
    auto text = ModeText(look.table, mode);
    if (!text) {
      // A mode from the logger that this selection does not know.
      mode = 0;
      text = ModeText(look.table == ModeTable::Overlay ? ModeTable::Overlay : ModeTable::Logging, 0);
    }
    s.ShowMessage(std::string(look.blanks, ' '), 1);
    s.ShowMessage(*text, 0);
    for (;;) {
      const int k = KeyCode(runtime_.ReadKey());
      if (k == 0) {
        runtime_.Idle();
        continue;
      }
      const ModeKeyResult r = ModeKey(look.table, mode, k);
      if (r.action == ModeKeyAction::Drop) continue;
      mode = static_cast<int16_t>(r.mode);
      if (r.action == ModeKeyAction::Abort) return false;
      if (r.action == ModeKeyAction::Accept) return true;
      break;  // show the new mode
    }
  }
}

DialogueResult Timers::RunTimeDialog(TimerTarget target, int mode) {
  switch (mode) {
    case 1: return EnterOneShotTimes(target);
    case 2: EnterHourlyMinutes(target); break;
    case 3: EnterDailyTimes(target); break;
    case 4: EnterWeeklyTimes(target); break;
    default: break;
  }
  return DialogueResult::Completed;
}

DialogueResult Timers::SelectLoggingTimerMode() {
  int16_t mode = 1;
  const bool chosen = ChooseMode(kLogging, mode);
  // The mode last shown stands, also after ESC.
  link_.SetLoggingTimerMode(mode);
  if (!chosen) return DialogueResult::Cancelled;
  if (RunTimeDialog(TimerTarget::Logging, mode) == DialogueResult::Cancelled) return DialogueResult::Cancelled;
  link_.ExchangeLoggingTimer(Transfer::Send);
  link_.WriteLoggerStatus();
  return DialogueResult::Completed;
}

DialogueResult Timers::SelectAuxTimerMode() {
  recorder.auxMode = 1;
  if (!ChooseMode(kAux, recorder.auxMode)) return DialogueResult::Cancelled;
  if (RunTimeDialog(TimerTarget::Aux, recorder.auxMode) == DialogueResult::Cancelled)
    return DialogueResult::Cancelled;
  ExchangeTapeAuxTimers(Transfer::Send);
  return DialogueResult::Completed;
}

DialogueResult Timers::SelectRecorderMode() {
  if (recorder.tapeMode == 0) recorder.tapeMode = 1;
  if (!ChooseMode(kTape, recorder.tapeMode)) return DialogueResult::Cancelled;
  const DialogueResult times = recorder.tapeMode == 6 || recorder.tapeMode == 7
                                   ? SetRecordingTrigger()
                                   : RunTimeDialog(TimerTarget::Tape, recorder.tapeMode);
  if (times == DialogueResult::Cancelled) return DialogueResult::Cancelled;
  recorder.overlayMode = 0;
  if (link_.Options().optTapeAux() == 1 && !SelectOverlay()) return DialogueResult::Cancelled;
  // An ESC among the recorder parameters still lets the timers go out,
  // and then ends the timer function menu.
  DialogueResult result = DialogueResult::Completed;
  if (recorder.tapeMode != 0) result = SetRecorderParameters(RecorderEntry::FromType);
  ExchangeTapeAuxTimers(Transfer::Send);
  return result;
}

bool Timers::SelectOverlay() {
  Screen& s = screen_;
  s.ShowMessage("", 0);
  s.ShowMessage(" Tape Recorder Mode Selection", 0);
  s.ShowMessage("Use the Recording Overlay Timer ?", 2);
  s.ShowMessage("Press <Y> or <N>", 4);
  const int answer = prompter_.WaitForKey({'Y', 'y', 'N', 'n'}, false);
  if (answer == 'N' || answer == 'n') return true;
  int16_t choice = 1;
  if (!ChooseMode(kOverlay, choice)) return false;
  // The overlay has no records of its own: its start overwrites the tape
  // record of its kind and its stop goes into the tape hourly record.
  const RecordSlot stopRecord{TimerTarget::Tape, static_cast<size_t>(TimerKind::Hourly)};
  switch (choice) {
    case 1:
      if (EnterOneShotTimes(TimerTarget::Tape) == DialogueResult::Cancelled) return false;
      recorder.overlayMode = 1;
      break;
    case 2: {
      EnterDailyTimes(TimerTarget::Tape);
      EnteredTime stop = EnterDailyValues("Stop");
      while (!ValidHour(stop.hour) || !ValidMinute(stop.minute)) {
        ShowError("Error in Stop Time .. Please Re-enter", 2000);
        stop = EnterDailyValues("Stop");
      }
      Store(stopRecord, TimerKind::Daily, stop);
      recorder.overlayMode = 3;
      break;
    }
    case 3: {
      EnterWeeklyTimes(TimerTarget::Tape);
      EnteredTime stop = EnterWeeklyValues("Stop", false);
      while (!ValidWeekly(stop)) {
        ShowError("Error in Stop Time .. Please Re-enter", 2000);
        stop = EnterWeeklyValues("Stop", false);
      }
      Store(stopRecord, TimerKind::Weekly, stop);
      recorder.overlayMode = 4;
      break;
    }
    default: break;  // choice 0: no overlay
  }
  return true;
}

}  // namespace kx410
