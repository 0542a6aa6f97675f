// The noise indicators against hand-worked cases and against a brute-force
// computation over random measurements.
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indicators/indicators.h"

namespace kx410::test {
namespace {

using namespace std::chrono_literals;
using date::local_days;
using indicators::Calculator;
using indicators::Interval;

const date::time_zone& London() { return *date::locate_zone("Europe/London"); }

date::year_month_day Ymd(int y, unsigned m, unsigned d) { return date::year{y} / date::month{m} / date::day{d}; }

// The UTC instant of a local time in London.
date::sys_seconds At(const date::year_month_day& day, std::chrono::minutes sinceMidnight) {
  return London().to_sys(date::local_seconds{local_days{day}} + sinceMidnight, date::choose::earliest);
}

// Back-to-back intervals of `minutes` at `db` from `from` for `count` intervals.
void Fill(Calculator& c, date::sys_seconds from, int count, double db, std::chrono::minutes length = 10min) {
  for (int i = 0; i < count; ++i) c.Add(Interval{from + i * length, length, db});
}

std::optional<double> Rounded(const std::optional<double>& db) {
  if (!db) return std::nullopt;
  return std::round(*db * 10) / 10;
}

const indicators::Daily& DayOf(const std::vector<indicators::Daily>& days, const date::year_month_day& d) {
  for (const auto& day : days)
    if (day.date == d) return day;
  throw std::runtime_error("no such date");
}

struct HandCase {
  const char* name;
  void (*fill)(Calculator&);
  date::year_month_day date;
  std::optional<double> ld, le, ln, lden, ldn;
};

const date::year_month_day kJune1 = Ymd(2026, 6, 1);
const date::year_month_day kSpring = Ymd(2026, 3, 28);   // its night runs into the change to BST
const date::year_month_day kAutumn = Ymd(2026, 10, 24);  // its night runs into the change to GMT

TEST(Indicators, HandWorkedCases) {
  const HandCase cases[] = {
      {"steady 60 dB gives Lden 66.4", [](Calculator& c) { Fill(c, At(kJune1, 0min), 3 * 144, 60); }, kJune1, 60.0,
       60.0, 60.0, 66.4, 66.4},
      // Day 07-19 at 60, night 23-07 at 50, nothing from 19 to 23: no Le and
      // so no Lden; Ldn's day 07-22 is 12/15 covered and stands at 60.
      {"evening missing",
       [](Calculator& c) {
         Fill(c, At(kJune1, 7h), 72, 60);
         Fill(c, At(kJune1, 23h), 48, 50);
       },
       kJune1, 60.0, std::nullopt, 50.0, std::nullopt, 60.0},
      // Exactly half of the day covered: given. Ten minutes less: not.
      {"coverage at the threshold", [](Calculator& c) { Fill(c, At(kJune1, 7h), 36, 55); }, kJune1, 55.0,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"coverage just below the threshold", [](Calculator& c) { Fill(c, At(kJune1, 7h), 35, 55); }, kJune1,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // 18:55-19:05 has its midpoint at 19:00 and is the evening's; the
      // interval before it ends at 18:55 and is the day's.
      {"interval straddling 19:00",
       [](Calculator& c) {
         Fill(c, At(kJune1, 7h) - 5min, 72, 50);  // 06:55 .. 18:55
         c.Add(Interval{At(kJune1, 19h) - 5min, 10min, 80});
         Fill(c, At(kJune1, 19h) + 5min, 23, 50);  // 19:05 .. 22:55
       },
       // Le: (80 for 10 min, 50 for 230) over 240 min.
       kJune1, 50.0, std::round(10 * 10 * std::log10((10 * 1e8 + 230 * 1e5) / 240)) / 10, std::nullopt,
       std::nullopt, std::nullopt},
      // The night of 28 March holds 7 hours of real time: 3 h 40 min of data
      // covers 0.52 of it (0.46 of a nominal 8 hours).
      {"spring-forward night", [](Calculator& c) { Fill(c, At(kSpring, 23h), 22, 45); }, kSpring, std::nullopt,
       std::nullopt, 45.0, std::nullopt, std::nullopt},
      // The night of 24 October holds 9 hours: 4 h 20 min covers 0.48 of it
      // (0.54 of a nominal 8 hours).
      {"fall-back night", [](Calculator& c) { Fill(c, At(kAutumn, 23h), 26, 45); }, kAutumn, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const HandCase& hc : cases) {
    SCOPED_TRACE(hc.name);
    Calculator c(London(), hc.date, hc.date);
    hc.fill(c);
    const auto day = DayOf(c.DailyLevels(), hc.date);
    EXPECT_EQ(Rounded(day.ld.db), hc.ld);
    EXPECT_EQ(Rounded(day.le.db), hc.le);
    EXPECT_EQ(Rounded(day.ln.db), hc.ln);
    EXPECT_EQ(Rounded(day.lden.db), hc.lden);
    EXPECT_EQ(Rounded(day.ldn.db), hc.ldn);
  }
}

TEST(Indicators, NightAcrossDaylightSavingChangesIsSevenOrNineHoursLong) {
  // Every ten minutes of real time from 23:00 to 07:00 local.
  for (const auto& [date, intervals, hoursOfRealTime] : {std::tuple{kSpring, 42, 7}, std::tuple{kAutumn, 54, 9}}) {
    Calculator c(London(), date, date);
    Fill(c, At(date, 23h), intervals, 40);
    const auto day = DayOf(c.DailyLevels(), date);
    EXPECT_DOUBLE_EQ(day.ln.coverage, 1.0) << hoursOfRealTime;
    ASSERT_TRUE(day.ln.db);
    EXPECT_NEAR(*day.ln.db, 40.0, 1e-9);
    EXPECT_EQ(indicators::RealLength(London(), local_days{date} + 23h, local_days{date} + 31h),
              std::chrono::hours{hoursOfRealTime});
  }
}

TEST(Indicators, HourlyOnDaylightSavingChanges) {
  const date::year_month_day springDay = Ymd(2026, 3, 29), autumnDay = Ymd(2026, 10, 25);
  Calculator c(London(), springDay, springDay);
  Fill(c, At(springDay, 0min), 23 * 6, 50);  // all 23 hours of real time
  const auto spring = c.HourlyLevels();
  ASSERT_EQ(spring.size(), 23u);
  for (const auto& h : spring) {
    EXPECT_NE(h.hour, 1) << "01:00 does not exist on the day summer time begins";
    EXPECT_DOUBLE_EQ(h.level.coverage, 1.0) << h.hour;
  }

  Calculator a(London(), autumnDay, autumnDay);
  // 25 hours of real time, the second 01:00 hour louder: the one row of
  // the repeated hour holds both hours' energy.
  Fill(a, At(autumnDay, 0min), 2 * 6, 50);
  Fill(a, At(autumnDay, 0min) + 2h, 6, 60);
  Fill(a, At(autumnDay, 0min) + 3h, 22 * 6, 50);
  const auto autumn = a.HourlyLevels();
  ASSERT_EQ(autumn.size(), 24u);
  EXPECT_EQ(autumn[1].hour, 1);
  EXPECT_DOUBLE_EQ(autumn[1].level.coverage, 1.0);
  ASSERT_TRUE(autumn[1].level.db);
  EXPECT_NEAR(*autumn[1].level.db, 10 * std::log10((1e5 + 1e6) / 2), 1e-9);
  EXPECT_NEAR(*autumn[2].level.db, 50, 1e-9);
}

TEST(Indicators, MarkersAndRecordsWithoutLeqAreNoData) {
  Calculator c(London(), kJune1, kJune1);
  Fill(c, At(kJune1, 7h), 72, 50);
  c.Add(Interval{At(kJune1, 8h), 10min, 90.0, true});
  c.Add(Interval{At(kJune1, 9h), 10min, std::nullopt});
  const auto day = DayOf(c.DailyLevels(), kJune1);
  EXPECT_DOUBLE_EQ(day.ld.coverage, 1.0);
  EXPECT_NEAR(*day.ld.db, 50, 1e-9);
}

TEST(Indicators, ConfiguredPeriodsAndTheirWeights) {
  indicators::Periods p{{6, 18}, {18, 22}, {22, 6}};
  EXPECT_EQ(indicators::CheckPeriods(p), "");
  EXPECT_NEAR(indicators::Lden(60, 60, 60, p), indicators::Lden(60, 60, 60, {}), 1e-12);
  // Weights 12/4/8 and the evening and night penalties.
  EXPECT_NEAR(indicators::Lden(70, 50, 40, {}),
              10 * std::log10((12 * 1e7 + 4 * std::pow(10.0, 5.5) + 8 * 1e5) / 24), 1e-12);
  EXPECT_NEAR(indicators::Lden(50, 50, 50, {{7, 20}, {20, 23}, {23, 7}}),
              10 * std::log10((13 * 1e5 + 3 * std::pow(10.0, 5.5) + 8 * 1e6) / 24), 1e-12);
  EXPECT_NE(indicators::CheckPeriods({{7, 19}, {20, 23}, {23, 7}}), "");
  EXPECT_NE(indicators::CheckPeriods({{7, 19}, {19, 23}, {22, 7}}), "");

  // A night of 00-07 after an evening of 19-24 is the next date's morning.
  indicators::Periods late{{7, 19}, {19, 24}, {0, 7}};
  ASSERT_EQ(indicators::CheckPeriods(late), "");
  Calculator c(London(), kJune1, kJune1, late);
  Fill(c, At(kJune1, 24h), 42, 44);
  Fill(c, At(kJune1, 0min), 42, 70);  // the morning of the date itself: not its night
  EXPECT_NEAR(*DayOf(c.DailyLevels(), kJune1).ln.db, 44, 1e-9);
}

TEST(Indicators, PeriodText) {
  EXPECT_EQ(indicators::ParsePeriod("07-19"), (indicators::Period{7, 19}));
  EXPECT_EQ(indicators::ParsePeriod("19-24"), (indicators::Period{19, 24}));
  for (const char* bad : {"7-19", "07-07", "25-07", "07:19", "07-19 ", "0a-19", ""})
    EXPECT_FALSE(indicators::ParsePeriod(bad)) << bad;
}

// Brute force: each period's UTC bounds from its local boundaries, each
// interval's midpoint compared with them, the mean summed in long double.
struct BruteLevel {
  std::optional<double> db;
  double coverage;
};
BruteLevel Brute(const std::vector<Interval>& all, const date::time_zone& zone, local_days d, int fromHour,
                 int toHour, double threshold) {
  const auto a = zone.to_sys(date::local_seconds{d} + std::chrono::hours{fromHour}, date::choose::earliest);
  const auto b = zone.to_sys(date::local_seconds{d} + std::chrono::hours{toHour}, date::choose::earliest);
  long double energy = 0, time = 0;
  for (const Interval& i : all) {
    if (i.marker || !i.leq) continue;
    const auto mid = i.start + i.length / 2;
    if (mid < a || mid >= b) continue;
    energy += static_cast<long double>(i.length.count()) * std::pow(10.0L, *i.leq / 10.0L);
    time += static_cast<long double>(i.length.count());
  }
  BruteLevel r{std::nullopt, static_cast<double>(time / (b - a).count())};
  if (time > 0 && r.coverage >= threshold) r.db = static_cast<double>(10 * std::log10(energy / time));
  return r;
}

TEST(Indicators, AgreeWithBruteForceOverRandomMeasurements) {
  std::mt19937 random(20261226);
  // Zones whose changes of offset fall away from 07, 19 and 23 local (Lord
  // Howe's is half an hour), so the brute force's boundaries are plain.
  const char* zones[] = {"Europe/London", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"};
  for (int round = 0; round < 24; ++round) {
    const date::time_zone& zone = *date::locate_zone(zones[round % 4]);
    // Around the northern and southern changes of offset.
    const local_days first = local_days{Ymd(2026, round % 2 ? 3u : 10u, 20)} + date::days{random() % 10};
    const local_days last = first + date::days{3};
    std::vector<Interval> all;
    auto t = zone.to_sys(first - date::days{1}, date::choose::earliest);
    const auto end = zone.to_sys(last + date::days{2}, date::choose::earliest);
    while (t < end) {
      const auto length = std::chrono::minutes{1 + random() % 15};
      Interval i{t, length, 30.0 + (random() % 600) / 10.0};
      if (random() % 50 == 0) i.marker = true;
      if (random() % 50 == 0) i.leq.reset();
      if (random() % 20 != 0) all.push_back(i);  // a gap now and then
      // Now and then a long gap, so periods fall either side of the threshold.
      t += length + (random() % 40 == 0 ? std::chrono::minutes{random() % 600} : 0min);
    }
    const double threshold = (random() % 10) / 10.0;
    Calculator c(zone, date::year_month_day{first}, date::year_month_day{last}, {}, threshold);
    for (const Interval& i : all) c.Add(i);
    for (const indicators::Daily& day : c.DailyLevels()) {
      const local_days d{day.date};
      SCOPED_TRACE(std::string(zone.name()) + " " + date::format("%F", d) + " round " + std::to_string(round));
      const auto check = [&](const indicators::Level& got, const BruteLevel& want) {
        EXPECT_NEAR(got.coverage, want.coverage, 1e-12);
        ASSERT_EQ(got.db.has_value(), want.db.has_value());
        if (want.db) {
          EXPECT_NEAR(*got.db, *want.db, 1e-9);
        }
      };
      const BruteLevel ld = Brute(all, zone, d, 7, 19, threshold), le = Brute(all, zone, d, 19, 23, threshold),
                       ln = Brute(all, zone, d, 23, 31, threshold);
      check(day.ld, ld);
      check(day.le, le);
      check(day.ln, ln);
      ASSERT_EQ(day.lden.db.has_value(), ld.db && le.db && ln.db);
      if (day.lden.db) {
        const double want = 10 *
                            std::log10((12 * std::pow(10.0, *ld.db / 10) + 4 * std::pow(10.0, (*le.db + 5) / 10) +
                                        8 * std::pow(10.0, (*ln.db + 10) / 10)) /
                                       24);
        EXPECT_NEAR(*day.lden.db, want, 1e-9);
      }
      const BruteLevel dnd = Brute(all, zone, d, 7, 22, threshold), dnn = Brute(all, zone, d, 22, 31, threshold);
      ASSERT_EQ(day.ldn.db.has_value(), dnd.db && dnn.db);
      if (day.ldn.db) {
        EXPECT_NEAR(
            *day.ldn.db,
            10 * std::log10((15 * std::pow(10.0, *dnd.db / 10) + 9 * std::pow(10.0, (*dnn.db + 10) / 10)) / 24),
            1e-9);
      }
    }
    for (const indicators::Hourly& h : c.HourlyLevels()) {
      // A repeated hour is one row of both its copies, which the brute
      // force's plain bounds do not see: the hand-worked case covers it.
      const auto start = local_days{h.date} + std::chrono::hours{h.hour};
      if (indicators::RealLength(zone, start, start + 1h) != 1h) continue;
      const BruteLevel want = Brute(all, zone, local_days{h.date}, h.hour, h.hour + 1, threshold);
      EXPECT_NEAR(h.level.coverage, want.coverage, 1e-12) << date::format("%F", h.date) << " H" << h.hour;
      ASSERT_EQ(h.level.db.has_value(), want.db.has_value());
      if (want.db) {
        EXPECT_NEAR(*h.level.db, *want.db, 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace kx410::test
