#include "shell/dispatcher.h"

#include "common/numbers.h"
#include "shell/console.h"

namespace kx410 {

void Dispatcher::DispatchKey() {
  const std::string key = console_.runtime.ReadKey();
  if (KeyCode(key) == kKeyEsc) console_.QuitProgram();
  if (const int code = ExtendedCode(key); code >= 0) {
    switch (console_.screen.menuPage) {
      case 0: Page0(code); break;
      case 1: Page1(code); break;
      case 2: Page2(code); break;
      case 3: Page3(code); break;
      default: break;
    }
  }
  console_.prompter.cancelFlag = 0;
}

void Dispatcher::ChangePage(int page) {
  console_.screen.menuPage = static_cast<int16_t>(page);
  console_.screen.DrawMenuBar();
}

void Dispatcher::Page0(int key) {
  Console& c = console_;
  const bool linked = c.link.linkState == 1;
  const bool standby = c.link.status.loggingState == 0;
  const bool logging = c.link.status.loggingState == kLoggingStateLogging;
  const bool tape = c.link.options.optTapeAux() != 0;
  const bool code = c.ServiceCodeMatches();
  switch (key) {
    case kKeyF1:
      c.link.ToggleLink();
      break;
    case kKeyF2:
      if (linked && standby) c.measurement.StartLogging();
      else if (linked && logging) c.measurement.StopLogging();
      c.screen.DrawMenuBar();
      break;
    case kKeyF3:
      DisplayRefresh();
      break;
    case kKeyF4:
      if (linked && tape) {
        if (standby) ChangePage(2);
        else if (c.link.options.optAnalogStats() == 1) c.measurement.ShowAnalogOutputs();
      }
      break;
    case kKeyF5:
      if (!linked) c.plot.PlotFile();
      else if (standby) ToggleWeighting();
      else if (logging && tape) c.timers.ShowTimerStatus(TimerTarget::Tape);
      break;
    case kKeyF6:
      if (code && linked && standby) ChangePage(3);
      else if (linked && logging && tape) c.timers.ShowTimerStatus(TimerTarget::Aux);
      break;
    case kKeyF7:
      if (linked && logging && tape) c.timers.ShowTimerStatus(TimerTarget::Logging);
      InitialisationPrompt();
      break;
    case kKeyF8:
      ChangePage(1);
      break;
    default:
      break;
  }
}

void Dispatcher::Page1(int key) {
  Console& c = console_;
  const bool linked = c.link.linkState == 1;
  const bool standby = c.link.status.loggingState == 0;
  const bool logging = c.link.status.loggingState == kLoggingStateLogging;
  const bool code = c.ServiceCodeMatches();
  switch (key) {
    case kKeyF1:
      if (linked) c.retrieval.SaveBuffer();
      break;
    case kKeyF2:
      if (linked && !logging) {
        c.measurement.ClearNewestBuffer();
        c.screen.ShowBanner();
      }
      break;
    case kKeyF3:
      c.setup.SetupDialog(3);
      break;
    case kKeyF4:
      c.setup.SetupDialog(1);
      break;
    case kKeyF5:
      if (linked && standby) {
        c.link.SetLoggerClock();
        c.screen.ShowBanner();
      }
      break;
    case kKeyF6:
      if (linked && standby) c.measurement.CalibrateLogger();
      c.screen.ShowBanner();
      break;
    case kKeyF7:
      if (!linked) c.setup.SetupDialog(2);
      else if (standby) c.setup.SetupDialog(4);
      c.screen.ShowBanner();
      break;
    case kKeyF8:
      ChangePage(0);
      break;
    case kKeyF12:
      if (code && linked && standby) ChangePage(3);
      break;
    default:
      break;
  }
}

void Dispatcher::Page2(int key) {
  Console& c = console_;
  switch (key) {
    case kKeyF1:
      c.service.TapePowerOn();
      break;
    case kKeyF2:
      c.service.TapePowerOff();
      break;
    case kKeyF3:
      c.service.AuxPowerOn();
      break;
    case kKeyF4:
      c.service.AuxPowerOff();
      break;
    case kKeyF5:
      c.timers.ExchangeRecorderStatus();
      c.timers.SetRecorderParameters(RecorderEntry::FromVoltage);
      break;
    case kKeyF6:
      if (c.ServiceCodeMatches()) c.timers.ShowRecorderVariables();
      break;
    case kKeyF7:  // also when its label is blank
      c.service.TapeGainOrSignal();
      break;
    case kKeyF8:
      ChangePage(0);
      break;
    default:
      break;
  }
}

void Dispatcher::Page3(int key) {
  Console& c = console_;
  const bool ready = c.link.linkState == 1 && c.link.status.loggingState == 0 &&
                     c.ServiceCodeMatches();
  switch (key) {
    case kKeyF1:
      c.service.CalibrationOn();
      break;
    case kKeyF2:
      c.service.CalibrationOff();
      break;
    case kKeyF3:
      if (ready) c.service.ArmDecay();
      break;
    case kKeyF4:
      if (ready) c.service.TogglePeakHold();
      break;
    case kKeyF5:
      c.service.ManualStatistics();
      break;
    case kKeyF8:
      ChangePage(0);
      break;
    default:
      break;
  }
}

void Dispatcher::DisplayRefresh() {
  Console& c = console_;
  c.screen.DrawScreenFrame();
  c.link.ReadLoggerStatus();
  for (int k = 1; k <= c.link.status.currentBuffer && k <= 8; ++k) c.link.ReadBufferHeader(k);
  c.link.DrawBufferPanel();
  if (c.link.status.loggingState == kLoggingStateLogging) c.link.ShowEnduranceEstimate();
  else c.screen.ShowBanner();
}

void Dispatcher::ToggleWeighting() {
  Console& c = console_;
  c.link.status.frequencyWeighting = c.link.status.frequencyWeighting == 'A' ? 'C' : 'A';
  c.link.WriteLoggerStatus();
  c.link.ReadLoggerStatus();
  c.screen.ShowBanner();
}

void Dispatcher::InitialisationPrompt() {
  Console& c = console_;
  Screen& s = c.screen;
  if (c.link.linkState == 0 && UpperCase(c.settings.commPath) == "MODEM") {
    s.ShowMessage("", 0);
    s.ShowMessage("Must Dial Logger before Initialising !", 1);
    s.ShowMessage("Hit any Key to Continue", 3);
    c.prompter.WaitAnyKey();
    s.ShowBanner();
    return;
  }
  s.ShowMessage("", 0);
  s.ShowMessage("Logger Initialisation", 0);
  s.ShowMessage("Are you sure you want to Initialise?", 2);
  s.ShowMessage("<Y> to Initialise  <ESC> to Continue", 4);
  if (c.prompter.WaitForKey({kKeyEsc, 'Y', 'y'}, false) == kKeyEsc) return;
  const bool openedHere = c.link.linkState == 0;
  if (openedHere) {
    c.link.OpenLoggerPort();
    c.link.linkState = 1;
  }
  c.measurement.InitialiseLogger();
  // Aborted after the port was opened only for the initialisation: no
  // logger was ever linked, so the console must not go on as if one were.
  if (openedHere && c.link.linkState == 1) {
    c.link.CloseLoggerPort();
    c.link.linkState = 0;
  }
}

}  // namespace kx410
