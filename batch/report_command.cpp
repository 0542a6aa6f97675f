/*
 * Resolves the store's path against the working folder, opens the store and hands it to the report
 * code, turning a missing or unreadable store into kExitFile.
 */
#include "batch/report_command.h"

#include "batch/outcome.h"
#include "report/run.h"
#include "store/sqlite_database.h"

namespace kx410::batch {

int RunReportCommand(const ReportCommand& c, Run& run) {
  std::filesystem::path path = c.store;
  if (path.is_relative()) path = run.env.workingFolder / path;
  // A report only reads: a file that is not there is not made.
  if (!std::filesystem::exists(path)) {
    run.env.err << "kx410-batch: no store at " << path.string() << "\n";
    return kExitFile;
  }
  // The report runs inside the try too, so a StoreError raised while it is reading also ends as
  // kExitFile.
  try {
    const auto db = store::OpenSqlite(path.string(), store::SqliteOptions{.read_only = true});
    return report::RunReport(c.args, *db, {}, run.env.out, run.env.err, "kx410-batch");
  } catch (const store::StoreError& e) {
    run.env.err << "kx410-batch: the store " << path.string() << " could not be read: " << e.what() << "\n";
    return kExitFile;
  }
}

}  // namespace kx410::batch
