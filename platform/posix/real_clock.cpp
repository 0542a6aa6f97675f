/*
 * Two kernel clocks are read afresh on each call. The wall clock, split into local or UTC fields,
 * gives the time of day and the dates, and can jump when the host's time is set. The monotonic
 * clock gives Now(), whose values mean something only as differences.
 */
#include "platform/posix/real_clock.h"

#include <ctime>

namespace kx410 {

namespace {

struct LocalNow {
  std::tm tm{};
  long nanos = 0;
};

LocalNow ReadLocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalNow now;
  localtime_r(&ts.tv_sec, &now.tm);
  now.nanos = ts.tv_nsec;
  return now;
}

}  // namespace

double RealClock::TimeOfDay() const {
  const LocalNow now = ReadLocalNow();
  // A leap second (tm_sec 60) counts as 59, so the sum stays below 86400: 23:59:60.5 gives
  // 86399.5.
  const double seconds = now.tm.tm_hour * 3600.0 + now.tm.tm_min * 60.0 +
                         (now.tm.tm_sec > 59 ? 59 : now.tm.tm_sec) + now.nanos / 1e9;
  return SteppedTimeOfDay(seconds);
}

Micros MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Micros>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

Micros RealClock::Now() const { return MonotonicMicros(); }

CalendarTime RealClock::Calendar() const {
  const LocalNow now = ReadLocalNow();
  CalendarTime t;
  t.year = now.tm.tm_year + 1900;
  t.month = now.tm.tm_mon + 1;
  t.day = now.tm.tm_mday;
  // tm_wday has Sunday as 0; here Monday is 1 and Sunday 7.
  t.weekday = now.tm.tm_wday == 0 ? 7 : now.tm.tm_wday;
  t.hour = now.tm.tm_hour;
  t.minute = now.tm.tm_min;
  t.second = now.tm.tm_sec > 59 ? 59 : now.tm.tm_sec;
  return t;
}

CalendarTime RealClock::UtcCalendar() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  gmtime_r(&ts.tv_sec, &tm);
  CalendarTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.weekday = tm.tm_wday == 0 ? 7 : tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return t;
}

}  // namespace kx410
