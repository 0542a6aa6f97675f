/*
 * Makes a real SQLite database for tests and fills it with plain INSERT statements. Opening it
 * creates the contract tables, so loggers can be added at once; a measurement returns the id that
 * its interval records need. The alerts table is not created on opening: a test that wants it runs
 * its schema through Exec first.
 */
#pragma once
// A real SQLite file with the store's contract tables, and helpers that put loggers, contacts and
// interval records in it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/store_reader.h"
#include "store/database.h"
#include "store/sqlite_database.h"

namespace kx410::test {

// Exec cuts this text at every semicolon, so none may stand inside a literal here. Logger()
// inserts by position and must change with its table's columns.
inline const char* const kContractSchema = R"(
CREATE TABLE loggers(serial TEXT PRIMARY KEY, name TEXT, first_contact_utc TEXT, last_contact_utc TEXT);
CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT, serial TEXT, utc TEXT, logger_clock TEXT,
  clock_offset_s REAL, battery_percent INTEGER, temperature_c REAL, memory_used_percent INTEGER, logging INTEGER,
  current_buffer INTEGER, outcome TEXT, exit_status INTEGER);
CREATE TABLE measurements(id INTEGER PRIMARY KEY, serial TEXT, buffer INTEGER, start TEXT, stop TEXT, title TEXT,
  interval_min INTEGER, weighting TEXT, response TEXT, pre_reference_db REAL, post_reference_db REAL,
  clock_offset_s REAL, complete INTEGER, UNIQUE(serial, buffer, start));
CREATE TABLE intervals(measurement_id INTEGER, seq INTEGER, logger_time TEXT, utc TEXT, lmax REAL, l1 REAL,
  l5 REAL, l10 REAL, l50 REAL, l90 REAL, l95 REAL, l99 REAL, lmin REAL, leq REAL, battery REAL, pressure REAL,
  temperature_c REAL, samples INTEGER, marker TEXT, PRIMARY KEY(measurement_id, seq));
)";

inline const char* const kAlertsSchema =
    "CREATE TABLE alerts(id INTEGER PRIMARY KEY, name TEXT, kind TEXT, raised_utc TEXT, cleared_utc TEXT, text TEXT)";

// A store file made by the store's own SQLite back-end.
class SqliteStore {
 public:
  // The tables are created without IF NOT EXISTS, so the path must not already hold them.
  explicit SqliteStore(const std::filesystem::path& path) : db_(store::OpenSqlite(path.string())) {
    Exec(kContractSchema);
  }
  store::Database& db() { return *db_; }

  // Statements separated by ";".
  void Exec(const std::string& sql) {
    size_t at = 0;
    while (at < sql.size()) {
      // With no semicolon left, find() gives npos and min() makes it the end of the text: "a;b"
      // yields "a", then "b".
      const size_t end = std::min(sql.find(';', at), sql.size());
      const std::string one = sql.substr(at, end - at);
      if (one.find_first_not_of(" \n") != std::string::npos) db_->Exec(one);
      at = end + 1;
    }
  }

  void Logger(const std::string& serial, const std::string& name) {
    db_->Exec("INSERT INTO loggers VALUES ($1, $2, NULL, NULL)", {serial, name});
  }

  // A measurement of `serial` whose records are `minutes` long; its id.
  std::int64_t Measurement(const std::string& serial, int buffer, int minutes) {
    // The start text depends on the buffer number alone, so a second measurement of the same
    // serial and buffer breaks UNIQUE(serial, buffer, start).
    db_->Exec("INSERT INTO measurements(serial, buffer, start, interval_min, complete) VALUES ($1, $2, $3, $4, 1)",
              {serial, std::int64_t{buffer}, "start-" + std::to_string(buffer), std::int64_t{minutes}});
    // SQLite gives a new row an id one above the largest, so the maximum is the row just inserted.
    return store::AsInt(store::QueryValue(*db_, "SELECT MAX(id) FROM measurements"));
  }

  // `count` records stamped every `minutes` from `firstStamp` (a stamp
  // ends its interval), all at `leq` with L90 10 dB below.
  void Records(std::int64_t measurement, date::sys_seconds firstStamp, int count, int minutes, double leq) {
    // Without a surrounding transaction SQLite would commit each INSERT by itself.
    store::Transaction t(*db_);
    for (int i = 0; i < count; ++i)
      Record(measurement, firstStamp + std::chrono::minutes{minutes * i}, leq, leq - 10);
    t.Commit();
  }
  void Record(std::int64_t measurement, date::sys_seconds stamp, std::optional<double> leq,
              std::optional<double> l90, const std::string& marker = "") {
    const auto value = [](const std::optional<double>& v) { return v ? store::Value{*v} : store::Value{}; };
    // seq is the number of records already there (0, 1, 2 ...), so it follows the order of the
    // calls, not of the stamps.
    db_->Exec(
        "INSERT INTO intervals(measurement_id, seq, utc, leq, l90, marker)"
        " VALUES ($1, (SELECT COUNT(*) FROM intervals WHERE measurement_id = $1), $2, $3, $4, $5)",
        {measurement, report::UtcText(stamp), value(leq), value(l90),
         marker.empty() ? store::Value{} : store::Value{marker}});
  }

 private:
  std::unique_ptr<store::Database> db_;
};

}  // namespace kx410::test
