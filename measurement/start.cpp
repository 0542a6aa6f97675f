// Starting a measurement: the start dialogue and the start command "C".

#include "common/numbers.h"
#include "link/link.h"
#include "measurement/measurement.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/timers.h"

namespace kx410 {

namespace {


// After a start under the logging timer the logger answers "A" only if it
// stayed awake: 30 polls of 100 ms, about 3.3 s on the PC clock.
constexpr int kTimerCheckBudget = 30;
constexpr int kTimerCheckPauseMs = 100;

}  // namespace

void Measurement::StartLogging() {
  while (StartDialogue() == DialogueEnd::StartAgain) {
  }
  ShowActivatedTimers();
  prompter_.cancelFlag = 0;
}

Measurement::DialogueEnd Measurement::StartDialogue() {
  Screen& s = screen_;
  Link& link = link_;
  LoggerStatus& st = link.status;
  RecorderStatus& recorder = timers_.recorder;
  const auto clearModes = [&] {
    st.loggingTimerMode = 0;
    recorder.tapeMode = 0;
    recorder.auxMode = 0;
  };

  if (link_.linkState != 1 || st.loggingState == kLoggingStateLogging) return DialogueEnd::Done;

  // A current buffer outside 1..8 has no header to fill: 9 means all
  // eight are used, anything below 1 is not a buffer at all.
  const int k = st.currentBuffer;
  if (k < 1 || k > kBufferCount) {
    s.ShowMessage("", 0);
    s.ShowMessage("No More Buffers Available !", 2);
    runtime_.Delay(1000, false);
    s.ShowMessage("", 0);
    return DialogueEnd::Done;
  }
  if (MemoryIsFull(st.memoryPointer, link.options.optExtendedMemory())) {
    s.ShowMessage("", 0);
    s.ShowMessage("Memory is Full !", 1);
    s.ShowMessage("Clear a Buffer and Try Again", 3);
    runtime_.Delay(1000, false);
    s.ShowMessage("", 0);
    return DialogueEnd::Done;
  }
  BufferHeader& header = link.headers[k];

  s.ShowMessage("", 0);
  s.ShowMessage("Enter a Title for the Measurement", 1);
  std::string title;
  if (prompter_.Prompt(title, static_cast<int>(kTitleLength))) return DialogueEnd::Done;
  header.bufferTitle = title;

  timers_.SelectTimerFunction();
  if (prompter_.cancelFlag == 1) {
    clearModes();
    return DialogueEnd::Done;
  }
  if (link.options.optStlHistory() != 0 || link.options.optAnalogStats() != 0) {
    SetUpShortTermLeq();
    if (prompter_.cancelFlag == 1) {
      clearModes();
      return DialogueEnd::Done;
    }
  }

  int interval = 0;
  for (bool chosen = false; !chosen;) {
    s.ShowMessage("", 0);
    s.ShowMessage("Choose a Statistical Interval", 0);
    s.ShowMessage("1,2,3,4,5,6,10,15,20,30 or 60 Minutes", 1);
    s.ShowMessage("<ENTER> for Default : " + NumberText(st.statInterval) + " Minutes", 3);
    std::string text;
    if (prompter_.Prompt(text, 3)) return DialogueEnd::Done;
    const int64_t v = text.empty() ? st.statInterval : RoundHalfEven(ReadNumber(text));
    if (!IsStatisticalInterval(static_cast<int>(v))) continue;
    interval = static_cast<int>(v);
    st.statInterval = static_cast<int16_t>(interval);
    link.ShowEnduranceEstimate();
    s.ShowMessage("<Enter> = OK  <BS> = Change Stats Interval", 4);
    const int key = prompter_.WaitForKey({kKeyBackSpace, kKeyEnter, kKeyEsc}, true);
    if (key == kKeyEsc) {
      s.ShowMessage("", 0);
      s.ShowMessage("*** Aborted ***", 2);
      return DialogueEnd::Done;
    }
    chosen = key == kKeyEnter;
  }
  header.bufferInterval = static_cast<int16_t>(interval);
  st.statInterval = static_cast<int16_t>(interval);
  header.bufferResponse = st.timeResponse;
  header.bufferWeighting = st.frequencyWeighting;

  s.ShowMessage("", 0);
  if (st.loggingTimerMode != 0 || recorder.tapeMode != 0 || recorder.auxMode != 0) {
    std::string timers = "Timer(s) Selected: ";
    if (st.loggingTimerMode != 0) timers += "Logging ";
    if (recorder.tapeMode != 0) timers += "Recording ";
    if (recorder.auxMode != 0) timers += "Auxiliary";
    s.ShowMessage(timers, 0);
  }
  s.ShowMessage(("Title: " + TrimRight(header.bufferTitle) + " ").substr(0, 44), 1);
  s.ShowMessage(" Statistical Interval = " + NumberDigits(header.bufferInterval) + " Minutes ", 2);
  s.ShowMessage("<Enter> = OK   <BS> = Change   <ESC> = Abort", 4);
  const int summary = prompter_.WaitForKey({kKeyBackSpace, kKeyEnter, kKeyEsc}, true);
  if (summary == kKeyBackSpace) return DialogueEnd::StartAgain;
  if (summary == kKeyEsc) {
    s.ShowMessage("", 0);
    s.ShowMessage("*** Cancelled ***", 2);
    return DialogueEnd::Done;
  }

  s.ShowMessage("", 0);
  s.ShowMessage("Microphone Pre-Measurement Reference", 0);
  MeasureReferenceLevel(link_.liveLevel, header.bufferPreRef);
  if (prompter_.cancelFlag == 1) {
    s.ShowMessage("", 0);
    s.ShowMessage("*** Cancelled ***", 2);
    return DialogueEnd::Done;
  }

  s.ShowMessage("", 0);
  s.ShowMessage("Ready to Start Logging", 1);
  s.ShowMessage("<S> to Start    <ESC>  to  Abort", 3);
  if (prompter_.WaitForKey({'S', 's', kKeyEsc}, true) == kKeyEsc) {
    s.ShowMessage("", 0);
    s.ShowMessage("*** Cancelled ***", 2);
    return DialogueEnd::Done;
  }

  // A buffer used before (and cleared since) still holds the old
  // post-measurement reference in the host's copy; the new measurement has
  // none until it is stopped.
  header.bufferPostRef = 0;
  link.WriteLoggerStatus();
  link.WriteBufferHeader(k);
  link.DrawBufferPanel();
  link.ReadLoggerStatus();
  if (st.loggingTimerMode != 0) {
    timers_.ShowTimerStatus(TimerTarget::Logging);
    s.ShowMessage("Press <ENTER> to Continue", 4);
    prompter_.WaitAnyKey();
    st.loggingState = kLoggingStateLogging;
  }
  s.ShowMessage("", 0);
  s.ShowMessage("Logging Started", 2);
  link.SendText(std::string(1, static_cast<char>(MeasurementCommand::StartStop)));
  runtime_.Delay(2000, false);
  if (st.loggingTimerMode != 0) {
    // A logger whose timer start lies ahead goes to sleep until then and
    // answers nothing; one that is still awake answers the status request.
    s.ShowMessage("Checking Timers, Please Wait ...", 2);
    runtime_.Delay(2000, false);
    link.DrainInput();
    link.SendText(std::string(1, static_cast<char>(LoggerCommand::Status)));
    if (link.PollForReply(3, kTimerCheckBudget, kTimerCheckPauseMs, Link::PollOrder::PauseFirst) == 0 &&
        link.PendingCount() <= 2)
      runtime_.Raise(kLoggerAsleep);
  }
  link.ReadLoggerStatus();
  for (int m = 1; m <= st.currentBuffer && m <= kBufferCount; ++m) link.ReadBufferHeader(m);
  link.DrawBufferPanel();
  s.DrawMenuBar();
  s.ShowMessage("", 0);
  return DialogueEnd::Done;
}

void Measurement::ShowActivatedTimers() {
  Screen& s = screen_;
  const bool tapeOption = link_.options.optTapeAux() != 0;
  if (link_.status.loggingTimerMode != 0) s.ShowMessage("Programmable Logging Timer Activated", 1);
  if (timers_.recorder.tapeMode != 0 && tapeOption) s.ShowMessage("Tape Recording Timer Activated", 2);
  if (timers_.recorder.auxMode != 0 && tapeOption) s.ShowMessage("Auxiliary Power Timer Activated", 3);
}

}  // namespace kx410
