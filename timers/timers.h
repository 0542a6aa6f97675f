#pragma once

namespace kx410 {

class Console;

// Timers and recorder control. The actions the dispatcher reaches do
// nothing until their subsystem lands.
class Timers {
 public:
  explicit Timers(Console& console) : console_(console) {}

  // target: 1 logging timer, 2 tape recorder timer, 3 auxiliary power timer.
  void ShowTimerStatus(int /*target*/) {}
  void ExchangeRecorderStatus() {}
  void SetRecorderParameters(int /*entry*/) {}
  void ShowRecorderVariables() {}

 private:
  [[maybe_unused]] Console& console_;
};

}  // namespace kx410
