#pragma once
// The host's clocks: local time of day in the PC's 1/18.2 s steps for the
// console, a monotonic microsecond count for back-end timing.

#include "platform/clock.h"

namespace kx410 {

class RealClock : public Clock {
 public:
  double TimeOfDay() const override;
  Micros Now() const override;
  CalendarTime Calendar() const override;
};

}  // namespace kx410
