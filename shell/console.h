#pragma once
// The console program: one object graph per run. Console owns the shell's
// state and every subsystem; each subsystem holds a reference back to the
// Console to reach the others.

#include <functional>
#include <string>

#include "link/link.h"
#include "measurement/measurement.h"
#include "platform/platform.h"
#include "plot/plot.h"
#include "retrieval/retrieval.h"
#include "screen/screen.h"
#include "shell/access.h"
#include "shell/definitions.h"
#include "shell/dispatcher.h"
#include "shell/failure_handler.h"
#include "shell/service.h"
#include "shell/setup.h"
#include "shell/state.h"
#include "shell/tick.h"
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

  // ---- life cycle ------------------------------------------------------
  // Waits `milliseconds` on the stepped PC clock; with `pollKeys` the
  // dispatcher runs at least once and on every pass.
  void Delay(int milliseconds, bool pollKeys);
  // The same wait, ending early as soon as `ready` holds: an exchange
  // notices its reply the moment the bytes are waiting.
  void Delay(int milliseconds, bool pollKeys, const std::function<bool()>& ready);
  // One pass of a waiting loop: the platform's idle step and the clock tick.
  // It sleeps until a key or bytes from the logger arrive, or until the
  // clock reaches `wakeStep` (the next step without it), or the next clock
  // tick falls due.
  void Idle();
  void Idle(ClockSteps wakeStep);
  void ClockTick();
  // Saves the screen as a PNG in the data folder and says so in the
  // message window (or why it could not).
  void SaveScreenshot();
  // Asks "Quit Program (Y/N)?"; returns if the operator declines, throws
  // ProgramEnd otherwise.
  void QuitProgram();

  // Whether the operator's service code unlocks the service functions.
  bool ServiceCodeMatches() const { return access.Service(settings.serviceCode); }

  // ---- keyboard --------------------------------------------------------
  std::string ReadKey() { return platform.keyboard().ReadKey(); }
  // Reads keys until one with a non-zero code arrives (function keys do not
  // count); the live level is not refreshed meanwhile.
  void WaitAnyKey();

  // ---- failures --------------------------------------------------------
  // Runs a platform operation; a PlatformError goes to the failure handler,
  // which continues (the operation is skipped and a default value returned),
  // retries it, or unwinds.
  template <class Op>
  auto Guarded(Op&& op) -> decltype(op()) {
    for (;;) {
      try {
        return op();
      } catch (const PlatformError& e) {
        if (failures.Handle(e) == FailureHandler::Outcome::Retry) continue;
        if constexpr (!std::is_void_v<decltype(op())>) return decltype(op()){};
        else return;
      }
    }
  }
  // Abandons everything; start-up runs again from its first step, with the
  // failure handler still installed.
  [[noreturn]] void Restart();
  // Raises one of the console's own failures (77, 78).
  [[noreturn]] void Raise(int code);

  // ---- state and subsystems --------------------------------------------
  Platform& platform;
  Framebuffer& display;
  Settings settings;
  AccessCodes access;
  ShellState shell;
  TickDelivery tick;
  Screen screen;
  FailureHandler failures;
  Dispatcher dispatcher;
  Setup setup;
  Service service;
  Link link;
  Measurement measurement;
  Timers timers;
  Retrieval retrieval;
  Plot plot;

 private:
  void StartUp(bool firstLaunch);
  void MainLoop();
  void CheckTick();

  ClockSteps lastTickSecond_ = -1;  // of the monotonic step count
};

}  // namespace kx410
