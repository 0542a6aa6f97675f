#pragma once
// The one handler of run-time failures: it tells the operator what went
// wrong in the message window, cleans up and chooses how to go on.

#include <functional>

#include "common/failure.h"
#include "runtime/runtime.h"

namespace kx410 {

class Console;

class FailureHandler {
 public:
  using Outcome = FailureOutcome;

  explicit FailureHandler(Console& console) : console_(console) {}

  // Shows the failure and returns Continue or Retry, or throws
  // MainLoopUnwind or RestartUnwind. When the handler is not installed (at
  // the first start-up, after a confirmed quit) the error is rethrown and
  // ends the program. A failure while the handler runs ends in a restart.
  Outcome Handle(const PlatformError& error);

  // Sees every failure before it is handled (a traffic log records the
  // codes beside the bytes that led to them).
  using Observer = std::function<void(const PlatformError&)>;
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  void Install() { installed_ = true; }
  void Remove() { installed_ = false; }

 private:
  Outcome HandleCode(int code);
  void CloseAll();
  [[noreturn]] void Restart();
  [[noreturn]] void Asleep();
  [[noreturn]] void General(int code);
  void Unlink();

  Console& console_;
  bool installed_ = false;
  bool running_ = false;
  Observer observer_;
};

}  // namespace kx410
