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
// By StepsToPass a pause of 100 ms is 100 * 182 / 10000 + 1 = 2 clock steps, so 30 polls take 60
// steps, and 60 / 18.2 is about 3.3 s.
constexpr int kTimerCheckPauseMs = 100;

}  // namespace

void Measurement::StartLogging() {
  // Each pass copies the header afresh and repeats the buffer and memory checks; nothing typed
  // into the old header carries over.
  while (StartDialogue() == DialogueEnd::StartAgain) {
  }
  // Runs after an abandoned or refused start too, so it goes by the modes that are set and not by
  // whether logging began.
  ShowActivatedTimers();
}

// A pure table: it touches neither screen nor link, and StartDialogue carries out the message and
// the clearing it returns. An answer without an entry for its step falls out of the switch and
// repeats that step.
StartTransition NextStartStep(StartStep step, StartAnswer answer, bool settingsBlockOption) {
  using enum StartStep;
  const bool accept = answer == StartAnswer::Accept;
  const bool escape = answer == StartAnswer::Escape;
  const bool back = answer == StartAnswer::BackSpace;
  constexpr const char* kAborted = "*** Aborted ***";
  constexpr const char* kCancelled = "*** Cancelled ***";
  switch (step) {
    case Title:
      if (accept) return {Timers};
      if (escape) return {Done};
      break;
    case Timers:
      // The modes chosen so far do not survive an abandoned start.
      if (accept) return {settingsBlockOption ? SettingsBlock : Interval};
      if (escape) return {Done, nullptr, true};
      break;
    case SettingsBlock:
      if (accept) return {Interval};
      if (escape) return {Done, nullptr, true};
      break;
    case Interval:
      if (accept) return {IntervalCheck};
      if (escape) return {Done};
      if (answer == StartAnswer::Refuse) return {Interval};
      break;
    case IntervalCheck:
      if (accept) return {Summary};
      if (back) return {Interval};
      if (escape) return {Done, kAborted};
      break;
    case Summary:
      if (accept) return {Reference};
      if (back) return {StartAgain};
      if (escape) return {Done, kCancelled};
      break;
    case Reference:
    case Ready:
      // Both steps share their ESC path; only the accepted answer tells them apart, Reference
      // leading to Ready and Ready to Start.
      if (accept) return {step == Reference ? Ready : Start};
      if (escape) return {Done, kCancelled};
      break;
    // Start ends the dialogue whatever the answer, since the command has already gone out by then.
    case Start:
    case Done:
    case StartAgain: return {Done};
  }
  return {step};  // an answer the step does not take: the step again
}

