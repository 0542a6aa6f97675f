#pragma once
// One run of kx410-fleet: the command line, the fleet file read and
// checked, the store opened, the command run, its outcome turned into the
// exit status. Everything outside the program comes in through the
// environment, so a test runs it against simulated loggers.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fleet/contact.h"
#include "platform/platform.h"
#include "platform/posix/child_process.h"
#include "platform/posix/file_lock.h"
#include "store/database.h"
#include "store/store.h"

namespace kx410::fleet {

enum FleetExit : int {
  kFleetDone = 0,
  kFleetLoggerFailed = 1,
  kFleetUsage = 2,
  kFleetLocked = 4,  // another sync of the fleet holds the store's lock (--no-wait)
  kFleetStore = 5,   // the store cannot be opened, read or written
};

// How long an alert's command may take before it is killed: a notifier
// that hangs on a dead network must not hold the fleet's sync up for long.
inline constexpr int kAlertCommandLimitMs = 30000;

struct FleetEnvironment {
  FleetEnvironment(std::ostream& o, std::ostream& e) : out(o), err(e) {}
  std::ostream& out;
  std::ostream& err;
  std::filesystem::path workingFolder = std::filesystem::current_path();
  // The whole text of a file. Throws PlatformError::OfFile.
  std::function<std::string(const std::filesystem::path&)> readText;
  // A platform for one logger's turn, with `device` behind COM1 and its
  // traffic written to `trafficLog` when set. Throws PlatformError.
  std::function<std::unique_ptr<Platform>(const std::string& device,
                                          const std::optional<std::filesystem::path>& trafficLog)>
      loggerPlatform;
  // The store: a connection of its own for each caller (one per thread).
  // Throws store::StoreError.
  std::function<std::unique_ptr<store::Database>(const std::string& store)> openStore;
  // Runs an alert's command.
  std::function<ChildOutcome(const std::vector<std::string>& words,
                             const std::vector<std::pair<std::string, std::string>>& environment, int limitMs)>
      runCommand = RunChild;
  // Seconds since 1970 UTC.
  std::function<int64_t()> utcNow;
  // The number of an end signal that has arrived, or 0 (looked at between
  // loggers; a linked logger's platform looks for it in its waits).
  std::function<int()> stopSignal;
  // Writes a whole file, replacing the old one only when the new one is complete.
  std::function<void(const std::filesystem::path&, const std::string&)> replaceFile;
};

// Runs the command of `args` (the words after the program name); returns the exit status.
int RunFleet(const std::vector<std::string>& args, FleetEnvironment& env);

}  // namespace kx410::fleet
