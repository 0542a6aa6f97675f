// The recorder's trigger and parameters: what starts a level-triggered or
// mark-space recording, the recorder type, voltage, gain or tape signal,
// tape length and record duration; then the status send and the B&K 2155
// entry of the settings block.

#include <algorithm>
#include <array>

#include "common/numbers.h"
#include "link/link.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/codec.h"

namespace kx410 {

// ---- trigger -------------------------------------------------------------------

void Timers::SetRecordingTrigger() {
  Screen& s = screen_;
  int16_t& cancel = prompter_.cancelFlag;
  if (recorder.tapeMode == 7) {
    for (;;) {
      s.ShowMessage("", 0);
      s.ShowMessage("Set the Duration of the ", 0);
      s.ShowMessage("Space Between Recordings  (" + NumberText(recorder.spaceLength) + " Minutes)", 1);
      std::string answer;
      prompter_.EditField(answer, 5);
      if (cancel == 1 || answer.empty()) return;
      const double v = ReadNumber(answer);
      if (v >= 0 && v <= 32000) {
        recorder.spaceLength = static_cast<int16_t>(RoundHalfEven(v));
        return;
      }
    }
  }
  for (;;) {
    s.ShowMessage("", 0);
    s.ShowMessage("Set the Trigger SPL for Recording (" + TriggerLevelText(recorder.triggerLevel) + " dB)",
                  2);
    std::string answer;
    prompter_.EditField(answer, 3);
    if (cancel == 1) return;
    if (answer.empty()) break;
    const float v = Single(ReadNumber(answer));
    if (v >= 0 && v <= 120) {
      recorder.triggerLevel = static_cast<int16_t>(RoundHalfEven(v * 2.0f));
      break;
    }
  }
  for (;;) {
    s.ShowMessage("", 0);
    s.ShowMessage("Set the Trigger Exceedance Duration", 1);
    s.ShowMessage("Before Recording Starts (" +
                      NumberText(Single(static_cast<float>(recorder.triggerLength) / 10.0f)) +
                      " seconds)",
                  2);
    std::string answer;
    prompter_.EditField(answer, 5);
    if (cancel == 1 || answer.empty()) return;
    const float v = Single(ReadNumber(answer));
    if (v >= 0 && v <= 2000) {
      recorder.triggerLength = static_cast<int16_t>(RoundHalfEven(v * 10.0f));
      return;
    }
  }
}

// ---- parameters ------------------------------------------------------------------

void Timers::SetRecorderParameters(RecorderEntry entry) {
  Screen& s = screen_;
  const LoggerOptions& options = link_.options;
  RecorderDialogue d{entry == RecorderEntry::FromType ? RecorderStep::Dat : RecorderStep::Voltage, 0,
                     recorder};
  while (d.step != RecorderStep::Done) {
    std::optional<std::string> answer;  // none: ESC, or a step that asks nothing
    const std::optional<RecorderPrompt> prompt = RecorderStepPrompt(d, options);
    if (prompt) {
      s.ShowMessage("", 0);
      for (const MessageLine& l : prompt->lines) s.ShowMessage(l.text, l.slot);
      std::string typed;
      prompter_.EditField(typed, prompt->length);
      if (prompter_.cancelFlag == 0) answer = typed;
    }
    const RecorderStepOutcome out = RecorderStepAfter(d, answer, options);
    if (!out.refusal.empty()) {
      s.ShowMessage("", 0);
      for (const MessageLine& l : out.refusal) s.ShowMessage(l.text, l.slot);
      runtime_.Delay(1500, false);
    }
    d = out.next;
    recorder = d.recorder;
  }

  // What was accepted goes to the logger, also after ESC.
  ExchangeRecorderStatus(Transfer::Send);
  runtime_.Delay(1000, false);
  UpdateMeterSettings();
  s.ShowBanner();
}

void Timers::UpdateMeterSettings() {
  Screen& s = screen_;
  Link& link = link_;
  // The block also holds the analog channels, re-cycling and the short-term
  // Leq interval: it is read first and written back with only the meter
  // bytes changed, so nothing else the logger keeps there is lost. This
  // holds for a logger without the B&K option too: sixteen zero bytes would
  // switch off its analog outputs, its memory re-cycling and its short-term
  // Leq recording each time the recorder is set up.
  s.ShowMessage("", 0);
  s.ShowMessage("Please Wait ..", 2);
  SettingsBlock block = link.ReadSettingsBlock({.drainFirst = true, .pauseAfterCommandMs = 25});

  block.bk2155Connected = 0;
  if (link_.options.optBk2155() != 0) {
    // An ESC given earlier in the dialog must not stand for one given to
    // these two questions; it is kept for the caller all the same.
    int16_t& cancel = prompter_.cancelFlag;
    const int16_t earlier = cancel;
    cancel = 0;
    s.ShowMessage("", 0);
    s.ShowMessage("Do you wish to connect a B&K 2155?", 1);
    s.ShowMessage("(Y)es or (N)o", 3);
    std::string answer;
    prompter_.EditField(answer, 1);
    if (UpperCase(answer) == "Y" && cancel == 0) {
      std::optional<int> code;
      while (!code) {
        s.ShowMessage("", 0);
        s.ShowMessage("Enter the B&K 2155 Meter Range", 1);
        std::string range;
        prompter_.EditField(range, 3);
        if (cancel == 1) return;  // nothing goes with "i"
        // A range below 34.8 dB gives a code that cannot travel: asked again.
        code = MeterRangeCode(ReadNumber(range));
      }
      block.bk2155Connected = 1;
      block.meterRangeHigh = static_cast<int16_t>(*code / 256);
      block.meterRangeLow = static_cast<int16_t>(*code - 256 * block.meterRangeHigh);
    }
    if (earlier == 1) cancel = 1;
  }

  s.ShowMessage("", 0);
  s.ShowMessage("Initialising Logger ASI Status ..", 2);
  link.WriteSettingsBlock(block, 25, 1);
}

}  // namespace kx410
