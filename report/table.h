#pragma once
// The indicator table: one row per logger, local date and indicator, as
// the tidy CSV (logger,date,indicator,level_db,coverage,limit_db,exceeds)
// and as JSON. Levels are computed unrounded and written to 0.1 dB; a
// level exceeds its limit when the level as written is above it (a level
// equal to the limit does not exceed). Pure.

#include <optional>
#include <string>
#include <vector>

#include "indicators/indicators.h"
#include "report/options.h"

namespace kx410::report {

struct TableRow {
  std::string logger;
  date::year_month_day date{};
  std::string indicator;  // Ld, Le, Ln, Lden, Ldn, H00..H23
  indicators::Level level;
  std::optional<double> limit;
};

// Ld, Le, Ln, Lden and Ldn of each date, with their limits.
std::vector<TableRow> DailyRows(const std::string& logger, const std::vector<indicators::Daily>& days,
                                const Limits& limits);
// H00..H23 of each date (the hours the date has); hours have no limits.
std::vector<TableRow> HourlyRows(const std::string& logger, const std::vector<indicators::Hourly>& hours);

// The level in tenths of a dB, as written.
std::optional<double> WrittenLevel(const TableRow& row);
// Absent without a limit or a level.
std::optional<bool> Exceeds(const TableRow& row);

// "60.0"; "55", "52.5" for a limit.
std::string LevelText(double db);
std::string LimitText(double db);
std::string DateText(const date::year_month_day& d);

std::string CsvHeader();  // without a line end
std::string CsvLine(const TableRow& row);

// Writes a JSON document of rows a piece at a time.
class JsonTable {
 public:
  JsonTable(const Options& options, const std::string& timeZone);
  std::string Begin() const;
  std::string Row(const TableRow& row);
  std::string End() const;

 private:
  const Options& options_;
  std::string zone_;
  bool first_ = true;
};

// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
// A field of a CSV file, quoted when it must be.
std::string CsvText(const std::string& text);

}  // namespace kx410::report
