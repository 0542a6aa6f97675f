/*
 * Decides how the console goes on after a run-time failure. The runtime passes errors to Handle,
 * which tells the observer, checks that handling is installed and not already under way, and
 * leaves the choice to HandleCode. Some codes return Continue or Retry to the caller; others throw
 * MainLoopUnwind, which drops the current action, or RestartUnwind, which makes Console::Run go
 * through start-up again. Install and Remove mark the span in which failures are handled here
 * instead of ending the program.
 */
#include "shell/failure_handler.h"

#include "common/numbers.h"
#include "runtime/unwind.h"
#include "shell/console.h"

namespace kx410 {

namespace {

std::string ErrorSuffix(int code) { return "(Error " + NumberText(code) + ")"; }

// Marks the handler busy for its own duration, whichever way it is left.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  // Also runs when an unwind passes through. If the flag stayed set, the next failure after a
  // restart would cause another restart without its message being shown.
  ~RunningFlag() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

FailureHandler::Outcome FailureHandler::Handle(const PlatformError& error) {
  if (observer_) observer_(error);
  // The observer has already been called, so it also sees failures that are not handled here.
  if (!installed_) throw error;
  if (running_) {
    // A failure inside the handler (for example while unlinking after a
    // time-out) is not handled again: restart, which sets everything up anew.
    throw RestartUnwind{};
  }
  RunningFlag running(running_);
  return HandleCode(error.code());
}

void FailureHandler::CloseAll() {
  console_.screen.ShowMenuPage(0);
  console_.link.CloseLoggerPort();
  console_.retrieval.CloseDataFiles();
}

void FailureHandler::Restart() { throw RestartUnwind{}; }

void FailureHandler::Unlink() {
  // ToggleLink works both ways: without this test it would try to link a console that is not
  // linked.
  if (console_.link.Linked()) console_.link.ToggleLink();
}

void FailureHandler::Asleep() {
  Screen& screen = console_.screen;
  screen.ShowMessage("", 0);
  screen.ShowMessage("The Logging Timer has Shutdown ..", 0);
  screen.ShowMessage("Press Wakeup Button to Re-Activate System", 2);
  console_.runtime.Delay(5000, false);
  CloseAll();
  Restart();
}

void FailureHandler::General(int code) {
  Screen& screen = console_.screen;
  screen.ShowMessage("", 0);
  screen.ShowMessage("Error Number" + NumberText(code) + " Detected .. Please Wait", 2);
  console_.runtime.Delay(1000, false);
  Unlink();
  CloseAll();
  Restart();
}

FailureHandler::Outcome FailureHandler::HandleCode(int code) {
  Screen& screen = console_.screen;
  switch (code) {
    // On the modem path an overflow is passed over; on another path the link is marked as gone
    // before the port is closed. No break follows because Restart does not return, and the same
    // holds for Asleep and General below.
    case kOverflow:
      if (console_.settings.commPath == "MODEM") return Outcome::Continue;
      console_.link.MarkUnlinked();
      CloseAll();
      Restart();
    case kDeviceIoError: return Outcome::Continue;
    case kDeviceUnavailable:
      screen.ShowMessage("", 0);
      screen.ShowMessage("Device Unavailable " + ErrorSuffix(code), 2);
      screen.ShowMessage("Ensure correct Serial Port number is chosen.", 4);
      console_.runtime.Delay(1500, false);
      // General shows its own message for another second before it unlinks, closes everything and
      // restarts.
      General(code);
    case kDiskNotReady:
      screen.ShowMessage("", 0);
      screen.ShowMessage("Disk Not Ready " + ErrorSuffix(code), 1);
      screen.ShowMessage("Insert Disk & Press Any Key", 3);
      console_.prompter.WaitAnyKey();
      // The busy flag is cleared on return, so if the repeated attempt fails as well, the operator
      // is asked again.
      return Outcome::Retry;
    case kPathFileAccess:
      screen.ShowMessage("", 0);
      screen.ShowMessage("Path/File Access Error " + ErrorSuffix(code), 1);
      screen.ShowMessage("Check valid Default Path & disk write-protect status.", 3);
      screen.ShowMessage("Press any Key to Continue ", 4);
      console_.prompter.WaitAnyKey();
      screen.ShowMessage("", 0);
      // Caught inside Console::MainLoop, so only the action under way is lost: the logger port
      // stays as it is and the settings are not read again.
      throw MainLoopUnwind{};
    case kPathNotFound:
      screen.ShowMessage("", 0);
      screen.ShowMessage("The Default Path cannot be found " + ErrorSuffix(code), 1);
      screen.ShowMessage("Use (F8) F4 to set correct path", 2);
      screen.ShowMessage("(ensure last character in path is NOT '\\').", 3);
      screen.ShowMessage("Press any Key to Continue", 4);
      console_.prompter.WaitAnyKey();
      screen.ShowMessage("", 0);
      throw MainLoopUnwind{};
    case kLoggerNoAnswer:
      screen.ShowMessage("", 0);
      // Kept as the instrument shows it, though the logger is the one that
      // does not respond.
      screen.ShowMessage("Logger is Responding ..", 0);
      screen.ShowMessage("Check Baud Rate & press Wake-up Button", 2);
      console_.runtime.Delay(3000, false);
      Unlink();
      console_.link.MarkUnlinked();
      CloseAll();
      // The key read here is dropped, so that one pressed during the wait is not taken as a
      // command after the restart.
      console_.runtime.ReadKey();
      Restart();
    case kLoggerAsleep: Asleep();
    case kDeviceTimeout:
      // A non-zero timer mode means the silence is put down to the logging timer, so the operator
      // gets the wake-up advice instead of the cable and battery one.
      if (console_.link.Status().loggingTimerMode != 0) Asleep();
      screen.ShowMessage("", 0);
      screen.ShowMessage("Communications Failure " + ErrorSuffix(code), 1);
      screen.ShowMessage("Check battery voltage & cable connection.", 3);
      screen.ShowMessage("Press Wake-up button.", 4);
      console_.runtime.Delay(3000, false);
      CloseAll();
      Restart();
    default: General(code);
  }
}

}  // namespace kx410
