#include "shell/console.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/calendar.h"
#include "common/numbers.h"
#include "runtime/unwind.h"

namespace kx410 {

Console::Console(Platform& p)
    : platform(p),
      display(p.display()),
      runtime(p),
      screen(runtime, display, settings.colourTable),
      prompter(runtime, screen),
      presenter(screen),
      link(runtime, settings, presenter),
      timers(runtime, screen, prompter, link),
      measurement(runtime, screen, prompter, link, timers),
      retrieval(runtime, prompter, link, settings, access),
      plot(runtime, screen, prompter, settings),
      failures(*this),
      dispatcher(*this),
      setup(*this),
      service(*this) {
  runtime.SetKeyPolling([this] { dispatcher.DispatchKey(); });
  runtime.SetClockTick([this] { ClockTick(); });
  runtime.SetIdleWork([this] {
    if (platform.ScreenshotRequested()) SaveScreenshot();
  });
  runtime.SetFailureHandling([this](const PlatformError& e) { return failures.Handle(e); });
  prompter.SetLevelRefresh([this] { link.RefreshLiveLevel(); });
  screen.SetMenuSource([this] { return Menu(); });
}

MenuState Console::Menu() const {
  MenuState m;
  const int state = link.Status().loggingState;
  m.logging = state == 0                      ? MenuState::Logging::Standby
              : state == kLoggingStateLogging ? MenuState::Logging::Logging
                                              : MenuState::Logging::Other;
  m.linked = link.Linked();
  m.serviceCode = ServiceCodeMatches();
  m.tapeAux = link.Options().optTapeAux();
  m.analogStats = link.Options().optAnalogStats();
  return m;
}

int Console::Run() {
  bool firstLaunch = true;
  for (;;) {
    try {
      StartUp(firstLaunch);
      firstLaunch = false;
      MainLoop();
    } catch (const RestartUnwind&) {
      firstLaunch = false;
    } catch (const ProgramEnd& end) {
      return end.status;
    } catch (const EndRequested& end) {
      // Asked to end from outside: whatever was under way is dropped; the
      // data files and the port close as the console goes.
      return 128 + end.signal;
    } catch (const DefinitionsError& e) {
      platform.ReportFatal(std::string("Cannot start: ") + e.what());
      return 2;
    } catch (const PlatformError& e) {
      // Only failures the handler no longer covers get here: those after
      // a confirmed quit.
      platform.ReportFatal(std::string("Ended by a failure: ") + e.what());
      return 2;
    }
  }
}

void Console::StartUp(bool firstLaunch) {
  link.ResetForStartUp();
  screen.ResetMenuPage();
  try {
    settings = ReadDefinitionsFile(platform.files());
    access = ReadAccessCodes(platform.files());
  } catch (const PlatformError& e) {
    // There are no built-in settings: without the file the console cannot
    // go on, at the first launch or at a restart.
    throw DefinitionsError(std::string(kDefinitionsFileName) + " cannot be read: " + e.what());
  }
  runtime.StartTicks();
  if (firstLaunch) failures.Install();
  screen.DrawScreenFrame();
  screen.ShowMessage("TVN Environmental Loggers", 0);
  screen.ShowMessage("Quiet Facts .. Clear Choices ......", 2);
  screen.ShowMessage("(Press F1 to Link)", 4);
}

void Console::MainLoop() {
  for (;;) {
    try {
      for (;;) {
        link.ReadLiveLevel();
        runtime.Delay(5, true);
      }
    } catch (const MainLoopUnwind&) {
    }
  }
}

void Console::SaveScreenshot() {
  std::string text;
  try {
    const std::string path = platform.SaveScreenshot(TrimRight(settings.dataPath));
    text = "Screen saved as " + std::filesystem::path(path).filename().string();
    platform.Notice("Screen saved as " + path);
  } catch (const PlatformError& e) {
    // A screenshot is no action of its own: its failure is reported here
    // and nothing the operator is doing is interrupted.
    text = "Screen not saved (Error" + NumberText(e.code()) + ")";
    platform.Notice(text + ": " + e.what());
  }
  screen.ShowMessage(text, 4);
}

void Console::ClockTick() {
  if (!link.Linked()) return;
  const int row = display.CursorRow(), column = display.CursorColumn();
  link.TickLoggerClock();
  const LoggerClock& t = link.Clock();
  const auto cut = [](const std::string& s, size_t n) { return s.substr(0, n); };
  display.SetTextColour(settings.colourTable[8]);
  display.SetCursor(24, 47);
  display.Print(cut(TwoDigits(t.hour), 2) + ":" + cut(TwoDigits(t.minute), 2) + ":" + cut(TwoDigits(t.second), 2));
  // "Www dd/mm/yyyy" at its widest: the field is blanked first, so a date
  // that got shorter (28/2 to 1/3) keeps no digit of the one before.
  display.SetCursor(24, 64);
  display.Print(std::string(14, ' '));
  display.SetCursor(24, 64);
  display.Print(WeekdayNames()[t.weekday].substr(0, 3) + " " + cut(std::to_string(t.day), 2) + "/" +
                cut(std::to_string(t.month), 2) + "/" + cut(std::to_string(t.year), 4));
  display.SetCursor(row, column);
}

void Console::QuitProgram() {
  screen.ShowMessage("", 0);
  screen.ShowMessage("Quit Program (Y/N)?", 2);
  // Closed again on every way out of the wait, a failure's unwind included.
  struct QuitQuestion {
    Platform& platform;
    explicit QuitQuestion(Platform& p) : platform(p) { platform.QuitQuestionOpen(true); }
    ~QuitQuestion() { platform.QuitQuestionOpen(false); }
  };
  const int k = [&] {
    const QuitQuestion open(platform);
    return prompter.WaitForKey({'N', 'Y'}, true, true);
  }();
  if (k == 'N') {
    screen.ShowMessage("", 0);
    screen.ShowMessage("Continuing..", 2);
    runtime.Delay(1000, true);
    screen.ShowMessage("", 0);
    return;
  }
  failures.Remove();
  if (UpperCase(settings.commPath) == "MODEM" && link.Linked()) {
    screen.ShowMessage("", 0);
    screen.ShowMessage("Disconnecting Telephone Line ..", 2);
    link.HangUpModem();
  }
  link.CloseLoggerPort();
  runtime.tick.SwitchOff();
  display.SetTextColour(0);
  display.Clear();
  throw ProgramEnd{0};
}

}  // namespace kx410
