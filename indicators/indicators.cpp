/*
 * Sums the sound energy of measured intervals by local date and period, then turns the sums into
 * daily and hourly levels and the day-evening-night and day-night ratings. A calculator is set up
 * for a range of dates, takes intervals in any order through Add, and computes its levels from the
 * sums without changing them. Each level carries its coverage, the measured seconds against the
 * period's real length in the time zone, so days with a clock change are judged by their true
 * length. Below the coverage threshold a level has no dB value.
 */
#include "indicators/indicators.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kx410::indicators {

using std::chrono::hours;
using std::chrono::seconds;

namespace {

// The second remainder is needed because % keeps the sign in C++: 7 - 23 = -16 becomes 8. Hour 24
// becomes 0.
int Wrapped(int h) { return ((h % 24) + 24) % 24; }

// Energy and time of the data intervals in one period.
struct Energy {
  double weighted = 0;  // sum T_i 10^(L_i/10), T_i in seconds
  double seconds = 0;   // sum T_i
  void Add(double leq, double t) {
    weighted += t * std::pow(10.0, leq / 10.0);
    seconds += t;
  }
  Energy& operator+=(const Energy& o) {
    weighted += o.weighted;
    seconds += o.seconds;
    return *this;
  }
};

// A period's place in a date: it starts `offset` hours after the date's
// local midnight and lasts `length` hours.
struct Span {
  int offset = 0;
  int length = 0;
};

// Coverage is filled in even when the level is withheld, and is not capped at 1. The check for
// measured seconds prevents a division by zero when the threshold is 0. Averaging is by energy:
// equal times at 60 and 70 dB give 67.4 dB, not 65.
Level LevelOf(const Energy& e, double realSeconds, double threshold) {
  Level level;
  level.coverage = realSeconds > 0 ? e.seconds / realSeconds : 0;
  if (e.seconds > 0 && level.coverage >= threshold) level.db = 10.0 * std::log10(e.weighted / e.seconds);
  return level;
}

}  // namespace

int Period::Hours() const {
  const int h = Wrapped(end - start);
  return h == 0 ? 24 : h;
}

std::optional<Period> ParsePeriod(const std::string& text) {
  if (text.size() != 5 || text[2] != '-') return std::nullopt;
  for (const size_t i : {0u, 1u, 3u, 4u})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const int start = (text[0] - '0') * 10 + (text[1] - '0');
  const int end = (text[3] - '0') * 10 + (text[4] - '0');
  // "19-24" is accepted and keeps its end of 24, which is why later comparisons wrap the hours.
  // "00-24" is refused, since both ends wrap to 0.
  if (start > 23 || end > 24 || Wrapped(start) == Wrapped(end)) return std::nullopt;
  return Period{start, end};
}

std::string CheckPeriods(const Periods& p) {
  if (Wrapped(p.day.end) != Wrapped(p.evening.start)) return "the evening must start where the day ends";
  if (Wrapped(p.evening.end) != Wrapped(p.night.start)) return "the night must start where the evening ends";
  if (Wrapped(p.night.end) != Wrapped(p.day.start)) return "the day must start where the night ends";
  return "";
}

// Evening counts 5 dB and night 10 dB louder, each weighted by its hours on the clock, even on a
// day with a clock change. The three lengths must add up to 24. With 12, 4 and 8 hours, levels of
// 60, 55 and 50 all count as 60, so the result is 60.
double Lden(double ld, double le, double ln, const Periods& p) {
  const double sum = p.day.Hours() * std::pow(10.0, ld / 10.0) +
                     p.evening.Hours() * std::pow(10.0, (le + 5.0) / 10.0) +
                     p.night.Hours() * std::pow(10.0, (ln + 10.0) / 10.0);
  return 10.0 * std::log10(sum / 24.0);
}

double Ldn(double ld, double ln) {
  const double sum = kLdnDay.Hours() * std::pow(10.0, ld / 10.0) +
                     kLdnNight.Hours() * std::pow(10.0, (ln + 10.0) / 10.0);
  return 10.0 * std::log10(sum / 24.0);
}

