/*
 * Switches tape and auxiliary power, sets the recorder's gain or signal and runs the calibration,
 * decay, peak-hold and manual sampling actions. Each method works through the shared console: it
 * sends commands over the link, shows a confirmation or prompt and, in many cases, ends by
 * restoring the banner. The class keeps no state beyond that console reference. Commands that take
 * a value send the command first and the value as a separate byte after it.
 */
#include "shell/service.h"

#include "common/numbers.h"
#include "shell/console.h"
#include "timers/codec.h"

namespace kx410 {

// ---- tape and auxiliary power ------------------------------------------

void Service::TapePowerOn() {
  Console& c = console_;
  Screen& s = c.screen;
  // The fetch must come first, because the voltage shown below is read from the recorder status it
  // brings in.
  c.timers.ExchangeRecorderStatus(Transfer::Fetch);
  s.ShowMessage("", 0);
  const int v = c.timers.recorder.recorderVoltage;
  s.ShowMessage("Tape Voltage is Currently " + VoltageText(v) + " Volts", 1);
  s.ShowMessage("<ENTER> to Continue or <ESC> to Abort", 4);
  const FieldEntry answer = c.prompter.EditField(1);
  // Only a bare Enter switches the power on; a typed character counts as a refusal, just as Esc
  // does.
  if (!answer.cancelled && answer.text.empty()) {
    c.link.SendCommand(LoggerCommand::TapePowerOn);
    s.ShowMessage("", 0);
    s.ShowMessage("Tape Power is ON", 2);
    c.runtime.Delay(500, false);
  }
  s.ShowBanner();
}

void Service::PowerCommand(LoggerCommand command, const char* message) {
  console_.link.SendCommand(command);
  console_.screen.ShowMessage("", 0);
  console_.screen.ShowMessage(message, 2);
  console_.runtime.Delay(500, false);
  console_.screen.ShowBanner();
}

void Service::TapePowerOff() { PowerCommand(LoggerCommand::TapePowerOff, "Tape Power is OFF"); }
void Service::AuxPowerOn() { PowerCommand(LoggerCommand::AuxPowerOn, "Auxiliary Power is ON"); }
void Service::AuxPowerOff() { PowerCommand(LoggerCommand::AuxPowerOff, "Auxiliary Power is OFF"); }

void Service::TapeGainOrSignal() {
  Console& c = console_;
  Screen& s = c.screen;
  c.timers.ExchangeRecorderStatus(Transfer::Fetch);
  s.ShowMessage("", 0);
  // A type 3 recorder uses the same tapeGain field for a signal choice, so this flag selects both
  // the text shown and the way the answer is read.
  const bool signal = c.link.Options().recorderType() == 3;
  const int current = c.timers.recorder.tapeGain;
  for (;;) {
    // -1 means no valid choice yet: a wrong entry sends nothing and asks again, while Esc leaves
    // the loop with nothing sent.
    int code = -1;
    FieldEntry answer;
    s.ShowMessage("", 0);
    if (!signal) {
      s.ShowMessage("Tape Gain is Currently " + GainText(current), 0);
      s.ShowMessage("Enter the Required Gain in dB (x10)", 1);
      s.ShowMessage("(-20, -10 .. +40) or <ESC> to Abort", 2);
      answer = c.prompter.EditField(3);
      // A GainCode of 0 is taken as not a gain, so this branch cannot send 0, whereas the signal
      // branch can.
      if (!answer.cancelled && GainCode(answer.text) != 0) code = GainCode(answer.text);
    } else {
      s.ShowMessage("Current 1V Tape Signal = " + SignalText(current), 0);
      s.ShowMessage("Select Tape New Signal .. Choose 1-8", 1);
      s.ShowMessage("1: 60dBC 2: 60dBA 3: 90dBC   4: 90dBA  ", 3);
      s.ShowMessage("5:120dBC 6:120dBA 7: 80dBLin 8:100dBLin", 4);
      answer = c.prompter.EditField(1);
      const std::string& a = answer.text;
      // The digits 1 to 8 become codes 0 to 7, so "6" (120dBA) is sent as 5.
      if (!answer.cancelled && a.size() == 1 && a[0] >= '1' && a[0] <= '8') code = a[0] - '1';
    }
    if (code >= 0) {
      c.link.SendCommand(LoggerCommand::TapeGain);
      c.link.SendByte(code);
    }
    if (code >= 0 || answer.cancelled) break;
  }
  s.ShowBanner();
}

// ---- service page --------------------------------------------------------

void Service::Calibration(int code) {
  console_.link.SendCommand(LoggerCommand::CalibrationMode);
  console_.runtime.Delay(50, false);
  console_.link.SendByte(code);
  console_.screen.ShowBanner();
}

void Service::CalibrationOn() { Calibration(1); }
void Service::CalibrationOff() { Calibration(2); }

void Service::ArmDecay() {
  Console& c = console_;
  c.link.ArmDecayMeasurement();
  c.screen.ShowMessage("", 0);
  c.screen.ShowMessage("Decay Time Measurement Facility", 0);
  // Levels count in tenths and the stop level lies 100 tenths lower: a live level of 853 gives a
  // start of 85.3 and a stop of 75.3.
  const float start = Single(c.link.LiveLevel()) / 10.0f;
  const float stop = (Single(c.link.LiveLevel()) - 100.0f) / 10.0f;
  c.screen.ShowMessage("Start Level = " + NumberText(start) + "  Stop Level = " + NumberText(stop), 2);
}

void Service::MarkMode(char marker) {
  // The tick stays suspended while the marker is printed, so a return added between these calls
  // would leave it stopped.
  console_.runtime.tick.Suspend();
  console_.screen.PrintAt(11, 35, std::string(1, marker), console_.screen.Colour(8));
  console_.runtime.ResumeTick();
}

void Service::TogglePeakHold() { MarkMode(console_.link.TogglePeakHold() ? 'p' : ' '); }

void Service::ManualStatistics() {
  Console& c = console_;
  Link& link = c.link;
  Screen& s = c.screen;
  const int k = link.Status().currentBuffer;
  BufferHeader header;
  if (k >= 1 && k <= kBufferCount) {
    header = link.Header(k);
    header.bufferTitle = "Manually Sampled Stats";
    header.bufferResponse = link.Status().timeResponse;
    header.bufferWeighting = link.Status().frequencyWeighting;
    header.bufferInterval = 15;
  }
  // The timer mode and interval are zeroed before WriteLoggerStatus, so that the status written is
  // already the one for manual sampling.
  link.SetLoggingTimerMode(0);
  c.timers.recorder.tapeMode = 0;
  c.timers.recorder.auxMode = 0;
  link.SetStatInterval(0);
  link.WriteLoggerStatus();
  link.WriteBufferHeader(k, header);  // only for a buffer 1..8
  c.runtime.Delay(500, false);
  link.Refresh();
  s.DrawMenuBar();

  link.SendCommand(LoggerCommand::ManualStatistics);
  MarkMode('m');
  // This counts the sample commands sent in this session; it is not read back from the logger.
  int samples = 0;
  s.ShowMessage("", 0);
  s.ShowMessage("Manually Sampled Stats Mode", 0);
  s.ShowMessage("Stored Samples: " + NumberText(samples), 2);
  s.ShowMessage("Use <Spacebar> to sample, F5 when done", 4);
  for (;;) {
    const std::string key = c.runtime.ReadKey();
    // Esc here calls for the whole program to quit; F5 is the key that ends only the sampling
    // mode.
    if (KeyCode(key) == kKeyEsc) c.QuitProgram();
    link.ReadLiveLevel();
    if (key == " ") {
      link.SendCommand(LoggerCommand::ManualSample);
      ++samples;
      s.ShowMessage("Stored Samples: " + NumberText(samples), 2);
    }
    c.runtime.Delay(100, false);
    // Tested last, so the pass that sees F5 still reads the level and waits once before leaving.
    if (ExtendedCode(key) == kKeyF5) break;
  }
  link.SendCommand(LoggerCommand::ManualStatisticsEnd);
  c.runtime.Delay(100, false);
  link.Refresh();
  s.ShowMessage("", 0);
  MarkMode(' ');
}

}  // namespace kx410
