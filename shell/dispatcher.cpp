/*
 * Turns one waiting key into one action of the console. The Console constructor hands DispatchKey
 * to the runtime as its key polling; it combines the console's menu state with the page on screen,
 * looks the key up in the menu's table and passes the resulting action to Run. Run mostly forwards
 * to the subsystems, and the longer actions have methods of their own here. An action may leave by
 * an exception that Console::Run or Console::MainLoop catches, in which case the steps after it,
 * such as the banner, are skipped.
 */
#include "shell/dispatcher.h"

#include "common/numbers.h"
#include "shell/console.h"

namespace kx410 {

void Dispatcher::DispatchKey() {
  const std::string key = console_.runtime.ReadKey();
  // QuitProgram comes back only if the operator declines; a confirmed quit leaves through
  // ProgramEnd.
  if (KeyCode(key) == kKeyEsc) console_.QuitProgram();
  if (const std::optional<MenuKey> menuKey = MenuKeyOf(ExtendedCode(key))) {
    MenuState state = console_.Menu();
    // Console::Menu does not fill in the page, and the same key can mean different things on
    // different pages, so it is set before the lookup.
    state.page = console_.screen.MenuPage();
    Run(MenuKeyCell(state, *menuKey).action);
  }
}

void Dispatcher::ChangePage(int page) { console_.screen.ShowMenuPage(page); }

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new MenuAction that was forgotten here.
void Dispatcher::Run(MenuAction action) {
  Console& c = console_;
  switch (action) {
    case MenuAction::None: break;
    case MenuAction::ShowMainPage: ChangePage(0); break;
    case MenuAction::ShowMorePage: ChangePage(1); break;
    case MenuAction::ShowTapePage: ChangePage(2); break;
    case MenuAction::ShowServicePage: ChangePage(3); break;

    case MenuAction::ToggleLink: c.ToggleLink(); break;
    case MenuAction::StartLogging:
      c.measurement.StartLogging();
      // The menu bar depends on the logging state, which the call before may have changed, so it
      // is drawn afterwards.
      c.screen.DrawMenuBar();
      break;
    case MenuAction::StopLogging:
      c.measurement.StopLogging();
      c.screen.DrawMenuBar();
      break;
    case MenuAction::RedrawMenuBar: c.screen.DrawMenuBar(); break;
    case MenuAction::DisplayRefresh: DisplayRefresh(); break;
    case MenuAction::AnalogOutputs: c.measurement.ShowAnalogOutputs(); break;
    case MenuAction::PlotFile: c.plot.PlotFile(); break;
    case MenuAction::ToggleWeighting: ToggleWeighting(); break;
    case MenuAction::TapeTimerStatus: c.timers.ShowTimerStatus(TimerTarget::Tape); break;
    case MenuAction::AuxTimerStatus: c.timers.ShowTimerStatus(TimerTarget::Aux); break;
    case MenuAction::LoggingTimerStatusThenInitialise:
      c.timers.ShowTimerStatus(TimerTarget::Logging);
      InitialisationPrompt();
      break;
    case MenuAction::Initialise: InitialisationPrompt(); break;

    case MenuAction::SaveBuffer: c.retrieval.SaveBuffer(); break;
    // The argument picks the dialog: 1 is the data path, 2 the communication settings, 3 the
    // colours and 4 the logger speed.
    case MenuAction::ColourScheme: c.setup.SetupDialog(3); break;
    case MenuAction::DataPath: c.setup.SetupDialog(1); break;
    case MenuAction::ClearNewestBuffer:
      c.measurement.ClearNewestBuffer();
      c.screen.ShowBanner();
      break;
    case MenuAction::SetLoggerClock:
      c.SetLoggerClock();
      c.screen.ShowBanner();
      break;
    case MenuAction::CalibrateLogger:
      c.measurement.CalibrateLogger();
      c.screen.ShowBanner();
      break;
    case MenuAction::CommsSettings:
      c.setup.SetupDialog(2);
      c.screen.ShowBanner();
      break;
    case MenuAction::LoggerSpeed:
      c.setup.SetupDialog(4);
      c.screen.ShowBanner();
      break;
    case MenuAction::Banner: c.screen.ShowBanner(); break;

    case MenuAction::TapePowerOn: c.service.TapePowerOn(); break;
    case MenuAction::TapePowerOff: c.service.TapePowerOff(); break;
    case MenuAction::AuxPowerOn: c.service.AuxPowerOn(); break;
    case MenuAction::AuxPowerOff: c.service.AuxPowerOff(); break;
    case MenuAction::RecorderSetup:
      c.timers.ExchangeRecorderStatus();
      // What was accepted before an ESC has gone to the logger; there is
      // nothing further to abandon.
      c.timers.SetRecorderParameters(RecorderEntry::FromVoltage);
      break;
    case MenuAction::RecorderVariables: c.timers.ShowRecorderVariables(); break;
    case MenuAction::TapeGainOrSignal: c.service.TapeGainOrSignal(); break;

    case MenuAction::CalibrationOn: c.service.CalibrationOn(); break;
    case MenuAction::CalibrationOff: c.service.CalibrationOff(); break;
    case MenuAction::ArmDecay: c.service.ArmDecay(); break;
    case MenuAction::TogglePeakHold: c.service.TogglePeakHold(); break;
    case MenuAction::ManualStatistics: c.service.ManualStatistics(); break;
  }
}

void Dispatcher::DisplayRefresh() {
  Console& c = console_;
  c.screen.DrawScreenFrame();
  c.link.Refresh();
  // Tested after the refresh, so that the choice between estimate and banner rests on the state
  // the link holds then.
  if (c.link.Status().loggingState == kLoggingStateLogging) c.link.ShowEnduranceEstimate();
  else c.screen.ShowBanner();
}

void Dispatcher::ToggleWeighting() {
  Console& c = console_;
  // Anything other than 'A' becomes 'A', so an unexpected value also ends up at a known one. The
  // status is then written and read back before the banner is shown.
  c.link.SetWeighting(c.link.Status().frequencyWeighting == 'A' ? 'C' : 'A');
  c.link.WriteLoggerStatus();
  c.link.ReadLoggerStatus();
  c.screen.ShowBanner();
}

void Dispatcher::InitialisationPrompt() {
  Console& c = console_;
  Screen& s = c.screen;
  // The modem path needs a number to be dialled first, so the port is not opened from here.
  // commPath is five characters wide and MODEM fills it, so no trimming is needed before
  // comparing.
  if (!c.link.Linked() && UpperCase(c.settings.commPath) == "MODEM") {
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
  // Noted before OpenAsLinked, because afterwards a link opened here could not be told from one
  // the operator had already made. A link that existed before is left open at the end.
  const bool openedHere = !c.link.Linked();
  if (openedHere) c.link.OpenAsLinked();
  c.measurement.InitialiseLogger();
  // Aborted after the port was opened only for the initialisation: no
  // logger was ever linked, so the console must not go on as if one were.
  if (openedHere) c.link.CloseIfStillLinked();
}

}  // namespace kx410
