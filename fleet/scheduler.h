#pragma once
// Many loggers in one run: loggers on different ports at the same time
// (each in a thread of its own, at most `jobs` at once), loggers on one
// port (one modem line, two names of one adapter) one after another, since
// a port can carry only one link. Each logger's failure is its own: the
// others go on. An end signal stops every logger the orderly way and
// starts no more.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fleet/fleet_file.h"

namespace kx410::fleet {

// Asked once for the whole run by whichever thread meets the signal first;
// every session looks at it in its waits.
class StopFlag {
 public:
  void Request(int signalNumber) {
    int none = 0;
    signal_.compare_exchange_strong(none, signalNumber);
  }
  // The signal that asked the run to end, or 0.
  int Requested() const { return signal_.load(); }

 private:
  std::atomic<int> signal_{0};
};

// What one logger's sync came to, for the end table, the JSON, the alerts
// and the status.
struct LoggerResult {
  std::string name;
  std::string serial;     // empty when the logger did not answer
  bool answered = false;  // linked, and the sync ran to its end
  bool started = false;   // false: the run ended before its turn
  // Not this worker's to poll this run (another worker holds its lease, it
  // waits for the shared store, or its lease was lost during the turn): no
  // failure of its own.
  bool skipped = false;
  std::string outcome;    // the sync's ("done"), or what happened, in the console's words
  int exitStatus = 0;     // the batch's exit status for this logger alone
  bool caughtUp = false;  // the store's catch-up ran (else no counts to give)
  int newMeasurements = 0;
  int64_t newRecords = 0;
  std::optional<int> batteryPercent;
  std::optional<int> memoryUsedPercent;
  std::optional<double> memoryFullDays;
  std::optional<double> clockOffsetS;  // after the contact
  bool clockSet = false;
  double seconds = 0;
};

// One logger's sync: must return (never throw) unless the run is stopping.
using SyncOne = std::function<LoggerResult(const LoggerEntry& logger, StopFlag& stop)>;

struct ScheduleOptions {
  // Threads at most; 0: one per port.
  int jobs = 0;
  // The port a logger's link takes, to group loggers that share one
  // (identity by default: the name as written).
  std::function<std::string(const LoggerEntry&)> portOf;
  // Told of each logger as it ends, from its thread (under a lock: one at a time).
  std::function<void(const LoggerResult&)> done;
};

// Loggers grouped by port, in the order of the first logger of each group.
std::vector<std::vector<LoggerEntry>> GroupByPort(const std::vector<LoggerEntry>& loggers,
                                                  const std::function<std::string(const LoggerEntry&)>& portOf);

// Syncs every logger; the results in the order of `loggers`.
std::vector<LoggerResult> RunSchedule(const std::vector<LoggerEntry>& loggers, const SyncOne& sync, StopFlag& stop,
                                      const ScheduleOptions& options = {});

}  // namespace kx410::fleet
