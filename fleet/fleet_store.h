#pragma once
// What the fleet keeps in the store beside the measurements: the alerts
// (a table scripts and the reports read) and each logger's last turn (when
// it was last tried and last reached, what it said, whether its last sync
// succeeded), for `status` without dialling and for the no-contact rule.
// Written through the store's database layer, so it runs on the SQLite
// file and on a shared server alike; every value goes in as a parameter.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "fleet/alert_rules.h"
#include "fleet/scheduler.h"
#include "store/database.h"

namespace kx410::fleet {

struct AlertRow {
  int64_t id = 0;
  std::string name;
  std::string kind;
  std::string raisedUtc;
  std::string clearedUtc;  // empty while open
  std::string text;
  int goodContacts = 0;  // good contacts in a row since the condition last held
};

// A logger's state as the fleet last left it.
struct LoggerState {
  std::string name;
  std::string serial;
  std::string firstAttemptUtc;
  std::string lastAttemptUtc;
  std::string lastContactUtc;  // empty: never reached
  bool lastSyncOk = false;
  std::string outcome;
  std::optional<int> batteryPercent;
  std::optional<int> memoryUsedPercent;
  std::optional<double> memoryFullDays;
  std::optional<double> clockOffsetS;
};

// Seconds since 1970 UTC for "2026-12-20T22:00:00Z" (nullopt for a text
// that is no such time); UtcText (common/calendar.h) writes them.
std::optional<int64_t> UtcSeconds(const std::string& text);

class FleetStore {
 public:
  explicit FleetStore(store::Database& db) : db_(db) {}

  // Makes the fleet's tables where they are missing. Throws StoreError.
  void EnsureSchema();

  std::vector<AlertRow> Alerts(bool includeCleared);
  std::optional<LoggerState> State(const std::string& name);
  std::vector<LoggerState> States();

  // Records a logger's turn at `nowUtc` and steps its alerts; returns the
  // alerts raised and cleared by it (their rows as they now stand), in one
  // transaction. Throws StoreError.
  struct Changes {
    std::vector<AlertRow> raised;
    std::vector<AlertRow> cleared;
  };
  Changes RecordTurn(const LoggerResult& result, const AlertLimits& limits, int64_t nowUtc);

 private:
  store::Database& db_;
};

}  // namespace kx410::fleet
