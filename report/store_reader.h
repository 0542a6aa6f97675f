#pragma once
// The report's reading of the store's contract tables: the loggers, their
// interval records between two instants (streamed, so memory does not grow
// with the store), and what the fleet's contacts and alerts say of them.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "indicators/indicators.h"
#include "store/database.h"

namespace kx410::report {

// One interval record of a logger, with the statistics the report draws.
struct Record {
  indicators::Interval interval;
  std::optional<double> l90;
};

struct FleetRow {
  std::string name;
  std::string serial;          // empty when never read
  std::string lastContactUtc;  // ISO 8601, empty when never contacted
  std::string lastOutcome;     // the last contact's outcome
  std::optional<long long> batteryPercent;
  std::optional<long long> memoryUsedPercent;
  std::optional<double> clockOffsetS;
  std::vector<std::string> openAlerts;  // "kind: text"
};

// "2026-12-20T22:00:00Z" (fractions of a second ignored); nullopt for
// anything else.
std::optional<indicators::UtcSeconds> ParseUtc(const std::string& text);
std::string UtcText(indicators::UtcSeconds t);

class StoreReader {
 public:
  explicit StoreReader(store::Database& rows) : rows_(rows) {}

  // Every logger in the store by name (its serial when it has none), sorted.
  std::vector<std::string> LoggerNames();

  // The records of logger `name` stamped in [from, to), each given to
  // `each` as it is read, in no particular order.
  void ForEachRecord(const std::string& name, indicators::UtcSeconds from, indicators::UtcSeconds to,
                     const std::function<void(const Record&)>& each);

  FleetRow Fleet(const std::string& name);

 private:
  bool HasTable(const std::string& table);
  store::Database& rows_;
};

}  // namespace kx410::report
