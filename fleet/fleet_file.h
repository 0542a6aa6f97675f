#pragma once
// The fleet file: which loggers there are, on which ports, where the store
// is and when an alert is raised. TOML, read whole and checked before
// anything is dialled: an unknown key or a bad value is refused with the
// file, the line and the key named. Pure: text in, a record (or every
// problem found) out.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx410::fleet {

// When a logger needs a visit. An absent limit raises nothing.
struct AlertLimits {
  std::optional<int> batteryBelowPercent;
  std::optional<double> memoryFullWithinDays;
  std::optional<double> clockOffS;
  std::optional<double> noContactHours;
  // Run once per alert raised and once per alert cleared, without a shell;
  // empty: no command.
  std::vector<std::string> command;
};

struct LoggerEntry {
  std::string name;
  std::string port;                  // a device path (or any port name the batch takes)
  std::optional<std::string> modem;  // the number to dial through the modem on that port
  bool pulse = false;
  int baud = 9600;
  // A clock further off than this is set at the contact (in standby).
  std::optional<int> setClockIfOffS;
  // The host that alone may poll this logger when the shared store is out
  // of reach; empty for none.
  std::string worker;
  int line = 0;  // where its table starts in the file
};

struct Fleet {
  std::filesystem::path file;
  // A path (made absolute from the fleet file's folder) or a database
  // connection string, as written.
  std::string store;
  AlertLimits alerts;
  std::vector<LoggerEntry> loggers;
};

// One problem of a fleet file; `line` is 0 when the file has none to name.
struct FleetProblem {
  int line = 0;
  std::string key;  // as "logger[2].baud", empty for the file as a whole
  std::string text;
  bool operator==(const FleetProblem&) const = default;
};

// Every problem of the file, each as "FILE:LINE: KEY: TEXT" on a line of
// its own in what().
class FleetFileError : public std::runtime_error {
 public:
  FleetFileError(const std::filesystem::path& file, std::vector<FleetProblem> problems);
  const std::vector<FleetProblem>& problems() const { return problems_; }

 private:
  std::vector<FleetProblem> problems_;
};

// The store's text names a database server rather than a file.
bool IsConnectionString(const std::string& store);

// Reads the text of `file`. Throws FleetFileError.
Fleet ParseFleet(std::string_view text, const std::filesystem::path& file);

// The loggers called `names`, in the file's order (all of them when
// `names` is empty). Throws FleetFileError naming one not in the file.
std::vector<LoggerEntry> ChooseLoggers(const Fleet& fleet, const std::vector<std::string>& names);

}  // namespace kx410::fleet
