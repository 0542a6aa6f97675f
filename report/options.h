#pragma once
// The words of `report indicators` and `report html`: dates, loggers, the
// site's time zone, the periods, the coverage threshold and the limits.
// Pure: words in, a record (or the reason it is not one) out.

#include <optional>
#include <string>
#include <vector>

#include "indicators/indicators.h"

namespace kx410::report {

enum class Kind { Indicators, Html };

// Limits in dB, by the key the command line gives them.
struct Limits {
  std::optional<double> day, evening, night, lden, ldn;
  bool operator==(const Limits&) const = default;
};

struct Options {
  Kind kind = Kind::Indicators;
  date::year_month_day from{};
  date::year_month_day to{};
  std::vector<std::string> loggers;     // every logger when empty
  std::optional<std::string> timeZone;  // the host's when absent
  indicators::Periods periods;
  double coverage = indicators::kDefaultCoverage;
  Limits limits;
  bool hourly = false;
  std::optional<std::string> out;  // a file or "-" (indicators), a folder (html)
  bool json = false;
};

// The words after "report". nullopt and the reason in `error` for anything
// the grammar does not allow.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// "day=55,evening=50,night=45,lden=55" (any of day, evening, night, lden,
// ldn); nullopt for anything else.
std::optional<Limits> ParseLimits(const std::string& text);

// The grammar, for a usage error.
std::string Usage();

}  // namespace kx410::report
