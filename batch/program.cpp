/*
 * Parses the command line, runs the one command it names and returns the exit status. RunBatch
 * wraps RunCommand so that the state of standard output is judged last, for help and version texts
 * too. Export and plot are done here, without a link to the logger; the other commands are handed
 * on by type. Command failures either come back as a status or leave as exceptions through Run's
 * Guard.
 */
#include "batch/program.h"

#include <variant>

#include "batch/command_line.h"
#include "batch/export.h"
#include "batch/outcome.h"
#include "batch/plot_name.h"
#include "batch/run.h"
#include "batch/session.h"
#include "batch/store_export.h"
#include "batch/version.h"
#include "common/failure.h"
#include "common/numbers.h"
#include "platform/png.h"

namespace kx410::batch {

namespace {

int Report(Environment& env, const Outcome& outcome) {
  if (!outcome.message.empty()) env.err << "kx410-batch: " << outcome.message << '\n';
  return outcome.status;
}

// Reads the whole data file before writing a row, so a read failure leaves no partial export
// behind. Rows that could be read are still written when others could not, and the run then ends
// with status 1.
int RunExport(const ExportCommand& c, Run& run) {
  Environment& env = run.env;
  DiskFiles files(env.workingFolder);
  ExportLines lines;
  try {
    const auto reader = files.OpenRead(c.dataFile);
    while (!reader->AtEnd()) {
      if (const auto line = reader->ReadLine(kMaxExportLineLength)) lines.Add(*line);
      else lines.AddTooLong();
    }
  } catch (const PlatformError& e) {
    // The error may not name its file; the path from the command line then stands in.
    Outcome o = FileFailureOutcome(e.code(), e.file().empty() ? c.dataFile : e.file(), e.reason());
    o.message = c.dataFile + ": " + o.message;
    return Report(env, o);
  }
  const ExportTable table = lines.Finish();
  for (const ExportProblem& p : table.problems)
    env.err << "kx410-batch: " << c.dataFile << " line " << p.line << ": " << VisibleText(p.reason) << '\n';
  // Checked after the problem lines are printed, so they can explain why no block was found, and
  // before an output file is touched.
  if (table.blocks == 0) return Report(env, {kExitFile, c.dataFile + " holds no data block"});
  std::string text;
  for (const std::string& row : table.rows) text += row + "\n";
  if (c.out) {
    try {
      WriteWholeFile(files.Resolve(*c.out), text);
    } catch (const PlatformError& e) {
      Outcome o = FileFailureOutcome(e.code(), e.file().empty() ? *c.out : e.file(), e.reason());
      o.message = *c.out + ": " + o.message;
      return Report(env, o);
    }
  } else {
    // Flushed before the closing message about unread lines; a failure stays in the stream's
    // state, where RunBatch finds it.
    env.out << text << std::flush;
  }
  if (!table.problems.empty())
    return Report(env, {kExitFailed, std::to_string(table.problems.size()) + " line(s) of " + c.dataFile +
                                         " could not be read as data and are not in the export"});
  return kExitDone;
}

int RunPlot(const PlotCommand& c, Run& run) {
  Environment& env = run.env;
  // Only the colours of the definitions file matter here; without a file the
  // plot is drawn in the console's colour scheme.
  Settings settings;
  settings.colourTable = kColourScheme;
  if (const auto s = run.ReadSettings(/*required=*/run.line.options.definitionsPath.has_value())) settings = *s;
  PlotSettings plot;
  plot.filePath = ConsoleFileName(env.workingFolder, settings.dataPath, c.dataFile);
  if (c.startLine) plot.startLine = *c.startLine;
  if (c.intervalCount) plot.intervalCount = *c.intervalCount;
  // One bound alone is ignored and the plot keeps its own scale. Given -10 and 40, the range is
  // 50; it is stored separately, so it must be set along with the bounds.
  if (c.scaleMin && c.scaleMax) {
    plot.scaleMin = *c.scaleMin;
    plot.scaleMax = *c.scaleMax;
    plot.scaleRange = plot.scaleMax - plot.scaleMin;
  }
  // Declared before the session, which works on it by reference, and so destroyed after it.
  const auto platform = env.drawingPlatform();
  // Plotting does not link, so empty access codes are enough; the idle step only looks for a
  // request to stop.
  Session session(*platform, settings, AccessCodes{}, [&run] { run.CheckStop(); });
  session.DrawPlot(plot);
  std::filesystem::path png = c.png;
  // Resolved against the environment's working folder, like the data file, not the process's
  // current one.
  if (png.is_relative()) png = env.workingFolder / png;
  WriteScreenPng(session.Display(), png.string());
  return kExitDone;
}

int RunCommand(const std::vector<std::string>& args, Environment& env) {
  std::string error;
  const std::optional<CommandLine> line = ParseCommandLine(args, error);
  if (!line) {
    env.err << "kx410-batch: " << error << "\n\n" << Usage();
    return kExitUsage;
  }
  if (line->help) {
    env.out << Usage();
    return kExitDone;
  }
  if (line->version) {
    env.out << VersionText();
    return kExitDone;
  }
  Run run(*line, env);
  return run.Guard([&]() -> int {
    // Command types not named here fall to the RunLinked overloads, so a new type without a branch
    // or an overload does not compile.
    return std::visit(
        [&](const auto& command) -> int {
          using C = std::decay_t<decltype(command)>;
          if constexpr (std::is_same_v<C, ExportCommand>) return RunExport(command, run);
          else if constexpr (std::is_same_v<C, StoreExportCommand>) return RunStoreExport(command, run);
          else if constexpr (std::is_same_v<C, PlotCommand>) return RunPlot(command, run);
          else if constexpr (std::is_same_v<C, ListPortsCommand>) return RunListPorts(command, run);
          else return RunLinked(command, run);
        },
        line->command);
  });
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, Environment& env) {
  const int status = RunCommand(args, env);
  // Standard output is checked once the command is done: a report to a
  // full disk or a closed pipe is a file error, not a success (a failure
  // that came first keeps its own status).
  env.out.flush();
  if (env.out.fail()) {
    // The reason is fetched before the message is written, because main's version reads errno,
    // which further output could change.
    const std::string reason = env.outputFailure ? env.outputFailure() : "";
    env.err << "kx410-batch: standard output could not be written" << (reason.empty() ? "" : ": " + reason)
            << '\n';
    // A status of 0 becomes 5 here, while a 3 from a silent logger stays 3.
    if (status == kExitDone) return kExitFile;
  }
  return status;
}

}  // namespace kx410::batch
