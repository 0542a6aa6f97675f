/*
 * Flattens computed levels into one row per indicator and renders each row as a CSV line or a JSON
 * object. DailyRows and HourlyRows build the rows; CsvLine and JsonTable::Row both take their
 * verdict from Exceeds and their numbers from the same formatters, so the two outputs agree. JSON
 * pieces form a document only when joined in the order Begin, rows, End.
 */
#include "report/table.h"

#include <cmath>
#include <cstdio>

namespace kx410::report {

namespace {

// The format must consume exactly one double. Output beyond 63 characters is cut, and the decimal
// point follows the C locale.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string CoverageText(double c) { return Format("%.3f", c); }

}  // namespace

std::vector<TableRow> DailyRows(const std::string& logger, const std::vector<indicators::Daily>& days,
                                const Limits& limits) {
  std::vector<TableRow> rows;
  for (const indicators::Daily& d : days) {
    // A day without a level still gets its five rows, with the level left absent.
    rows.push_back({logger, d.date, "Ld", d.ld, limits.day});
    rows.push_back({logger, d.date, "Le", d.le, limits.evening});
    rows.push_back({logger, d.date, "Ln", d.ln, limits.night});
    rows.push_back({logger, d.date, "Lden", d.lden, limits.lden});
    rows.push_back({logger, d.date, "Ldn", d.ldn, limits.ldn});
  }
  return rows;
}

std::vector<TableRow> HourlyRows(const std::string& logger, const std::vector<indicators::Hourly>& hours) {
  std::vector<TableRow> rows;
  for (const indicators::Hourly& h : hours) {
    char name[8];
    std::snprintf(name, sizeof name, "H%02d", h.hour);
    // Without a limit, Exceeds has no verdict for hours: an empty CSV field, null in JSON.
    rows.push_back({logger, h.date, name, h.level, std::nullopt});
  }
  return rows;
}

std::optional<double> WrittenLevel(const TableRow& row) {
  if (!row.level.db) return std::nullopt;
  return std::round(*row.level.db * 10) / 10;
}

std::optional<bool> Exceeds(const TableRow& row) {
  if (!row.level.db || !row.limit) return std::nullopt;
  // In whole tenths, so a level written as the limit never exceeds it.
  return std::round(*row.level.db * 10) > std::round(*row.limit * 10);
}

std::string LevelText(double db) { return Format("%.1f", std::round(db * 10) / 10); }

std::string LimitText(double db) { return Format("%g", db); }

std::string DateText(const date::year_month_day& d) { return date::format("%F", d); }

std::string CsvText(const std::string& text) {
  // Blanks at either end also force quotes, since some readers trim bare fields; an empty text
  // stays bare.
  if (text.find_first_of(",\"\r\n") == std::string::npos &&
      (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string quoted = "\"";
  // A quote inside is doubled: a"b becomes "a""b".
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvHeader() { return "logger,date,indicator,level_db,coverage,limit_db,exceeds"; }

// Absent values leave their field empty but keep the comma, so the columns stay aligned with
// CsvHeader.
std::string CsvLine(const TableRow& row) {
  const auto exceeds = Exceeds(row);
  return CsvText(row.logger) + "," + DateText(row.date) + "," + row.indicator + "," +
         (row.level.db ? LevelText(*row.level.db) : "") + "," + CoverageText(row.level.coverage) + "," +
         (row.limit ? LimitText(*row.limit) : "") + "," + (exceeds ? (*exceeds ? "true" : "false") : "");
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so UTF-8 bytes from 0x80 up are not taken for control characters and pass through
  // unchanged.
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Only a reference to the options is kept, so they must outlive this object.
JsonTable::JsonTable(const Options& options, const std::string& timeZone) : options_(options), zone_(timeZone) {}

std::string JsonTable::Begin() const {
  return "{\"from\":" + JsonString(DateText(options_.from)) + ",\"to\":" + JsonString(DateText(options_.to)) +
         ",\"timezone\":" + JsonString(zone_) + ",\"coverage_threshold\":" + Format("%g", options_.coverage) +
         ",\"rows\":[";
}

std::string JsonTable::Row(const TableRow& row) {
  const auto exceeds = Exceeds(row);
  // The separator goes before the row, so no comma trails the last one; first_ is never reset, so
  // each document needs a new object.
  std::string text = first_ ? "\n" : ",\n";
  first_ = false;
  return text + "{\"logger\":" + JsonString(row.logger) + ",\"date\":" + JsonString(DateText(row.date)) +
         ",\"indicator\":" + JsonString(row.indicator) +
         ",\"level_db\":" + (row.level.db ? LevelText(*row.level.db) : "null") +
         ",\"coverage\":" + CoverageText(row.level.coverage) +
         ",\"limit_db\":" + (row.limit ? LimitText(*row.limit) : "null") +
         ",\"exceeds\":" + (exceeds ? (*exceeds ? "true" : "false") : "null") + "}";
}

std::string JsonTable::End() const { return "\n]}\n"; }

}  // namespace kx410::report
