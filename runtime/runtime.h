#pragma once
// The run-time services every subsystem waits and fails through: pauses on
// the stepped PC clock, the idle step of waiting loops, key reading, the
// once-per-second clock tick and the hand-off of failures. Built from the
// platform; what happens on a key poll, a tick or a failure is installed by
// the program that owns the object graph (the console wires in its
// dispatcher, its clock display and its failure handler; a program without
// a screen installs its own), so nothing here knows the shell.

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "common/failure.h"
#include "platform/platform.h"
#include "runtime/tick.h"

namespace kx410 {

// What the failure handler chose when it returns instead of unwinding.
enum class FailureOutcome { Continue, Retry };

// What an operation run through the failure handling gave: its value, or
// the code of the failure the handling chose to go on from.
template <class T>
struct Attempted {
  std::optional<T> value;  // nullopt: the operation failed
  int failure = 0;         // its code; 0 when it gave its value
};

class Runtime {
 public:
  using FailureHandling = std::function<FailureOutcome(const PlatformError&)>;

  explicit Runtime(Platform& platform) : platform_(platform) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform& platform() { return platform_; }
  double TimeOfDay() { return platform_.clock().TimeOfDay(); }

  // ---- what the owner wires in --------------------------------------------
  // Run by every pass of a Delay that polls keys.
  void SetKeyPolling(std::function<void()> poll) { pollKeys_ = std::move(poll); }
  // Run when the clock tick is delivered.
  void SetClockTick(std::function<void()> tick) { clockTick_ = std::move(tick); }
  // Run at the end of every idle step (the console saves a screenshot there).
  void SetIdleWork(std::function<void()> work) { idleWork_ = std::move(work); }
  // Decides what a failure means. Without one, a failure is not handled:
  // Guarded rethrows it.
  void SetFailureHandling(FailureHandling handling) { failureHandling_ = std::move(handling); }

  // ---- waiting ---------------------------------------------------------------
  // Waits `milliseconds` on the stepped PC clock; with `pollKeys` the key
  // polling runs at least once and on every pass.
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
  std::string ReadKey() { return platform_.keyboard().ReadKey(); }

  // ---- the clock tick --------------------------------------------------------
  TickDelivery tick;
  // Switches delivery on and counts seconds from now.
  void StartTicks();
  // Switches delivery on again; a tick that fell due meanwhile runs now.
  void ResumeTick() {
    if (tick.SwitchOn()) DeliverTick();
  }
  void DeliverTick() {
    if (clockTick_) clockTick_();
  }

  // ---- failures --------------------------------------------------------------
  // Runs a platform operation; a PlatformError goes to the failure handling,
  // which continues (the operation is skipped and a default value returned),
  // retries it, or unwinds.
  template <class Op>
  auto Guarded(Op&& op) -> decltype(op()) {
    using Result = decltype(op());
    if constexpr (std::is_void_v<Result>) {
      for (;;) {
        try {
          return op();
        } catch (const PlatformError& e) {
          if (HandOff(e) == FailureOutcome::Retry) continue;
          ++passedOver_;
          return;
        }
      }
    } else {
      Attempted<Result> attempted = Attempt(op);
      if (attempted.value) return std::move(*attempted.value);
      return Result{};
    }
  }
  // The same, telling a failure that was gone on from by its code instead
  // of a default value.
  template <class Op>
  auto Attempt(Op&& op) -> Attempted<decltype(op())> {
    for (;;) {
      try {
        return {op(), 0};
      } catch (const PlatformError& e) {
        if (HandOff(e) == FailureOutcome::Retry) continue;
        ++passedOver_;
        return {std::nullopt, e.code()};
      }
    }
  }
  // Raises one of the program's own failures (77, 78), with a detail for
  // the error stream. Should the handling return, the action is abandoned
  // all the same (RestartUnwind).
  [[noreturn]] void Raise(int code, const std::string& detail = {});
  // Gives a failure to the handling; rethrows it when there is none.
  FailureOutcome HandOff(const PlatformError& error);
  // How many failures Guarded has gone on from so far: an exchange that
  // compares the count before and after knows its bytes were not all read
  // (a receive overflow is passed over and its bytes are gone).
  int PassedOver() const { return passedOver_; }

 private:
  void CheckTick();

  Platform& platform_;
  std::function<void()> pollKeys_;
  std::function<void()> clockTick_;
  std::function<void()> idleWork_;
  FailureHandling failureHandling_;
  ClockSteps lastTickSecond_ = -1;  // of the monotonic step count
  int passedOver_ = 0;
};

}  // namespace kx410
