// The civil-date arithmetic the console, the batch and the headless clock
// share.

#include <gtest/gtest.h>

#include "common/calendar.h"

namespace kx410 {
namespace {

// The century years are the rule's two exceptions: 1900 and 2100 have no
// 29th February, 2000 has one.
TEST(Calendar, LeapYearsAndMonthEnds) {
  struct Case {
    int year, month;
    int days;       // Gregorian
    int daysNever;  // February always 28
  };
  const Case cases[] = {
      {1900, 2, 28, 28}, {2000, 2, 29, 28},  {2024, 2, 29, 28},  {2100, 2, 28, 28}, {2026, 2, 28, 28},
      {2024, 1, 31, 31}, {2024, 4, 30, 30},  {2024, 6, 30, 30},  {2024, 7, 31, 31}, {2024, 8, 31, 31},
      {2024, 9, 30, 30}, {2024, 11, 30, 30}, {2024, 12, 31, 31}, {2024, 0, 0, 0},   {2024, 13, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    EXPECT_EQ(DaysInMonth(c.year, c.month, LeapYears::Never), c.daysNever) << c.year << "-" << c.month;
  }
}

TEST(Calendar, NextDayCarriesOnlyFromAMonthsLastDay) {
  struct Case {
    CivilDate date;
    LeapYears leapYears;
    CivilDate next;
  };
  using enum LeapYears;
  const Case cases[] = {
      {{2024, 2, 28}, Gregorian, {2024, 2, 29}},
      {{2024, 2, 29}, Gregorian, {2024, 3, 1}},
      {{2000, 2, 28}, Gregorian, {2000, 2, 29}},
      {{1900, 2, 28}, Gregorian, {1900, 3, 1}},
      {{2100, 2, 28}, Gregorian, {2100, 3, 1}},
      {{2024, 2, 28}, Never, {2024, 3, 1}},
      {{2026, 4, 30}, Gregorian, {2026, 5, 1}},
      {{2026, 12, 31}, Never, {2027, 1, 1}},
      {{2026, 1, 31}, Gregorian, {2026, 2, 1}},
      {{2026, 3, 5}, Never, {2026, 3, 6}},
      // What a logger with a damaged clock can report: day 0 of month 0 is
      // that month's "last" day; a day past its month's end counts on.
      {{2026, 0, 0}, Never, {2026, 1, 1}},
      {{2026, 2, 30}, Never, {2026, 2, 31}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NextDay(c.date, c.leapYears), c.next)
        << c.date.year << "-" << c.date.month << "-" << c.date.day << (c.leapYears == Never ? " never" : "");
}

TEST(Calendar, DayOfWeek) {
  // 1 = Monday .. 7 = Sunday; Sunday is followed by Monday, and a weekday
  // outside the week counts on so that the display still shows it blank.
  const int next[][2] = {{1, 2}, {6, 7}, {7, 1}, {0, 1}, {9, 10}};
  for (const auto& n : next) EXPECT_EQ(NextWeekday(n[0]), n[1]) << n[0];
}

// Day counts from 1970-01-01, across the leap days and the century years.
TEST(Calendar, DaysFromCivilAndBack) {
  struct Case {
    CivilDate date;
    int64_t days;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0},     {{1969, 12, 31}, -1},   {{2000, 2, 29}, 11016},
      {{2000, 3, 1}, 11017}, {{1900, 3, 1}, -25508}, {{2024, 2, 29}, 19782},
      {{2024, 3, 1}, 19783}, {{2100, 3, 1}, 47541},  {{1, 1, 1}, -719162},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DaysFromCivil(c.date), c.days) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    EXPECT_EQ(CivilFromDays(c.days), c.date) << c.days;
  }
}

// Stamps of the store and the fleet: a second before the epoch is the last
// second of 1969, not of 1970-01-01.
TEST(Calendar, UtcText) {
  EXPECT_EQ(UtcText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcText(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(UtcText(19782 * 86400LL + 13 * 3600 + 5 * 60 + 9), "2024-02-29T13:05:09Z");
}

}  // namespace
}  // namespace kx410
