/*
 * Turns the per-logger results of a sync into an aligned text table, a JSON document and an exit
 * status. The table and the JSON walk the same results in the same order and withhold the same
 * values: new counts unless the logger caught up, time unless its contact started. The JSON's
 * failure count and the exit status use one test written out twice, so a change to either must be
 * made to both.
 */
#include "fleet/summary.h"

#include <algorithm>
#include <cstdio>

namespace kx410::fleet {

namespace {

// With `sign`, zero and positive figures get a "+", so Fixed(3.26, 1, true) is "+3.3". Text beyond
// 63 characters is cut, not overrun.
std::string Fixed(double v, int decimals, bool sign = false) {
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
  return text;
}

template <class T>
batch::Json OrNull(const std::optional<T>& v) {
  return v ? batch::Json(*v) : batch::Json();
}

}  // namespace

std::string Columns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> width;
  for (const auto& row : rows) {
    // Rows may differ in length; the list of widths only grows, so a short row never drops a
    // column.
    width.resize(std::max(width.size(), row.size()), 0);
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      line += row[c];
      // The last cell of a row gets no padding, so no line ends in blanks. A 3-byte cell in a
      // column 6 wide gets 3 + 2 = 5. Widths count bytes, not characters.
      if (c + 1 < row.size()) line += std::string(width[c] - row[c].size() + 2, ' ');
    }
    text += line + "\n";
  }
  return text;
}

std::string SummaryTable(const std::vector<LoggerResult>& results) {
  std::vector<std::vector<std::string>> rows = {{"name", "serial", "outcome", "new measurements", "new records",
                                                 "battery %", "memory %", "clock s", "time s"}};
  for (const LoggerResult& r : results) {
    // Cells are matched to the headings by position alone, so a new column needs its place in both
    // lists.
    rows.push_back({r.name, r.serial.empty() ? "-" : r.serial, r.outcome,
                    r.caughtUp ? std::to_string(r.newMeasurements) : "-",
                    r.caughtUp ? std::to_string(r.newRecords) : "-",
                    r.batteryPercent ? std::to_string(*r.batteryPercent) : "-",
                    r.memoryUsedPercent ? std::to_string(*r.memoryUsedPercent) : "-",
                    r.clockOffsetS ? Fixed(*r.clockOffsetS, 0, true) + (r.clockSet ? " (set)" : "") : "-",
                    r.started ? Fixed(r.seconds, 1) : "-"});
  }
  return Columns(rows);
}

batch::Json SummaryJson(const std::vector<LoggerResult>& results) {
  batch::Json loggers = batch::Json::Array();
  int failed = 0;
  for (const LoggerResult& r : results) {
    // A skipped logger is no failure, but one that answered and ended with a nonzero status is.
    if (!r.skipped && (!r.answered || r.exitStatus != 0)) ++failed;
    batch::Json j = batch::Json::Object();
    j.Add("name", r.name);
    j.Add("serial", r.serial.empty() ? batch::Json() : batch::Json(r.serial));
    j.Add("answered", r.answered);
    j.Add("outcome", r.outcome);
    j.Add("exit_status", r.exitStatus);
    // 0 means caught up with nothing new; an empty value means the logger did not catch up.
    j.Add("new_measurements", r.caughtUp ? batch::Json(r.newMeasurements) : batch::Json());
    j.Add("new_records", r.caughtUp ? batch::Json(r.newRecords) : batch::Json());
    j.Add("battery_percent", OrNull(r.batteryPercent));
    j.Add("memory_used_percent", OrNull(r.memoryUsedPercent));
    j.Add("memory_full_days", OrNull(r.memoryFullDays));
    j.Add("clock_offset_s", OrNull(r.clockOffsetS));
    j.Add("clock_set", r.clockSet);
    j.Add("seconds", r.started ? batch::Json(r.seconds) : batch::Json());
    loggers.Push(std::move(j));
  }
  batch::Json doc = batch::Json::Object();
  doc.Add("loggers", std::move(loggers));
  doc.Add("failed", failed);
  return doc;
}

// Stops at the first failure; an empty list gives 0.
int SummaryExitStatus(const std::vector<LoggerResult>& results) {
  for (const LoggerResult& r : results)
    if (!r.skipped && (!r.answered || r.exitStatus != 0)) return 1;
  return 0;
}

}  // namespace kx410::fleet
