#pragma once
// The end of a fleet sync as a person and a script read it: one table row
// per logger, or the same as one JSON document. Pure.

#include <string>
#include <vector>

#include "batch/json.h"
#include "fleet/scheduler.h"

namespace kx410::fleet {

// Rows as columns two blanks apart, each as wide as its widest cell.
std::string Columns(const std::vector<std::vector<std::string>>& rows);

// Columns: name, serial, outcome, new measurements, new records, battery
// (%), memory used (%), clock offset (s, logger minus UTC, after the
// contact), time taken (s). A value the logger did not give is "-".
std::string SummaryTable(const std::vector<LoggerResult>& results);

// {"loggers":[{...}, ...], "failed": N}, the loggers in the table's order.
batch::Json SummaryJson(const std::vector<LoggerResult>& results);

// 0 when every logger answered, 1 when any did not.
int SummaryExitStatus(const std::vector<LoggerResult>& results);

}  // namespace kx410::fleet
