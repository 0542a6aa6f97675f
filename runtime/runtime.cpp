#include "runtime/runtime.h"

#include "runtime/unwind.h"

namespace kx410 {

void Runtime::Delay(int milliseconds, bool pollKeys) { Delay(milliseconds, pollKeys, nullptr); }

void Runtime::Delay(int milliseconds, bool pollKeys, const std::function<bool()>& ready) {
  double target = TimeOfDay() + milliseconds / 1000.0;
  if (target > kSecondsPerDay) target -= kSecondsPerDay;
  for (;;) {
    if (pollKeys && pollKeys_) pollKeys_();
    if (TimeOfDay() > target) return;
    if (ready && ready()) return;
    Idle();
  }
}

void Runtime::Idle() {
  platform_.Idle();
  CheckTick();
  if (idleWork_) idleWork_();
}

void Runtime::StartTicks() {
  tick.SwitchOn();
  lastTickSecond_ = static_cast<int>(TimeOfDay());
}

void Runtime::CheckTick() {
  const int second = static_cast<int>(TimeOfDay());
  if (second == lastTickSecond_) return;
  lastTickSecond_ = second;
  if (tick.Due()) DeliverTick();
}

FailureOutcome Runtime::HandOff(const PlatformError& error) {
  if (!failureHandling_) throw error;
  return failureHandling_(error);
}

void Runtime::Raise(int code) {
  Guarded([code]() -> void { throw PlatformError(code); });
  throw RestartUnwind{};
}

}  // namespace kx410
