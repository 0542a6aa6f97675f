/*
 * Runs the report from the command's words to the finished output. RunReport parses the words,
 * finds the time zone, picks the loggers and hands a Context to one of two writers. Both writers
 * feed a logger's records from the store into a fresh Calculator and take its levels once the last
 * record is in. WriteIndicators streams them as CSV or JSON; WriteHtml also gathers history points
 * and fleet rows, and writes two images per logger before the page that shows them. Failures with
 * files travel as PlatformError and become an exit status in RunReport.
 */
#include "report/run.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "common/failure.h"
#include "platform/files.h"
#include "report/charts.h"
#include "report/html.h"
#include "report/options.h"
#include "report/store_reader.h"
#include "report/table.h"

namespace kx410::report {

namespace {

// Holds references alone, so the options, the zone and the reader must outlive it; RunReport keeps
// them for the whole run.
struct Context {
  const Options& options;
  const date::time_zone& zone;
  StoreReader& reader;
};

// The UTC instants whose records can hold a midpoint in the dates asked
// for: a day either side covers any zone's offset, and a stamp that ends
// its interval lies up to an interval after the midpoint.
std::pair<indicators::UtcSeconds, indicators::UtcSeconds> QueryRange(const Options& o) {
  // The end is exclusive, as in the reader's query. For the single date 2026-06-10 this gives
  // 2026-06-08 00:00 up to 2026-06-13 00:00 UTC, two full days on either side.
  return {date::sys_days{o.from} - date::days{2}, date::sys_days{o.to} + date::days{3}};
}

// Made anew for each logger, because records add up inside it and one logger's levels must not run
// into the next.
indicators::Calculator CalculatorFor(const Context& c) {
  return indicators::Calculator(c.zone, c.options.from, c.options.to, c.options.periods, c.options.coverage);
}

// Writes the table a logger at a time, so only one logger's sums are held.
void WriteIndicators(const Context& c, const std::vector<std::string>& names, std::ostream& out) {
  const auto [from, to] = QueryRange(c.options);
  JsonTable json(c.options, c.zone.name());
  // The opening is written once, ahead of the loop, so the loggers share one table.
  out << (c.options.json ? json.Begin() : CsvHeader() + "\n");
  for (const std::string& name : names) {
    indicators::Calculator calc = CalculatorFor(c);
    c.reader.ForEachRecord(name, from, to, [&](const Record& r) { calc.Add(r.interval); });
    // Limits go with the daily rows alone; hourly rows are built without them.
    const std::vector<TableRow> rows = c.options.hourly ? HourlyRows(name, calc.HourlyLevels())
                                                        : DailyRows(name, calc.DailyLevels(), c.options.limits);
    for (const TableRow& row : rows) out << (c.options.json ? json.Row(row) : CsvLine(row) + "\n");
  }
  if (c.options.json) out << json.End();
}

void WriteHtml(const Context& c, const std::vector<std::string>& names, const std::filesystem::path& folder) {
  std::error_code ec;
  // A folder that is already there is no error. The error_code form is used so that a failure
  // leaves as PlatformError, which RunReport turns into kReportFile.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw PlatformError::OfFile(FileFailureCode(ec.value()), folder.string(), ec.message());
  const auto [from, to] = QueryRange(c.options);
  // The time history shows the dates asked for, local midnight to midnight.
  const auto shownFrom = c.zone.to_sys(date::local_days{c.options.from}, date::choose::earliest);
  // The day is added in local time before the conversion, so a last date of 23 or 25 hours is
  // shown whole. Choosing earliest settles a midnight that a clock change repeats or skips, where
  // to_sys would otherwise throw.
  const auto shownTo = c.zone.to_sys(date::local_days{c.options.to} + date::days{1}, date::choose::earliest);
  std::vector<FleetRow> fleet;
  std::vector<LoggerSection> sections;
  for (size_t n = 0; n < names.size(); ++n) {
    fleet.push_back(c.reader.Fleet(names[n]));
    indicators::Calculator calc = CalculatorFor(c);
    std::vector<HistoryPoint> points;
    LoggerSection s;
    s.name = names[n];
    c.reader.ForEachRecord(names[n], from, to, [&](const Record& r) {
      calc.Add(r.interval);
      // An interval belongs to the date that holds its midpoint: ten minutes from 23:57 have their
      // middle at 00:02 and count for the next day. The calculator is fed before this test and so
      // gets the records of the wider query range too.
      const auto mid = r.interval.start + r.interval.length / 2;
      if (mid < shownFrom || mid >= shownTo) return;
      ++s.records;
      // A marked interval counts as a record and keeps its place in time, but passes no levels to
      // the chart.
      if (!r.interval.marker) points.push_back({r.interval.start, r.interval.length, r.interval.leq, r.l90});
      else points.push_back({r.interval.start, r.interval.length, std::nullopt, std::nullopt});
    });
    s.days = calc.DailyLevels();
    s.rows = DailyRows(s.name, s.days, c.options.limits);
    // Named by position, so characters in a logger's name never reach a file name.
    const std::string stem = "logger-" + std::to_string(n + 1);
    s.historyImage = stem + "-history.svg";
    s.dailyImage = stem + "-daily.svg";
    WriteWholeFile(folder / s.historyImage, TimeHistorySvg(std::move(points), shownFrom, shownTo, c.zone));
    WriteWholeFile(folder / s.dailyImage, DailySvg(s.days, c.options.limits));
    sections.push_back(std::move(s));
  }
  // The page last: a report whose index.html is there is whole.
  WriteWholeFile(folder / "index.html", IndexHtml(c.options, c.zone.name(), fleet, sections));
}

// Both lookups report failure by throwing runtime_error, which becomes null and a reason here. The
// zone belongs to the date library and is not to be freed.
const date::time_zone* FindZone(const std::optional<std::string>& name, std::string& error) {
  try {
    return name ? date::locate_zone(*name) : date::current_zone();
  } catch (const std::runtime_error& e) {
    error = name ? "unknown time zone \"" + *name + "\""
                 : std::string("the host's time zone is unknown: ") + e.what();
    return nullptr;
  }
}

}  // namespace

int RunReport(const std::vector<std::string>& args, store::Database& store,
              const std::vector<std::string>& fleetNames, std::ostream& out, std::ostream& err,
              const std::string& program) {
  std::string error;
  const std::optional<Options> options = ParseOptions(args, error);
  // The zone is looked up only when the options parsed, so error still holds the first reason.
  const date::time_zone* zone = options ? FindZone(options->timeZone, error) : nullptr;
  if (!options || !zone) {
    err << program << " report: " << error << "\n\n" << Usage();
    return kReportUsage;
  }
  StoreReader reader(store);
  const std::vector<std::string> known = reader.LoggerNames();
  std::vector<std::string> names = !options->loggers.empty() ? options->loggers
                                   : !fleetNames.empty()     ? fleetNames
                                                             : known;
  // An unknown name is reported but stays in the list, and the exit status does not change.
  for (const std::string& name : names)
    if (std::find(known.begin(), known.end(), name) == known.end())
      err << program << " report: the store has nothing of logger \"" << name << "\"\n";
  const Context c{*options, *zone, reader};
  try {
    if (options->kind == Kind::Html) {
      WriteHtml(c, names, *options->out);
    } else if (!options->out || *options->out == "-") {
      WriteIndicators(c, names, out);
    } else {
      // The table is finished in memory first, so a store that throws midway does so before the
      // file is touched.
      std::ostringstream text;
      WriteIndicators(c, names, text);
      std::filesystem::path path = *options->out;
      WriteWholeFile(path, text.str());
    }
  } catch (const PlatformError& e) {
    // Some failures carry no file name; their detail is printed instead. Images written before a
    // failure stay in the folder.
    err << program << " report: " << (e.file().empty() ? e.detail() : e.file() + ": " + e.reason()) << "\n";
    return kReportFile;
  }
  return kReportDone;
}

}  // namespace kx410::report
