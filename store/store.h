// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#pragma once
// The store of everything downloaded: the loggers, every contact with one,
// each measurement (a buffer's log from its start) with its interval and
// short-term Leq records, and the records that could not be read. A
// measurement is known by what identifies the data itself (serial, buffer,
// start), never by a time stamp cursor: a logger clock that is changed or
// a buffer re-used cannot make the store skip or repeat a record. Every
// insert is idempotent, and each measurement's new records are written in
// one transaction of their own, so a kill at any moment leaves the store
// as it was before that measurement or after it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/database.h"

namespace kx410::store {

// One contact with a logger, successful or not. Times are ISO 8601:
// `utc` with a "Z", `logger_clock` as the logger keeps it, without one.
struct ContactRow {
  std::optional<std::string> name;    // the logger's name where the caller has one
  std::optional<std::string> serial;  // none when linking failed
  std::string utc;
  std::optional<std::string> loggerClock;
  std::optional<double> clockOffsetS;  // logger clock - host UTC
  std::optional<std::int64_t> batteryPercent;
  std::optional<double> temperatureC;
  std::optional<std::int64_t> memoryUsedPercent;
  std::optional<std::int64_t> logging;  // 1 logging, 0 standby
  std::optional<std::int64_t> currentBuffer;
  std::string outcome;  // in the console's words
  int exitStatus = 0;
};

struct MeasurementRow {
  std::string serial;
  int buffer = 0;
  std::string start;  // ISO 8601 logger time
  std::optional<std::string> stop;
  std::string title;
  int intervalMin = 0;
  std::string weighting;
  std::string response;
  std::optional<double> preReferenceDb;
  std::optional<double> postReferenceDb;
  double clockOffsetS = 0;
  bool complete = false;
};

// One interval record; a marker has its text in `marker` and no figures
// where it carries none.
struct IntervalRow {
  std::int64_t seq = 0;
  std::string loggerTime;
  std::string utc;
  // Lmax, L1, L5, L10, L50, L90, L95, L99, Lmin, Leq in dB.
  std::array<std::optional<double>, 10> levels{};
  std::optional<double> battery;
  std::optional<double> pressure;  // hPa, with the pressure option instead of the battery
  std::optional<double> temperatureC;
  std::optional<std::int64_t> samples;
  std::optional<std::string> marker;
};

// A short-term Leq value; as in the ".dat" file, only the first of a
// record's fifteen carries a stamp (empty: stored as NULL).
struct ShortLeqRow {
  std::int64_t seq = 0;
  std::string loggerTime;
  std::string utc;
  double leq = 0;
};

struct RejectedRow {
  std::int64_t seq = 0;
  std::string reason;
  std::vector<unsigned char> bytes;
};

// What the store already holds of a measurement.
struct StoredMeasurement {
  std::int64_t id = 0;
  bool complete = false;
  std::int64_t records = 0;  // interval records, rejected ones included: the next seq is records + 1
  std::int64_t shortLeq = 0;
};

// What one StoreMeasurement added (rows that were there already are not counted).
struct StoredCounts {
  std::int64_t intervals = 0;
  std::int64_t shortLeq = 0;
  std::int64_t rejected = 0;
};

struct ExportFilter {
  std::optional<std::string> serial;
  // UTC instants, ISO 8601 ("2026-12-20T22:00:00Z"; a "Z" is assumed).
  std::optional<std::string> fromUtc;  // from this instant on
  std::optional<std::string> toUtc;    // before this instant
};

// The columns of an export row, in order.
extern const std::vector<std::string> kExportColumns;

class Store {
 public:
  // Creates the tables in an empty database and upgrades an older store in
  // place. Throws StoreError (Failed for a store of a newer program).
  explicit Store(Database& db);

  Database& database() { return db_; }
  int SchemaVersion();
  // Takes the write lock and gives it back: Unavailable when the file is
  // read-only or another writer holds it past the busy time-out.
  void CheckWritable();

  // The contact row, and the logger's first and last contact. One transaction.
  void RecordContact(const ContactRow& contact);

  std::optional<StoredMeasurement> Find(const std::string& serial, int buffer, const std::string& start);

  // The measurement's header and the given rows in one transaction; a row
  // whose key is stored already is left as it is. The measurement's stop,
  // completeness and clock offset become those given.
  StoredCounts StoreMeasurement(const MeasurementRow& m, const std::vector<IntervalRow>& intervals,
                                const std::vector<ShortLeqRow>& shortLeq,
                                const std::vector<RejectedRow>& rejected);

  // Interval rows in time order of each measurement (serial, buffer,
  // start, seq), streamed: `row` gets them one at a time as text (empty
  // for NULL) in kExportColumns' order, and returns false to stop.
  void Export(const ExportFilter& filter, const std::function<bool(const std::vector<std::string>&)>& row);

 private:
  // Runs a whole unit (its transaction rolled back by the throw) again
  // when the database failed over to the one standing in for it, so that
  // what a download fetched is kept there rather than lost.
  template <class F>
  auto Whole(F unit) -> decltype(unit()) {
    try {
      return unit();
    } catch (const StoreError& e) {
      if (e.kind != StoreError::Kind::Unavailable || !db_.FailOver()) throw;
    }
    return unit();
  }
  void RecordContactOnce(const ContactRow& contact);
  std::optional<StoredMeasurement> FindOnce(const std::string& serial, int buffer, const std::string& start);
  StoredCounts StoreMeasurementOnce(const MeasurementRow& m, const std::vector<IntervalRow>& intervals,
                                    const std::vector<ShortLeqRow>& shortLeq,
                                    const std::vector<RejectedRow>& rejected);

  Database& db_;
};

// "2026-12-20T22:00:00" less `offsetS` seconds, as "2026-12-20T21:50:00Z";
// empty when `loggerTime` is no date and time.
std::string UtcOf(const std::string& loggerTime, double offsetS);
// Seconds from a to b, both ISO 8601 date and times ("Z" ignored); nullopt
// for one that is none.
std::optional<double> SecondsBetween(const std::string& a, const std::string& b);

}  // namespace kx410::store
