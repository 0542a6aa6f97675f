#pragma once
// Noise indicators from interval levels: the energy mean of the interval
// Leq values over each local clock hour and over the day, evening and night
// periods, their coverage, and Lden and Ldn. Pure: intervals in, levels out;
// the site's time zone (the system's tz database) turns each UTC instant
// into the site's local time.
//
// The contract, as the README and the manual state it:
// - An interval belongs to the period that holds its midpoint; a marker
//   record or a record without a Leq is no data.
// - A period's level is 10 lg(sum T_i 10^(L_i/10) / sum T_i) over its data
//   intervals; its coverage is sum T_i over the period's real length (a
//   night across a change of daylight-saving time is seven or nine hours of
//   real time). Below the coverage threshold the level is not given.
// - Periods are in local time; the night of date D is the one that starts
//   at D's evening end. Lden and Ldn are given only when each of their
//   periods is, and weigh the periods by their nominal lengths in hours.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>
#include <date/tz.h>

namespace kx410::indicators {

using UtcSeconds = date::sys_seconds;

// One record of a measurement: when its interval began (UTC), how long it
// lasted, and its Leq (absent for a marker record or a record without one).
struct Interval {
  UtcSeconds start{};
  std::chrono::seconds length{0};
  std::optional<double> leq;
  bool marker = false;
};

// Local clock hours [start, end); an end at or before the start runs past
// midnight (23-07). Hours 0..24.
struct Period {
  int start = 0;
  int end = 0;
  int Hours() const;  // the nominal length
  bool operator==(const Period&) const = default;
};

struct Periods {
  Period day{7, 19};
  Period evening{19, 23};
  Period night{23, 7};
  bool operator==(const Periods&) const = default;
};

// The periods of Ldn, which are not configurable: day 07-22, night 22-07.
inline constexpr Period kLdnDay{7, 22};
inline constexpr Period kLdnNight{22, 7};

inline constexpr double kDefaultCoverage = 0.5;

// "07-19" as a period; nullopt for anything else.
std::optional<Period> ParsePeriod(const std::string& text);

// Why the three periods cannot make a day (they must follow each other
// without a gap or an overlap: day, evening, night, day); empty when they do.
std::string CheckPeriods(const Periods& periods);

// A level and the share of its period that data covered.
struct Level {
  std::optional<double> db;  // absent below the coverage threshold
  double coverage = 0;
};

struct Daily {
  date::year_month_day date{};
  Level ld, le, ln, lden, ldn;
};

struct Hourly {
  date::year_month_day date{};
  int hour = 0;  // the local clock hour; a repeated hour holds both
  Level level;
};

// Lden from the three period levels and the periods' nominal lengths.
double Lden(double ld, double le, double ln, const Periods& periods);
// Ldn from its day (07-22) and night (22-07) levels.
double Ldn(double ld, double ln);

// Adds intervals in any order; keeps only sums per local date, so memory
// grows with the dates asked for, not with the intervals.
class Calculator {
 public:
  // `zone` must outlive the calculator; `from` and `to` are local dates,
  // both included. The periods must have passed CheckPeriods.
  Calculator(const date::time_zone& zone, date::year_month_day from, date::year_month_day to, Periods periods = {},
             double coverageThreshold = kDefaultCoverage);
  ~Calculator();
  Calculator(Calculator&&) noexcept;

  void Add(const Interval& interval);

  // One entry per local date from `from` to `to`.
  std::vector<Daily> DailyLevels() const;
  // One entry per local clock hour that exists on each date: a
  // spring-forward date has one hour fewer, a fall-back date's repeated
  // hour is one entry of two hours' real length.
  std::vector<Hourly> HourlyLevels() const;

 private:
  struct Sums;
  const date::time_zone* zone_;
  date::local_days from_;
  date::local_days to_;
  Periods periods_;
  double threshold_;
  std::vector<Sums> days_;  // from_ - 1 .. to_ + 1
};

// The seconds of real time whose local time in `zone` lies in [a, b).
std::chrono::seconds RealLength(const date::time_zone& zone, date::local_seconds a, date::local_seconds b);

}  // namespace kx410::indicators
