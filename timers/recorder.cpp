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

DialogueResult Timers::SetRecordingTrigger() {
  Screen& s = screen_;
  if (recorder.tapeMode == 7) {
    for (;;) {
      s.ShowMessage("", 0);
      s.ShowMessage("Set the Duration of the ", 0);
      s.ShowMessage("Space Between Recordings  (" + NumberText(recorder.spaceLength) + " Minutes)", 1);
      const FieldEntry answer = prompter_.EditField(5);
      if (answer.cancelled) return DialogueResult::Cancelled;
      if (answer.text.empty()) return DialogueResult::Completed;
      const double v = ReadNumber(answer.text);
      if (v >= 0 && v <= 32000) {
        recorder.spaceLength = static_cast<int16_t>(RoundHalfEven(v));
        return DialogueResult::Completed;
      }
    }
  }
  for (;;) {
    s.ShowMessage("", 0);
    s.ShowMessage("Set the Trigger SPL for Recording (" + TriggerLevelText(recorder.triggerLevel) + " dB)", 2);
    const FieldEntry answer = prompter_.EditField(3);
    if (answer.cancelled) return DialogueResult::Cancelled;
    if (answer.text.empty()) break;
    const float v = Single(ReadNumber(answer.text));
    if (v >= 0 && v <= 120) {
      recorder.triggerLevel = static_cast<int16_t>(RoundHalfEven(v * 2.0f));
      break;
    }
  }
  for (;;) {
    s.ShowMessage("", 0);
    s.ShowMessage("Set the Trigger Exceedance Duration", 1);
    s.ShowMessage("Before Recording Starts (" +
                      NumberText(Single(static_cast<float>(recorder.triggerLength) / 10.0f)) + " seconds)",
                  2);
    const FieldEntry answer = prompter_.EditField(5);
    if (answer.cancelled) return DialogueResult::Cancelled;
    if (answer.text.empty()) return DialogueResult::Completed;
    const float v = Single(ReadNumber(answer.text));
    if (v >= 0 && v <= 2000) {
      recorder.triggerLength = static_cast<int16_t>(RoundHalfEven(v * 10.0f));
      return DialogueResult::Completed;
    }
  }
}

// ---- parameters ------------------------------------------------------------------

DialogueResult Timers::SetRecorderParameters(RecorderEntry entry) {
  Screen& s = screen_;
  const LoggerOptions& options = link_.Options();
  bool escaped = false;
  RecorderDialogue d{entry == RecorderEntry::FromType ? RecorderStep::Dat : RecorderStep::Voltage, 0, recorder};
  while (d.step != RecorderStep::Done) {
    std::optional<std::string> answer;  // none: ESC, or a step that asks nothing
    const std::optional<RecorderPrompt> prompt = RecorderStepPrompt(d, options);
    if (prompt) {
      s.ShowMessage("", 0);
      for (const MessageLine& l : prompt->lines) s.ShowMessage(l.text, l.slot);
      const FieldEntry typed = prompter_.EditField(prompt->length);
      escaped = escaped || typed.cancelled;
      answer = typed.Answer();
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
  const DialogueResult meter = UpdateMeterSettings();
  s.ShowBanner();
  return escaped || meter == DialogueResult::Cancelled ? DialogueResult::Cancelled : DialogueResult::Completed;
}

DialogueResult Timers::UpdateMeterSettings() {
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
  DialogueResult result = DialogueResult::Completed;
  if (link_.Options().optBk2155() != 0) {
    s.ShowMessage("", 0);
    s.ShowMessage("Do you wish to connect a B&K 2155?", 1);
    s.ShowMessage("(Y)es or (N)o", 3);
    // ESC counts as No: the block goes back without a meter.
    const FieldEntry answer = prompter_.EditField(1);
    if (answer.cancelled) result = DialogueResult::Cancelled;
    else if (UpperCase(answer.text) == "Y") {
      std::optional<int> code;
      while (!code) {
        s.ShowMessage("", 0);
        s.ShowMessage("Enter the B&K 2155 Meter Range", 1);
        const FieldEntry range = prompter_.EditField(3);
        if (range.cancelled) return DialogueResult::Cancelled;  // nothing goes with "i"
        // A range below 34.8 dB gives a code that cannot travel: asked again.
        code = MeterRangeCode(ReadNumber(range.text));
      }
      block.bk2155Connected = 1;
      block.meterRangeHigh = static_cast<int16_t>(*code / 256);
      block.meterRangeLow = static_cast<int16_t>(*code - 256 * block.meterRangeHigh);
    }
  }

  s.ShowMessage("", 0);
  s.ShowMessage("Initialising Logger ASI Status ..", 2);
  link.WriteSettingsBlock(block, 25, 1);
  return result;
}

}  // namespace kx410
