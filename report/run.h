#pragma once
// `report indicators` and `report html`, for kx410-batch (one store, its
// loggers) and for kx410-fleet (the fleet's loggers):
//
//   int status = RunReport(args, store, fleetNames, out, err, "kx410-fleet");
//
// `args` are the words after "report" ("indicators --from 2026-06-01 ...").
// `fleetNames` are the loggers reported when the command names none; empty
// means every logger in the store. The table goes to `out` with "--out -"
// (or no --out); messages go to `err`, each starting with `program`.
// Returns 0 when done, 2 for a usage error (nothing read), 5 when a file
// could not be written. What the store throws is left to the caller, who
// knows its exit status.

#include <ostream>
#include <string>
#include <vector>

#include "store/database.h"

namespace kx410::report {

inline constexpr int kReportDone = 0;
inline constexpr int kReportUsage = 2;
inline constexpr int kReportFile = 5;

int RunReport(const std::vector<std::string>& args, store::Database& store,
              const std::vector<std::string>& fleetNames, std::ostream& out, std::ostream& err,
              const std::string& program);

}  // namespace kx410::report
