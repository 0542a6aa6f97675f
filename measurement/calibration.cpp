// The system calibration: the logger trims its thermometer and its sound
// level measurement against the references sent with "Z".

#include <optional>

#include "common/bytes.h"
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

// Tells the logger to keep its present temperature calibration.
constexpr int16_t kRetainTemperature = -1;
constexpr int16_t kDefaultLevel = 940;  // 94.0 dB at 1 kHz
// The logger needs about 10 s to calibrate: 20 pauses of 500 ms.
constexpr int kCalibrationPauses = 20;

// A typed value as the 16-bit word the logger takes, or nullopt when it does
// not fit one: sent cut to 16 bits it would calibrate the logger to a value
// nobody typed.
std::optional<int16_t> WordValue(float value) {
  const int64_t r = RoundHalfEven(value);
  if (r < -32768 || r > 32767) return std::nullopt;
  return static_cast<int16_t>(r);
}

}  // namespace

void Measurement::CalibrateLogger() {
  Screen& s = screen_;
  Link& link = link_;
  if (!link_.Linked() || link.Status().loggingState == kLoggingStateLogging) return;
  const auto finish = [&] { s.ShowMessage("", 0); };

  int16_t temperature = kRetainTemperature;
  for (;;) {
    s.ShowMessage("", 0);
    s.ShowMessage("Temperature Calibration", 0);
    s.ShowMessage(
        "Enter the Ambient Temperature in \xF8"
        "C",
        2);
    s.ShowMessage("Press <ENTER> to Retain Current Calibration", 4);
    const FieldEntry text = prompter_.EditField(5);
    if (text.cancelled) return finish();
    if (text.text.empty()) break;
    if (const auto v = WordValue(Single(ReadNumber(text.text)) * 2.0f + 80.0f)) {
      temperature = *v;
      break;
    }
  }

  int16_t level = kDefaultLevel;
  std::string levelText = "94.0";
  for (;;) {
    s.ShowMessage("", 0);
    s.ShowMessage("SPL Calibration", 0);
    s.ShowMessage("Enter the 1kHz Excitation Level in dB ", 2);
    s.ShowMessage("Press <ENTER> to use 94dB @ 1kHz", 4);
    const FieldEntry text = prompter_.EditField(5);
    if (text.cancelled) return finish();
    if (text.text.empty()) break;
    if (const auto v = WordValue(Single(ReadNumber(text.text)) * 10.0f)) {
      level = *v;
      levelText = text.text;
      break;
    }
  }

  s.ShowMessage("", 0);
  s.ShowMessage("Apply a 1kHz @ " + levelText + " dB Calibration Tone", 2);
  const int shown = temperature == kRetainTemperature ? link.Status().temperatureCode : temperature;
  s.ShowMessage("Ambient Temperature is " + NumberText(Single((shown - 80) / 2.0f)) +
                    "\xF8"
                    "C",
                0);
  s.ShowMessage("<C> to Calibrate   <ESC> to Abort", 4);
  if (prompter_.WaitForKey({'C', 'c', kKeyEsc}, true) == kKeyEsc) {
    s.ShowMessage("", 0);
    s.ShowMessage("*** System Calibration Cancelled ***", 2);
    return finish();
  }
  link.SendCommand(LoggerCommand::Calibrate);
  runtime_.Delay(100, false);
  link.SendItems({ByteWriter().Word(level).Take()}, 100, true);
  link.SendItems({ByteWriter().Word(temperature).Take()}, 0, false);
  for (int i = 0; i < kCalibrationPauses; ++i) {
    s.ShowMessage("", 0);
    s.ShowMessage("Calibration in Progress", 1);
    s.ShowMessage("Please Wait ...", 3);
    runtime_.Delay(500, false);
  }
  s.ShowMessage("", 0);
  link.ReadLoggerStatus();
  finish();
}

}  // namespace kx410