// Runs one pass as a loop over steps: the switch does the work of a step and yields an answer,
// then NextStartStep picks the next step. The header is a local copy until SendStart, so leaving
// earlier writes no header to the logger.
Measurement::DialogueEnd Measurement::StartDialogue() {
  Screen& s = screen_;
  Link& link = link_;
  const LoggerStatus& st = link.Status();
  RecorderStatus& recorder = timers_.recorder;
  // The start command is the same one StopLogging sends, so a logger that is already logging must
  // not get this far.
  if (!link.Linked() || st.loggingState == kLoggingStateLogging) return DialogueEnd::Done;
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
  // With optExtendedMemory neither 1 nor 2 the divisor is 16: a pointer of 32736 gives 2046 and
  // passes, 32752 gives 2047 and is refused.
  if (MemoryIsFull(st.memoryPointer, link.Options().optExtendedMemory())) {
    s.ShowMessage("", 0);
    s.ShowMessage("Memory is Full !", 1);
    s.ShowMessage("Clear a Buffer and Try Again", 3);
    runtime_.Delay(1000, false);
    s.ShowMessage("", 0);
    return DialogueEnd::Done;
  }
  // The new measurement's header as the dialogue fills it; it goes to the
  // logger with the start.
  BufferHeader header = link.Header(k);
  const bool settingsBlockOption = link.Options().optStlHistory() != 0 || link.Options().optAnalogStats() != 0;
  // Whatever is neither ESC nor BackSpace counts as accepted, so ENTER and both cases of S need no
  // entry of their own. The list passed in must therefore hold only keys that mean yes besides
  // those two.
  const auto key = [&](std::initializer_list<int> codes) {
    const int code = prompter_.WaitForKey(codes, true);
    return code == kKeyEsc         ? StartAnswer::Escape
           : code == kKeyBackSpace ? StartAnswer::BackSpace
                                   : StartAnswer::Accept;
  };
  const auto ended = [](DialogueResult r) {
    return r == DialogueResult::Cancelled ? StartAnswer::Escape : StartAnswer::Accept;
  };

  // Lives outside the loop because the Interval step sets it and Summary uses it. Summary can only
  // be reached through an accepted interval, so the 0 never gets into the header.
  int interval = 0;
  StartStep step = StartStep::Title;
  for (;;) {
    // Preset on every round, so a step sets an answer only when something other than acceptance
    // can happen.
    StartAnswer answer = StartAnswer::Accept;
    switch (step) {
      case StartStep::Title: {
        s.ShowMessage("", 0);
        s.ShowMessage("Enter a Title for the Measurement", 1);
        const FieldEntry title = prompter_.EditField(static_cast<int>(kTitleLength));
        if (title.cancelled) {
          answer = StartAnswer::Escape;
          // Leaves the switch, not the loop: the transition below still has to handle the answer.
          break;
        }
        header.bufferTitle = title.text;
        break;
      }
      case StartStep::Timers: answer = ended(timers_.SelectTimerFunction()); break;
      case StartStep::SettingsBlock: answer = ended(SetUpShortTermLeq()); break;
      case StartStep::Interval: {
        s.ShowMessage("", 0);
        s.ShowMessage("Choose a Statistical Interval", 0);
        s.ShowMessage("1,2,3,4,5,6,10,15,20,30 or 60 Minutes", 1);
        s.ShowMessage("<ENTER> for Default : " + NumberText(st.statInterval) + " Minutes", 3);
        const FieldEntry text = prompter_.EditField(3);
        if (text.cancelled) {
          answer = StartAnswer::Escape;
          break;
        }
        // An empty entry takes the present interval, but that passes the same check: a stored 7
        // would be refused like a typed 7, and the question comes again.
        const int64_t v = text.text.empty() ? st.statInterval : RoundHalfEven(ReadNumber(text.text));
        if (!IsStatisticalInterval(static_cast<int>(v))) {
          answer = StartAnswer::Refuse;
          break;
        }
        interval = static_cast<int>(v);
        // Must be set before IntervalCheck: the endurance estimate there is given no interval and
        // can draw only on what the link holds.
        link.SetStatInterval(static_cast<int16_t>(interval));
        break;
      }
      case StartStep::IntervalCheck:
        link.ShowEnduranceEstimate();
        s.ShowMessage("<Enter> = OK  <BS> = Change Stats Interval", 4);
        answer = key({kKeyBackSpace, kKeyEnter, kKeyEsc});
        break;
      case StartStep::Summary:
        // The header takes its interval only here, after the operator has accepted the estimate;
        // going back from IntervalCheck leaves it untouched.
        header.bufferInterval = static_cast<int16_t>(interval);
        link.SetStatInterval(static_cast<int16_t>(interval));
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
        // "Title: " takes 7 of the 44 characters, which leaves 37 for the title and its closing
        // blank. Only the display is cut, not the header's title.
        s.ShowMessage(("Title: " + TrimRight(header.bufferTitle) + " ").substr(0, 44), 1);
        s.ShowMessage(" Statistical Interval = " + NumberDigits(header.bufferInterval) + " Minutes ", 2);
        s.ShowMessage("<Enter> = OK   <BS> = Change   <ESC> = Abort", 4);
        answer = key({kKeyBackSpace, kKeyEnter, kKeyEsc});
        break;
      case StartStep::Reference: {
        s.ShowMessage("", 0);
        s.ShowMessage("Microphone Pre-Measurement Reference", 0);
        const std::optional<int16_t> reference = MeasureReferenceLevel();
        // The 0 after ESC goes nowhere, because Escape ends the dialogue before SendStart.
        header.bufferPreRef = reference.value_or(0);
        answer = reference ? StartAnswer::Accept : StartAnswer::Escape;
        break;
      }
      case StartStep::Ready:
        s.ShowMessage("", 0);
        s.ShowMessage("Ready to Start Logging", 1);
        s.ShowMessage("<S> to Start    <ESC>  to  Abort", 3);
        // ENTER is not in the list, so the key that accepted the earlier steps cannot start the
        // logger by being pressed once too often.
        answer = key({'S', 's', kKeyEsc});
        break;
      case StartStep::Start: SendStart(k, header); break;
      case StartStep::Done:
      case StartStep::StartAgain: break;
    }
    const StartTransition t = NextStartStep(step, answer, settingsBlockOption);
    // Comes before the returns below, because the transitions that clear the modes also end the
    // dialogue; ShowActivatedTimers then finds no mode to announce.
    if (t.clearModes) {
      link.SetLoggingTimerMode(0);
      recorder.tapeMode = 0;
      recorder.auxMode = 0;
    }
    if (t.message) {
      s.ShowMessage("", 0);
      s.ShowMessage(t.message, 2);
    }
    if (t.next == StartStep::Done) return DialogueEnd::Done;
    if (t.next == StartStep::StartAgain) return DialogueEnd::StartAgain;
    step = t.next;
  }
}

