#pragma once
// The host's clocks: local time of day in the PC's 1/18.2 s steps for the
// console, a monotonic microsecond count for back-end timing.

#include "platform/clock.h"

namespace kx410 {

// CLOCK_MONOTONIC in microseconds and in milliseconds.
Micros MonotonicMicros();
inline int64_t MonotonicMs() { return MonotonicMicros() / 1000; }

class RealClock : public Clock {
 public:
  double TimeOfDay() const override;
  Micros Now() const override;
  CalendarTime Calendar() const override;
  CalendarTime UtcCalendar() const override;
};

}  // namespace kx410