// Real seconds between two local clock times, found by walking the zone's stretches of constant
// offset. An hour skipped in spring gives 0, one repeated in autumn gives 7200, and a night of
// 23-07 across a one-hour spring change gives 25200.
seconds RealLength(const date::time_zone& zone, date::local_seconds a, date::local_seconds b) {
  // No zone is a day or more from UTC, so the instants that matter lie
  // within a day either side of the local times themselves.
  auto t = date::sys_seconds{(a - date::days{1}).time_since_epoch()};
  const auto last = date::sys_seconds{(b + date::days{1}).time_since_epoch()};
  seconds total{0};
  while (t < last) {
    const date::sys_info info = zone.get_info(t);
    const date::sys_seconds segmentEnd = std::min(info.end, last);
    // Within one offset, local time runs with real time.
    const date::local_seconds lo = std::max(date::local_seconds{(t + info.offset).time_since_epoch()}, a);
    // A repeated local hour lies in two stretches and is added once from each; a skipped one lies
    // in neither.
    const date::local_seconds hi = std::min(date::local_seconds{(segmentEnd + info.offset).time_since_epoch()}, b);
    if (hi > lo) total += hi - lo;
    t = segmentEnd;
  }
  return total;
}

// The sums of one date. The day-night pair is kept apart because its hours are fixed while the
// other periods can be chosen.
struct Calculator::Sums {
  Energy day, evening, night, ldnDay, ldnNight;
  Energy hour[24];
};

namespace {

struct Spans {
  Span day, evening, night;
};

// A period that starts before the day does on the clock belongs to the
// next calendar date: with an evening of 19-24 the night of 00-07 that
// follows it starts at the next midnight.
Spans SpansOf(const Periods& p) {
  // With a day from 07, a night of 23-07 keeps offset 23 and runs on to hour 31, while a night of
  // 00-07 gets offset 24.
  const auto after = [&](const Period& q) { return Span{q.start + (q.start < p.day.start ? 24 : 0), q.Hours()}; };
  return {Span{p.day.start, p.day.Hours()}, after(p.evening), after(p.night)};
}

constexpr Span kLdnDaySpan{kLdnDay.start, kLdnDay.end - kLdnDay.start};
// This night crosses midnight, so its length is the hours before midnight plus those after.
constexpr Span kLdnNightSpan{kLdnNight.start, 24 - kLdnNight.start + kLdnNight.end};

}  // namespace

// Only the zone's address is kept, so the zone must outlive the calculator.
Calculator::Calculator(const date::time_zone& zone, date::year_month_day from, date::year_month_day to,
                       Periods periods, double coverageThreshold)
    : zone_(&zone),
      from_(date::local_days{from}),
      to_(date::local_days{to}),
      periods_(periods),
      threshold_(coverageThreshold) {
  // Both end dates count, plus a spare date on either side: a single date gives 3 slots, with
  // `from` at index 1.
  const auto count = (to_ - from_).count() + 3;
  days_.resize(count > 0 ? static_cast<size_t>(count) : 0);
}

// Defined here because the sums type is complete only in this file, and destroying or moving their
// vector needs it.
Calculator::~Calculator() = default;
Calculator::Calculator(Calculator&&) noexcept = default;

