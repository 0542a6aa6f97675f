#pragma once
// Delivery of the once-per-second clock tick: on, off (ticks are dropped) or
// suspended (one tick falling due is remembered and run when delivery is
// switched on again).

namespace kx410 {

class TickDelivery {
 public:
  enum class Mode { On, Off, Suspended };

  Mode mode() const { return mode_; }
  // Each returns true when a tick is due to run now.
  bool SwitchOn() {
    mode_ = Mode::On;
    const bool due = pending_;
    pending_ = false;
    return due;
  }
  void SwitchOff() {
    mode_ = Mode::Off;
    pending_ = false;
  }
  void Suspend() {
    if (mode_ == Mode::On) mode_ = Mode::Suspended;
  }
  // A second has passed.
  bool Due() {
    switch (mode_) {
      case Mode::On: return true;
      case Mode::Suspended: pending_ = true; return false;
      case Mode::Off: return false;
    }
    return false;
  }

 private:
  Mode mode_ = Mode::Off;
  bool pending_ = false;
};

}  // namespace kx410
