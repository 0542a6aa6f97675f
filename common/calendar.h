#pragma once
// The calendar of the program: day names at their fixed width, the days of
// each month, the civil-date arithmetic everything but the simulator uses,
// and the version text shown in the title lines and written into the data
// files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kx410 {

// Fixed 8 characters.
inline constexpr const char* kProgramVersion = "v1.5    ";

// Days of months 1..12; February always has 28. Index 0 is not a month.
inline constexpr std::array<int16_t, 13> kDaysInMonth = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// "Monday    " .. "Sunday    " for weekdays 1..7, ten blanks for 0.
inline const std::array<std::string, 8>& WeekdayNames() {
  static const std::array<std::string, 8> names = {"          ", "Monday    ", "Tuesday   ", "Wednesday ",
                                                   "Thursday  ", "Friday    ", "Saturday  ", "Sunday    "};
  return names;
}

// ---- civil dates ----------------------------------------------------------
// Months 1..12, the Gregorian calendar extended backwards (proleptic).

struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  bool operator==(const CivilDate&) const = default;
};

// Which calendar a day count follows: the Gregorian one, or the logger
// clock's as the console advances it between two readings, where February
// has 28 days in every year (the logger's own reading puts it right).
enum class LeapYears { Gregorian, Never };

constexpr bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The days of `month` in `year`; 0 for a month outside 1..12.
constexpr int DaysInMonth(int year, int month, LeapYears leapYears = LeapYears::Gregorian) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && leapYears == LeapYears::Gregorian && IsLeapYear(year)) return 29;
  return kDaysInMonth[static_cast<size_t>(month)];
}

// The day after `date`. Only the month's last day carries into the next
// month (December's into January of the next year); a day past the end of
// its month, as a logger with a damaged clock can report, just counts on.
constexpr CivilDate NextDay(CivilDate date, LeapYears leapYears) {
  if (date.day != DaysInMonth(date.year, date.month, leapYears)) {
    ++date.day;
    return date;
  }
  date.day = 1;
  if (date.month == 12) {
    date.month = 1;
    ++date.year;
  } else {
    ++date.month;
  }
  return date;
}

// The weekday after `weekday`, 1 = Monday .. 7 = Sunday: Sunday is followed
// by Monday, and a number outside the week counts on (the clock display
// shows it blank).
constexpr int NextWeekday(int weekday) { return weekday == 7 ? 1 : weekday + 1; }

// Days since 1970-01-01 (negative before it). H. Hinnant's days_from_civil:
// years counted from March, so that the leap day is the last of its year.
constexpr int64_t DaysFromCivil(CivilDate date) {
  const int64_t y = static_cast<int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The inverse: the civil date of a day count since 1970-01-01 (H. Hinnant's
// civil_from_days).
constexpr CivilDate CivilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

// "2026-12-20T22:00:00Z" for seconds since 1970-01-01T00:00:00Z.
inline std::string UtcText(int64_t seconds) {
  const int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const int64_t rest = seconds - days * 86400;
  const CivilDate date = CivilFromDays(days);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", date.year, date.month, date.day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

}  // namespace kx410
