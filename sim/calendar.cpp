/*
 * Converts between calendar times and seconds since 1970-01-01, and derives the weekday. Both
 * directions go through a whole day count plus the seconds within the day, with no time zone
 * applied.
 */
#include "sim/calendar.h"

#include <algorithm>

namespace kx410::sim {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Years are counted from March, which puts the leap day last: 1 March is day 0 and 1 January day
  // 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// C++ division truncates toward zero; this rounds down, so second -1 falls on day -1, not day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

int64_t ToEpochSeconds(const CalendarTime& t) {
  const int month = std::clamp(t.month, 1, 12);
  // Counting from the first of the month lets an out-of-range day roll over: day 0 is the last day
  // of the month before.
  const int64_t days = DaysFromCivil(t.year, month, 1) + (t.day - 1);
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int WeekdayOf(int64_t seconds) {
  // Adding 7 keeps the remainder positive before 1970: day -4 gives 6, then 7 for Sunday.
  const int64_t days = FloorDiv(seconds, 86400);
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(((days + 3) % 7 + 7) % 7) + 1;
}

CalendarTime FromEpochSeconds(int64_t seconds) {
  const int64_t days = FloorDiv(seconds, 86400);
  // Rounding down keeps this within 0 to 86399, so second -1 becomes 23:59:59.
  const int64_t rest = seconds - days * 86400;
  CalendarTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  t.weekday = WeekdayOf(seconds);
  return t;
}

}  // namespace kx410::sim
