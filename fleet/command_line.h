#pragma once
// The command line of kx410-fleet. Pure: words in, a record (or the reason
// it is not one) out.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kx410::fleet {

struct FleetOptions {
  std::string fleetFile = "fleet.toml";  // --fleet
  int jobs = 0;                          // --jobs; 0: one per port
  bool quiet = false;                    // --quiet
  std::optional<std::string> logDir;     // --log-dir
  bool noWait = false;                   // --no-wait
  std::optional<std::string> worker;     // --worker: this host's name among the fleet's workers
  int leaseS = 600;                      // --lease: how long a taken logger stays this worker's
  bool operator==(const FleetOptions&) const = default;
};

struct CheckCommand {
  bool operator==(const CheckCommand&) const = default;
};
struct SyncCommand {
  std::vector<std::string> names;
  bool json = false;
  bool operator==(const SyncCommand&) const = default;
};
struct StatusCommand {
  bool json = false;
  std::optional<std::string> prometheus;
  bool operator==(const StatusCommand&) const = default;
};
struct AlertsCommand {
  bool all = false;
  bool operator==(const AlertsCommand&) const = default;
};

using FleetCommand = std::variant<CheckCommand, SyncCommand, StatusCommand, AlertsCommand>;

struct FleetCommandLine {
  FleetOptions options;
  bool help = false;
  bool version = false;
  FleetCommand command;
};

// nullopt and the reason in `error` for what the grammar does not allow.
std::optional<FleetCommandLine> ParseFleetCommandLine(const std::vector<std::string>& args, std::string& error);

std::string FleetUsage();

}  // namespace kx410::fleet
