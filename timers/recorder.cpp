// The recorder's trigger and parameters: what starts a level-triggered or
// mark-space recording, the recorder type, voltage, gain or tape signal,
// tape length and record duration; then the status send and the B&K 2155
// entry of the settings block.

#include <algorithm>
#include <array>

#include "common/numbers.h"
#include "shell/console.h"
#include "shell/service.h"
#include "timers/codec.h"

namespace kx410 {

namespace {

// Settings block bytes (numbered from 1) that belong to the B&K 2155.
constexpr size_t kMeterConnected = 12;
constexpr size_t kRangeLow = 13;
constexpr size_t kRangeHigh = 14;

}  // namespace

// ---- trigger -------------------------------------------------------------------

void Timers::SetRecordingTrigger() {
  Console& c = console_;
  Screen& s = c.screen;
  int16_t& cancel = c.shell.cancelFlag;
  if (recorder.tapeMode == 7) {
    for (;;) {
      s.ShowMessage("", 0);
      s.ShowMessage("Set the Duration of the ", 0);
      s.ShowMessage("Space Between Recordings  (" + NumberText(recorder.spaceLength) + " Minutes)", 1);
      std::string answer;
      s.EditField(answer, 5);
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
    s.EditField(answer, 3);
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
    s.EditField(answer, 5);
    if (cancel == 1 || answer.empty()) return;
    const float v = Single(ReadNumber(answer));
    if (v >= 0 && v <= 2000) {
      recorder.triggerLength = static_cast<int16_t>(RoundHalfEven(v * 10.0f));
      return;
    }
  }
}

// ---- parameters ------------------------------------------------------------------

void Timers::SetRecorderParameters(int entry) {
  Console& c = console_;
  Screen& s = c.screen;
  const LoggerOptions& options = c.link.options;
  const int16_t& cancel = c.shell.cancelFlag;
  enum class Step { Dat, Model, OperatingMode, VoltageFromModel, Voltage, Gain, TapeLength, Duration, Done };
  Step step = entry == 0 ? Step::Dat : Step::Voltage;
  char model = 0;
  // Clears the window, shows the lines and reads a field; false on ESC.
  const auto ask = [&](std::initializer_list<MessageLine> lines, int length, std::string& answer) {
    s.ShowMessage("", 0);
    for (const MessageLine& l : lines) s.ShowMessage(l.text, l.slot);
    answer.clear();
    s.EditField(answer, length);
    return cancel == 0;
  };
  std::string a;
  while (step != Step::Done) {
    switch (step) {
      case Step::Dat:
        if (!ask({{0, "Tape Recorder Type"}, {2, "Are you using DAT Recorder (y/n)"}}, 1, a)) {
          step = Step::Done;
        } else if (a.empty()) {
        } else if (UpperCase(a) == "Y") {
          step = Step::Model;
        } else {
          recorder.datType = 0;
          step = Step::VoltageFromModel;
        }
        break;
      case Step::Model:
        if (!ask({{0, "Select DAT Recorder Model"},
                  {2, "'3' for a TCD-D3, '7' for a TCD-D7,"},
                  {4, "'8' for a TCD-D8, '0' for TCD-D100"}},
                 1, a)) {
          step = Step::Done;
        } else if (a.empty()) {
          step = Step::Dat;
        } else if (a == "3") {
          model = '3';
          recorder.datType = 1;
          step = Step::VoltageFromModel;
        } else if (a == "7" || a == "8" || a == "0") {
          model = a[0];
          step = Step::OperatingMode;
        }
        break;
      case Step::OperatingMode:
        if (!ask({{0, "Select Operating Mode"}, {2, "Switch off between recordings? (y/n)"}}, 1, a)) {
          step = Step::Done;
        } else if (UpperCase(a) == "Y" || UpperCase(a) == "N") {
          recorder.datType = UpperCase(a) == "Y" ? 3 : 2;
          step = Step::VoltageFromModel;
        }
        break;
      case Step::VoltageFromModel:
        if (recorder.datType == 0) {
          step = Step::Voltage;
          break;
        }
        if (recorder.datType == 1) recorder.recorderVoltage = 3;
        else recorder.recorderVoltage = model == '0' ? 1 : 2;
        step = Step::Gain;
        break;
      case Step::Voltage:
        if (!ask({{0, "Tape Recorder Parameters"},
                  {2, "Select the Recorder Voltage (" + VoltageText(recorder.recorderVoltage) + " Volts)"},
                  {4, "Select 3, 4(.5), 6 or 9"}},
                 1, a)) {
          step = Step::Done;
        } else if (a.empty()) {
          step = Step::Gain;
        } else if (const auto p = std::string("3469").find(a); a.size() == 1 && p != std::string::npos) {
          recorder.recorderVoltage = static_cast<int16_t>(p);
          step = Step::Gain;
        }
        break;
      case Step::Gain:
        if (options.optTapeAux() == 1) {
          step = Step::TapeLength;
        } else if (options.recorderType() == 3) {
          if (!ask({{0, "Tape Recorder Parameters"},
                    {1, "Tape Signal: 1V = ..? (" + NumberText(recorder.tapeGain) + ")"},
                    {3, "1: 60dBC 2: 60dBA 3: 90dBC   4: 90dBA  "},
                    {4, "5:120dBC 6:120dBA 7: 80dBLin 8:100dBLin"}},
                   1, a)) {
            step = Step::Done;
          } else {
            // The choice less one; anything that is not one of the eight
            // choices, ENTER alone included, is the first reference.
            const int64_t code = RoundHalfEven(ReadNumber(a) - 1);
            recorder.tapeGain = static_cast<int16_t>(code >= 0 && code <= 7 ? code : 0);
            step = Step::TapeLength;
          }
        } else {
          if (!ask({{0, "Tape Recorder Parameters"},
                    {1, "Enter the Required Gain in dB (x10)"},
                    {2, "(-20, -10 .. +40) or <ESC> to Abort"}},
                   3, a)) {
            step = Step::Done;
          } else if (a.empty()) {
            step = Step::TapeLength;
          } else if (const int code = GainCode(a); code != 0) {
            recorder.tapeGain = static_cast<int16_t>(code);
            step = Step::TapeLength;
          }
        }
        break;
      case Step::TapeLength:
        if (!ask({{0, "Tape Recorder Parameters"},
                  {2, "Select the Tape Length (" + NumberText(recorder.tapeLength) + " Minutes)"}},
                 4, a)) {
          step = Step::Done;
        } else if (a.empty()) {
          step = Step::Duration;
        } else if (const double v = ReadNumber(a); v >= 0 && v <= 240) {
          recorder.tapeLength = static_cast<int16_t>(RoundHalfEven(v));
          step = Step::Duration;
        } else {
          s.ShowMessage("", 0);
          s.ShowMessage("Invalid Tape Length", 0);
          s.ShowMessage("Must be Between 0 and 240 Minutes", 2);
          c.Delay(1500, false);
        }
        break;
      case Step::Duration:
        if (!ask({{0, "Tape Recorder Parameters"},
                  {2, "Select the Record Duration (" + NumberText(recorder.recordDuration) + " Minutes)"}},
                 4, a)) {
          step = Step::Done;
        } else if (a.empty()) {
          step = Step::Done;
        } else if (const double v = ReadNumber(a); v >= 0 && v <= 120) {
          recorder.recordDuration = static_cast<int16_t>(RoundHalfEven(v));
          step = Step::Done;
        } else {
          s.ShowMessage("", 0);
          s.ShowMessage("Invalid Recording Length", 0);
          s.ShowMessage("Must be Between 0 and 120 Minutes", 2);
          c.Delay(1500, false);
        }
        break;
      case Step::Done: break;
    }
  }

  // What was accepted goes to the logger, also after ESC.
  ExchangeRecorderStatus(0);
  c.Delay(1000, false);
  UpdateMeterSettings();
  s.ShowBanner();
}

void Timers::UpdateMeterSettings() {
  Console& c = console_;
  Screen& s = c.screen;
  Link& link = c.link;
  // The block also holds the analog channels, re-cycling and the short-term
  // Leq interval: it is read first and written back with only the meter
  // bytes changed, so nothing else the logger keeps there is lost. This
  // holds for a logger without the B&K option too: sixteen zero bytes would
  // switch off its analog outputs, its memory re-cycling and its short-term
  // Leq recording each time the recorder is set up.
  s.ShowMessage("", 0);
  s.ShowMessage("Please Wait ..", 2);
  const std::vector<uint8_t> read = link.ReadSettingsBlock({.drainFirst = true, .pauseAfterCommandMs = 25});
  std::array<uint8_t, kSettingsSize + 1> block{};  // numbered 1..16
  std::copy_n(read.begin(), std::min(read.size(), kSettingsSize), block.begin() + 1);

  block[kMeterConnected] = 0;
  if (c.link.options.optBk2155() != 0) {
    // An ESC given earlier in the dialog must not stand for one given to
    // these two questions; it is kept for the caller all the same.
    int16_t& cancel = c.shell.cancelFlag;
    const int16_t earlier = cancel;
    cancel = 0;
    s.ShowMessage("", 0);
    s.ShowMessage("Do you wish to connect a B&K 2155?", 1);
    s.ShowMessage("(Y)es or (N)o", 3);
    std::string answer;
    s.EditField(answer, 1);
    if (UpperCase(answer) == "Y" && cancel == 0) {
      std::optional<int> code;
      while (!code) {
        s.ShowMessage("", 0);
        s.ShowMessage("Enter the B&K 2155 Meter Range", 1);
        std::string range;
        s.EditField(range, 3);
        if (cancel == 1) return;  // nothing goes with "i"
        // A range below 34.8 dB gives a code that cannot travel: asked again.
        code = MeterRangeCode(ReadNumber(range));
      }
      block[kMeterConnected] = 1;
      block[kRangeHigh] = static_cast<uint8_t>(*code / 256);
      block[kRangeLow] = static_cast<uint8_t>(*code - 256 * block[kRangeHigh]);
    }
    if (earlier == 1) cancel = 1;
  }

  s.ShowMessage("", 0);
  s.ShowMessage("Initialising Logger ASI Status ..", 2);
  link.SendText(std::string(1, static_cast<char>(TimerCommand::WriteSettingsBlock)));
  c.Delay(25, false);
  for (size_t k = 1; k <= kSettingsSize; ++k) {
    link.SendByte(block[k]);
    c.Delay(1, false);
  }
}

}  // namespace kx410
