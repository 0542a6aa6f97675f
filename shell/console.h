#pragma once
// The console program: one object graph per run. Console owns the shell's
// state, the run-time services and every subsystem, builds each subsystem
// from the few parts it uses and wires the shell's own pieces (the key
// dispatcher, the clock display, the failure handler, the live level of the
// prompts, the menu bar's state) into the seams below it.

#include <string>

#include "link/link.h"
#include "measurement/measurement.h"
#include "platform/platform.h"
#include "plot/plot.h"
#include "present/screen_presenter.h"
#include "retrieval/retrieval.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "settings/access.h"
#include "settings/definitions.h"
#include "shell/dispatcher.h"
#include "shell/failure_handler.h"
#include "shell/service.h"
#include "shell/setup.h"
#include "timers/timers.h"

namespace kx410 {

class Console {
 public:
  explicit Console(Platform& platform);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Start-up, then the main loop until the operator quits. Returns the exit
  // status: 0 after a confirmed quit, non-zero when the definitions file
  // cannot be used or a failure ends the program.
  int Run();

  // The logger clock of the status line moved on by a second and shown, while
  // linked; wired into the runtime as its clock tick.
  void ClockTick();
  // Saves the screen as a PNG in the data folder and says so in the
  // message window (or why it could not).
  void SaveScreenshot();
  // Asks "Quit Program (Y/N)?"; returns if the operator declines, throws
  // ProgramEnd otherwise.
  void QuitProgram();
  // The Link key: links, or unlinks when linked; on the modem path the
  // telephone number is asked for once the modem is set up.
  void ToggleLink();
  // The Time key: the time and date prompts (ENTER keeps either, ESC leaves
  // without sending), then the logger clock set to what they give.
  void SetLoggerClock();

  // Whether the operator's service code unlocks the service functions.
  bool ServiceCodeMatches() const { return access.Service(settings.serviceCode); }
  // What the menu bar shows, from the link's records and the codes.
  MenuState Menu() const;

  // ---- state and subsystems --------------------------------------------
  Platform& platform;
  Framebuffer& display;
  Settings settings;
  AccessCodes access;
  Runtime runtime;
  Screen screen;
  Prompter prompter;
  ScreenPresenter presenter;
  Link link;
  Timers timers;
  Measurement measurement;
  Retrieval retrieval;
  Plot plot;
  FailureHandler failures;
  Dispatcher dispatcher;
  Setup setup;
  Service service;

 private:
  void StartUp(bool firstLaunch);
  void MainLoop();
};

}  // namespace kx410