// An interval is never split: all its energy goes to the periods and the hour that hold its
// midpoint. Adding the same interval twice counts it twice.
void Calculator::Add(const Interval& interval) {
  if (interval.marker || !interval.leq || interval.length <= seconds{0}) return;
  const double t = static_cast<double>(interval.length.count());
  // The midpoint to the second; a half second does not move an interval
  // of whole minutes across a whole hour.
  const date::local_seconds mid = zone_->to_local(interval.start + interval.length / 2);
  const date::local_days first = from_ - date::days{1};
  const auto into = [&](const Span& span, Energy Sums::*member) {
    // Shifting back by the offset finds the date on which the period would have started. With a
    // night of 23-07, 02:30 on the 5th shifts to 03:30 on the 4th; it lies 3.5 hours into that
    // night, so it counts for the 4th. Noon on the 5th would be 13 hours in, past the length of 8,
    // and is dropped.
    const auto date = date::floor<date::days>(mid - hours{span.offset});
    if (mid - (date + hours{span.offset}) >= hours{span.length}) return;
    const auto index = (date - first).count();
    if (index < 0 || index >= static_cast<long>(days_.size())) return;
    (days_[static_cast<size_t>(index)].*member).Add(*interval.leq, t);
  };
  const Spans spans = SpansOf(periods_);
  into(spans.day, &Sums::day);
  into(spans.evening, &Sums::evening);
  into(spans.night, &Sums::night);
  into(kLdnDaySpan, &Sums::ldnDay);
  into(kLdnNightSpan, &Sums::ldnNight);
  const auto date = date::floor<date::days>(mid);
  const auto index = (date - first).count();
  if (index >= 0 && index < static_cast<long>(days_.size())) {
    // Both passes of a repeated autumn hour land in the same slot.
    const auto hour = date::floor<hours>(mid - date).count();
    days_[static_cast<size_t>(index)].hour[hour].Add(*interval.leq, t);
  }
}

std::vector<Daily> Calculator::DailyLevels() const {
  std::vector<Daily> out;
  const Spans spans = SpansOf(periods_);
  const auto real = [&](date::local_days d, const Span& s) {
    return static_cast<double>(RealLength(*zone_, d + hours{s.offset}, d + hours{s.offset + s.length}).count());
  };
  for (date::local_days d = from_; d <= to_; d += date::days{1}) {
    // Index 0 belongs to the date before the range, hence the + 1.
    const Sums& sums = days_[static_cast<size_t>((d - from_).count() + 1)];
    Daily daily;
    daily.date = date::year_month_day{d};
    const double rd = real(d, spans.day), re = real(d, spans.evening), rn = real(d, spans.night);
    daily.ld = LevelOf(sums.day, rd, threshold_);
    daily.le = LevelOf(sums.evening, re, threshold_);
    daily.ln = LevelOf(sums.night, rn, threshold_);
    Energy den = sums.day;
    den += sums.evening;
    den += sums.night;
    daily.lden.coverage = den.seconds / (rd + re + rn);
    // Each period must pass the threshold by itself. A full day and evening with an empty 8-hour
    // night show a coverage of 16/24, yet no level.
    if (daily.ld.db && daily.le.db && daily.ln.db)
      daily.lden.db = Lden(*daily.ld.db, *daily.le.db, *daily.ln.db, periods_);

    const double rdn = real(d, kLdnDaySpan), rnn = real(d, kLdnNightSpan);
    const Level dnDay = LevelOf(sums.ldnDay, rdn, threshold_);
    const Level dnNight = LevelOf(sums.ldnNight, rnn, threshold_);
    daily.ldn.coverage = (sums.ldnDay.seconds + sums.ldnNight.seconds) / (rdn + rnn);
    if (dnDay.db && dnNight.db) daily.ldn.db = Ldn(*dnDay.db, *dnNight.db);
    out.push_back(daily);
  }
  return out;
}

std::vector<Hourly> Calculator::HourlyLevels() const {
  std::vector<Hourly> out;
  for (date::local_days d = from_; d <= to_; d += date::days{1}) {
    const Sums& sums = days_[static_cast<size_t>((d - from_).count() + 1)];
    for (int h = 0; h < 24; ++h) {
      const seconds real = RealLength(*zone_, d + hours{h}, d + hours{h + 1});
      if (real == seconds{0}) continue;  // skipped by a spring-forward change
      // Hours without data are still listed, with coverage 0 and no level.
      out.push_back(Hourly{date::year_month_day{d}, h,
                           LevelOf(sums.hour[h], static_cast<double>(real.count()), threshold_)});
    }
  }
  return out;
}

}  // namespace kx410::indicators
