#include "runtime/runtime.h"

#include <algorithm>

#include "runtime/unwind.h"

namespace kx410 {

void Runtime::Delay(int milliseconds, bool pollKeys) { Delay(milliseconds, pollKeys, nullptr); }

void Runtime::Delay(int milliseconds, bool pollKeys, const std::function<bool()>& ready) {
  // The pause counts steps of the monotonic clock, so a change of the local
  // time (summer time, the clock set by hand) neither stretches nor cuts
  // it. Only the local clock says whether its end falls after midnight; such
  // a pause ends after its first pass, as it always has.
  const Clock& clock = platform_.clock();
  const bool pastMidnight = clock.TimeOfDay() + milliseconds / 1000.0 > kSecondsPerDay;
  const ClockSteps end = clock.Steps() + StepsToPass(milliseconds);
  for (;;) {
    if (pollKeys && pollKeys_) pollKeys_();
    if (pastMidnight || clock.Steps() >= end) return;
    if (ready && ready()) return;
    Idle(end);
  }
}

void Runtime::Idle() { Idle(platform_.clock().Steps() + 1); }

void Runtime::Idle(ClockSteps wakeStep) {
  // The clock tick is due at the step that starts the next second.
  platform_.IdleUntil(std::min(wakeStep, FirstStepOfSecond(lastTickSecond_ + 1)));
  CheckTick();
  if (idleWork_) idleWork_();
}

void Runtime::StartTicks() {
  tick.SwitchOn();
  lastTickSecond_ = StepSecond(platform_.clock().Steps());
}

void Runtime::CheckTick() {
  const ClockSteps second = StepSecond(platform_.clock().Steps());
  if (second == lastTickSecond_) return;
  lastTickSecond_ = second;
  if (tick.Due()) DeliverTick();
}

FailureOutcome Runtime::HandOff(const PlatformError& error) {
  if (!failureHandling_) throw error;
  return failureHandling_(error);
}

void Runtime::Raise(int code, const std::string& detail) {
  Guarded([&]() -> void { throw PlatformError(code, detail); });
  throw RestartUnwind{};
}

}  // namespace kx410
