#pragma once
// Time as the console sees it. The PC clock of the instrument's era advanced
// in steps of 1/18.2 s, and every pause and time-out of the logger protocol
// is counted in those steps, so TimeOfDay() moves in the same steps.

#include <cmath>
#include <cstdint>

namespace kx410 {

using Micros = int64_t;

inline constexpr double kClockStepsPerSecond = 18.2;
inline constexpr double kSecondsPerDay = 86400.0;

// A time of day in seconds since midnight, brought down to the clock step
// it falls in.
inline double SteppedTimeOfDay(double secondsSinceMidnight) {
  const double steps = std::floor(secondsSinceMidnight * kClockStepsPerSecond);
  return steps / kClockStepsPerSecond;
}

// The date and time of day of the host, for whoever needs the calendar
// (the simulator's logger clock, data file names).
struct CalendarTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int weekday = 6;  // 1 = Monday .. 7 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since midnight, advancing 18.2 times per second; wraps at 86400.
  virtual double TimeOfDay() const = 0;
  // A monotonic count of microseconds for back-end and simulator timing.
  virtual Micros Now() const = 0;
  // The host's calendar date and time.
  virtual CalendarTime Calendar() const = 0;
};

}  // namespace kx410