void Measurement::SendStart(int k, BufferHeader header) {
  Screen& s = screen_;
  Link& link = link_;
  const LoggerStatus& st = link.Status();
  // A buffer used before (and cleared since) still holds the old
  // post-measurement reference in the host's copy; the new measurement has
  // none until it is stopped.
  header.bufferPostRef = 0;
  // The status has to go out before ReadLoggerStatus below, which would otherwise fetch what the
  // logger held before the dialogue. The header too must be in place before the start command.
  link.WriteLoggerStatus();
  link.WriteBufferHeader(k, header);
  link.ShowBufferPanel();
  link.ReadLoggerStatus();
  if (st.loggingTimerMode != 0) {
    timers_.ShowTimerStatus(TimerTarget::Logging);
    s.ShowMessage("Press <ENTER> to Continue", 4);
    prompter_.WaitAnyKey();
    link.AssumeLogging();
  }
  s.ShowMessage("", 0);
  s.ShowMessage("Logging Started", 2);
  link.SendCommand(LoggerCommand::StartStop);
  runtime_.Delay(2000, false);
  if (st.loggingTimerMode != 0) {
    // A logger whose timer start lies ahead goes to sleep until then and
    // answers nothing; one that is still awake answers the status request.
    s.ShowMessage("Checking Timers, Please Wait ...", 2);
    runtime_.Delay(2000, false);
    // Bytes left from earlier traffic would otherwise count as the answer to the status request
    // and make a sleeping logger seem awake.
    link.DrainInput();
    link.SendCommand(LoggerCommand::Status);
    // Both tests must fail to find an answer: three or more bytes waiting after the last poll
    // still prove the logger awake, even if the poll itself returned 0.
    if (link.PollForReply(3, kTimerCheckBudget, kTimerCheckPauseMs, Link::PollOrder::PauseFirst) == 0 &&
        link.PendingCount() <= 2)
      runtime_.Raise(kLoggerAsleep);
  }
  link.Refresh();
  s.DrawMenuBar();
  s.ShowMessage("", 0);
}

// Each timer has its own line, so that all three messages can stand together. The tape and
// auxiliary modes are announced only when the logger has that option.
void Measurement::ShowActivatedTimers() {
  Screen& s = screen_;
  const bool tapeOption = link_.Options().optTapeAux() != 0;
  if (link_.Status().loggingTimerMode != 0) s.ShowMessage("Programmable Logging Timer Activated", 1);
  if (timers_.recorder.tapeMode != 0 && tapeOption) s.ShowMessage("Tape Recording Timer Activated", 2);
  if (timers_.recorder.auxMode != 0 && tapeOption) s.ShowMessage("Auxiliary Power Timer Activated", 3);
}

}  // namespace kx410
