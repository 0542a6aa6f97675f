#pragma once
// What one run of kx410-batch keeps while its command runs: the command
// line, the environment, and the ways out that every command shares (a
// failure code, a stop signal, a problem with the settings).

#include <functional>
#include <optional>
#include <string>

#include "batch/command_line.h"
#include "batch/program.h"
#include "settings/access.h"
#include "settings/definitions.h"

namespace kx410::batch {

// The settings do not allow the command (for example the modem path without
// a number to dial); a usage error.
struct SettingsProblem {
  std::string text;
};

class Run {
 public:
  Run(const CommandLine& l, Environment& e) : line(l), env(e) {}

  // The definitions file (--def, or KX410.DEF in the working folder), with
  // the options put over it. Without `required` a missing file gives
  // nullopt; otherwise it throws PlatformError or DefinitionsError.
  std::optional<Settings> ReadSettings(bool required);
  // ACCESS.DEF beside the definitions file.
  AccessCodes ReadAccess();
  // The folder of the definitions file in use, where its ACCESS.DEF and
  // ports.conf are.
  std::filesystem::path DefinitionsFolder() const { return DefinitionsPath().parent_path(); }
  // Throws EndRequested when the environment says a signal to end has
  // arrived (the real platform's idle step throws it by itself).
  void CheckStop();

  // Runs a command; its failures become the exit status and a message.
  int Guard(const std::function<int()>& command);

  const CommandLine& line;
  Environment& env;
  // The logger's logging timer mode as last read: a device time-out with the
  // timer armed means the logger has switched itself off.
  int loggingTimerMode = 0;

 private:
  std::filesystem::path DefinitionsPath() const;
};

// The commands that talk to the logger.
int RunLinked(const StatusCommand& c, Run& run);
int RunLinked(const ClockCommand& c, Run& run);
int RunLinked(const DownloadCommand& c, Run& run);
int RunLinked(const SyncCommand& c, Run& run);
// list-ports, which opens each device only to look at it.
int RunListPorts(const ListPortsCommand& c, Run& run);

}  // namespace kx410::batch
