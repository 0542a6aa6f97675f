#pragma once
// A real SQLite file with the store's contract tables, read by the report
// through its Rows seam, and helpers that put loggers, contacts and
// interval records in it.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/rows.h"
#include "report/store_reader.h"

namespace kx410::test {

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

class SqliteStore : public report::Rows {
 public:
  explicit SqliteStore(const std::filesystem::path& path, bool create = true) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
    if (create) Exec(kContractSchema);
  }
  ~SqliteStore() override { sqlite3_close(db_); }
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  report::Flavour flavour() const override { return report::Flavour::Sqlite; }

  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(why + " in " + sql);
    }
  }

  void Query(const std::string& sql, const std::vector<report::Cell>& params,
             const std::function<bool(const report::CellRow&)>& each) override {
    sqlite3_stmt* st = Prepare(sql, params);
    report::CellRow row;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      row.assign(static_cast<size_t>(sqlite3_column_count(st)), {});
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: row[i] = static_cast<std::int64_t>(sqlite3_column_int64(st, i)); break;
          case SQLITE_FLOAT: row[i] = sqlite3_column_double(st, i); break;
          case SQLITE_TEXT: row[i] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i))); break;
          default: break;
        }
      }
      if (!each(row)) break;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }

  // One statement with parameters.
  void Run(const std::string& sql, const std::vector<report::Cell>& params) {
    sqlite3_stmt* st = Prepare(sql, params);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }

  void Logger(const std::string& serial, const std::string& name) {
    Run("INSERT INTO loggers VALUES ($1, $2, NULL, NULL)", {serial, name});
  }

  // A measurement of `serial` whose records are `minutes` long; its id.
  std::int64_t Measurement(const std::string& serial, int buffer, int minutes) {
    Run("INSERT INTO measurements(serial, buffer, start, interval_min, complete) VALUES ($1, $2, $3, $4, 1)",
        {serial, std::int64_t{buffer}, "start-" + std::to_string(buffer), std::int64_t{minutes}});
    return sqlite3_last_insert_rowid(db_);
  }

  // `count` records stamped every `minutes` from `firstStamp` (a stamp
  // ends its interval), all at `leq` with L90 10 dB below.
  void Records(std::int64_t measurement, date::sys_seconds firstStamp, int count, int minutes, double leq) {
    Exec("BEGIN");
    for (int i = 0; i < count; ++i)
      Record(measurement, firstStamp + std::chrono::minutes{minutes * i}, leq, leq - 10);
    Exec("COMMIT");
  }
  void Record(std::int64_t measurement, date::sys_seconds stamp, std::optional<double> leq,
              std::optional<double> l90, const std::string& marker = "") {
    const auto cell = [](const std::optional<double>& v) { return v ? report::Cell{*v} : report::Cell{}; };
    Run("INSERT INTO intervals(measurement_id, seq, utc, leq, l90, marker)"
        " VALUES ($1, (SELECT COUNT(*) FROM intervals WHERE measurement_id = $1), $2, $3, $4, $5)",
        {measurement, report::UtcText(stamp), cell(leq), cell(l90),
         marker.empty() ? report::Cell{} : report::Cell{marker}});
  }

 private:
  sqlite3_stmt* Prepare(const std::string& sql, const std::vector<report::Cell>& params) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in " + sql);
    for (size_t i = 0; i < params.size(); ++i) {
      const int at = sqlite3_bind_parameter_index(st, ("$" + std::to_string(i + 1)).c_str());
      if (at == 0) continue;
      const report::Cell& p = params[i];
      if (const auto* n = std::get_if<std::int64_t>(&p)) sqlite3_bind_int64(st, at, *n);
      else if (const auto* d = std::get_if<double>(&p)) sqlite3_bind_double(st, at, *d);
      else if (const auto* s = std::get_if<std::string>(&p))
        sqlite3_bind_text(st, at, s->c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_null(st, at);
    }
    return st;
  }
  sqlite3* db_ = nullptr;
};

}  // namespace kx410::test
