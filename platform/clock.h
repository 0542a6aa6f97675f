#pragma once
// Time as the console sees it. The PC clock of the instrument's era advanced
// in steps of 1/18.2 s, and every pause and time-out of the logger protocol
// is counted in those steps, so TimeOfDay() moves in the same steps.

#include <cmath>
#include <cstdint>
#include <limits>

namespace kx410 {

using Micros = int64_t;

inline constexpr double kClockStepsPerSecond = 18.2;

// A count of clock steps; see Clock::Steps().
using ClockSteps = int64_t;
// No step at all: an idle step told to wake at it waits for input alone.
inline constexpr ClockSteps kNoClockStep = std::numeric_limits<ClockSteps>::max();
// The steps a pause of `milliseconds` lasts: up to the first step past its
// end, so that 0 ms still waits for the next step (18.2 steps are 1000 ms,
// counted in whole numbers so that no rounding moves a step).
inline constexpr ClockSteps StepsToPass(int milliseconds) {
  return milliseconds < 0 ? 0 : static_cast<ClockSteps>(milliseconds) * 182 / 10000 + 1;
}
// The once-per-second tick falls on the step that starts a new second of
// the step count (never negative): 91 steps are 5 seconds.
inline constexpr ClockSteps StepSecond(ClockSteps step) { return step * 5 / 91; }
inline constexpr ClockSteps FirstStepOfSecond(ClockSteps second) { return (second * 91 + 4) / 5; }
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
  // Steps of the same 18.2-a-second rhythm counted on the monotonic clock:
  // a change of the local time (summer time, the clock set by hand) does
  // not move it, so pauses and time-outs count these. 18.2 steps a second
  // are 182 steps in ten million microseconds of Now().
  virtual ClockSteps Steps() const { return Now() * 182 / 10000000; }
  // The Now() at which step `step` is reached, for an idle step to sleep
  // until it.
  virtual Micros StepStart(ClockSteps step) const { return (step * 10000000 + 181) / 182; }
  // The host's calendar date and time.
  virtual CalendarTime Calendar() const = 0;
  // The same instant in UTC, whatever the host's time zone and summer time
  // do: what a logger's own clock is compared with. A clock that knows no
  // time zone gives its calendar.
  virtual CalendarTime UtcCalendar() const { return Calendar(); }
};

}  // namespace kx410
