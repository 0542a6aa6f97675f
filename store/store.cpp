// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#include "store/store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/calendar.h"
#include "common/numbers.h"
#include "store/schema.h"

namespace kx410::store {
namespace {

template <typename T>
Value Opt(const std::optional<T>& v) {
  if (!v) return std::monostate{};
  if constexpr (std::is_same_v<T, std::string>) return *v;
  else if constexpr (std::is_floating_point_v<T>) return static_cast<double>(*v);
  else return static_cast<std::int64_t>(*v);
}

std::optional<int64_t> SecondsOf(const std::string& iso) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char tail = 0;
  const int n = std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
  if (n < 6 || (n == 7 && tail != 'Z')) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
    return std::nullopt;
  return DaysFromCivil({y, mo, d}) * 86400 + h * 3600 + mi * 60 + s;
}

// A value the data file leaves without a stamp is NULL, not an empty text.
Value TextOrNull(const std::string& text) { return text.empty() ? Value{} : Value(text); }

std::string WithZ(const std::string& iso) { return !iso.empty() && iso.back() == 'Z' ? iso : iso + "Z"; }

std::string Text(const Value& v) {
  if (IsNull(v)) return {};
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return NumberDigits(*d);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Rows of one measurement into `table`, several to a statement: a round
// trip a row would make a shared server's store as slow as the network.
// The measurement's id is the statement's first parameter, shared by its
// rows. A chunk is 256 rows on a server; SQLite, in the process, has no
// round trips to save, and the time it takes to prepare a statement grows
// faster than its rows, so there a chunk is 16. What is left over is
// written in chunks of the powers of two it is made of, so that a
// connection meets (and SQLite keeps prepared) only a few texts a table.
// Only new rows come back from RETURNING: one whose key is stored already
// is left as it is and not counted.
template <class R, class F>
std::int64_t InsertRows(Database& db, const std::string& table, const std::string& columns, std::int64_t id,
                        const std::vector<R>& rows, F values) {
  const size_t most = db.dialect() == Dialect::Postgres ? 256 : 16;
  std::int64_t added = 0;
  std::vector<Value> params;
  for (size_t at = 0; at < rows.size();) {
    size_t n = most;
    while (n > rows.size() - at) n /= 2;
    params.assign(1, id);
    std::string sql = "INSERT INTO " + table + "(measurement_id, " + columns + ") VALUES ";
    for (size_t r = 0; r < n; ++r) {
      const size_t first = params.size();
      values(rows[at + r], params);
      sql += r ? ", ($1" : "($1";
      for (size_t k = first; k < params.size(); ++k) sql += ", $" + std::to_string(k + 1);
      sql += ")";
    }
    db.Query(sql + " ON CONFLICT DO NOTHING RETURNING seq", params, [&](const Row&) {
      ++added;
      return true;
    });
    at += n;
  }
  return added;
}

}  // namespace

const std::vector<std::string> kExportColumns = {
    "time", "utc", "serial",  "buffer",   "title",         "weighting", "response", "interval_min",
    "Lmax", "L1",  "L5",      "L10",      "L50",           "L90",       "L95",      "L99",
    "Lmin", "Leq", "battery", "pressure", "temperature_c", "samples",   "marker"};

std::string UtcOf(const std::string& loggerTime, double offsetS) {
  const auto s = SecondsOf(loggerTime);
  if (!s) return {};
  return UtcText(*s - static_cast<int64_t>(std::llround(offsetS)));
}

std::optional<double> SecondsBetween(const std::string& a, const std::string& b) {
  const auto sa = SecondsOf(a), sb = SecondsOf(b);
  if (!sa || !sb) return std::nullopt;
  return static_cast<double>(*sb - *sa);
}

Store::Store(Database& db) : db_(db) {
  int version = SchemaVersion();
  if (version > kSchemaVersion)
    throw StoreError(StoreError::Kind::Failed, "store: written by a newer program (schema version " +
                                                   std::to_string(version) + ", this program knows " +
                                                   std::to_string(kSchemaVersion) + ")");
  if (version == kSchemaVersion) return;
  Transaction tx(db_);
  // PostgreSQL takes no lock at BEGIN: workers on several hosts starting at
  // once would all make the tables. A lock of the transaction's own, the
  // same number for every program of this store, lets one make them.
  if (db_.dialect() == Dialect::Postgres) db_.Exec("SELECT pg_advisory_xact_lock(4104100)");
  // Read again under the write lock: another sync may have just made them.
  version = SchemaVersion();
  if (version < kSchemaVersion) {
    for (const std::string& sql : SchemaUpgrade(db_.dialect(), version)) db_.Exec(sql);
    if (db_.dialect() == Dialect::Sqlite) {
      db_.Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    } else {
      if (version == 0) db_.Exec("CREATE TABLE IF NOT EXISTS kx410_schema(version BIGINT)");
      db_.Exec("DELETE FROM kx410_schema");
      db_.Exec("INSERT INTO kx410_schema(version) VALUES ($1)", {std::int64_t{kSchemaVersion}});
    }
  }
  tx.Commit();
}

void Store::CheckWritable() {
  Transaction tx(db_);
  tx.Commit();
}

int Store::SchemaVersion() {
  if (db_.dialect() == Dialect::Sqlite) return static_cast<int>(AsInt(QueryValue(db_, "PRAGMA user_version")));
  // Read from the catalogue as a table, so that the statement's own
  // snapshot answers: a name looked up (to_regclass) may come from the
  // connection's cache, which does not yet know of a table another worker
  // made while this one waited for the lock.
  if (AsInt(QueryValue(
          db_,
          "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
          "ON n.oid = c.relnamespace WHERE c.relname = 'kx410_schema' AND n.nspname = current_schema()")) == 0)
    return 0;
  return static_cast<int>(AsInt(QueryValue(db_, "SELECT max(version) FROM kx410_schema")));
}

void Store::RecordContact(const ContactRow& c) {
  Whole([&] { RecordContactOnce(c); });
}

void Store::RecordContactOnce(const ContactRow& c) {
  Transaction tx(db_);
  db_.Exec(
      "INSERT INTO contacts(name, serial, utc, logger_clock, clock_offset_s, battery_percent, temperature_c, "
      "memory_used_percent, logging, current_buffer, outcome, exit_status) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)",
      {Opt(c.name), Opt(c.serial), c.utc, Opt(c.loggerClock), Opt(c.clockOffsetS), Opt(c.batteryPercent),
       Opt(c.temperatureC), Opt(c.memoryUsedPercent), Opt(c.logging), Opt(c.currentBuffer), c.outcome,
       std::int64_t{c.exitStatus}});
  if (c.serial) {
    db_.Exec(
        "INSERT INTO loggers(serial, name, first_contact_utc, last_contact_utc) VALUES ($1, $2, $3, $3) "
        "ON CONFLICT(serial) DO UPDATE SET last_contact_utc = excluded.last_contact_utc, "
        "name = COALESCE(excluded.name, loggers.name)",
        {*c.serial, Opt(c.name), c.utc});
  }
  tx.Commit();
}

std::optional<StoredMeasurement> Store::Find(const std::string& serial, int buffer, const std::string& start) {
  return Whole([&] { return FindOnce(serial, buffer, start); });
}

std::optional<StoredMeasurement> Store::FindOnce(const std::string& serial, int buffer, const std::string& start) {
  // One statement: the next record's place is after the last one stored,
  // read or rejected.
  std::optional<StoredMeasurement> found;
  db_.Query(
      "SELECT id, complete, (SELECT max(seq) FROM intervals WHERE measurement_id = m.id), "
      "(SELECT max(seq) FROM rejected WHERE measurement_id = m.id), "
      "(SELECT max(seq) FROM short_leq WHERE measurement_id = m.id) "
      "FROM measurements m WHERE serial = $1 AND buffer = $2 AND start = $3",
      {serial, std::int64_t{buffer}, start}, [&](const Row& r) {
        found = StoredMeasurement{AsInt(r[0]), AsInt(r[1]) != 0, std::max(AsInt(r[2]), AsInt(r[3])), AsInt(r[4])};
        return false;
      });
  return found;
}

StoredCounts Store::StoreMeasurement(const MeasurementRow& m, const std::vector<IntervalRow>& intervals,
                                     const std::vector<ShortLeqRow>& shortLeq,
                                     const std::vector<RejectedRow>& rejected) {
  return Whole([&] { return StoreMeasurementOnce(m, intervals, shortLeq, rejected); });
}

StoredCounts Store::StoreMeasurementOnce(const MeasurementRow& m, const std::vector<IntervalRow>& intervals,
                                         const std::vector<ShortLeqRow>& shortLeq,
                                         const std::vector<RejectedRow>& rejected) {
  Transaction tx(db_);
  // The header made, or brought up to this download's: a measurement once
  // complete stays so; its header is that of its last download.
  const std::int64_t id = AsInt(
      QueryValue(db_,
                 "INSERT INTO measurements(serial, buffer, start, stop, title, interval_min, weighting, response, "
                 "pre_reference_db, post_reference_db, clock_offset_s, complete) "
                 "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
                 "ON CONFLICT(serial, buffer, start) DO UPDATE SET stop = excluded.stop, title = excluded.title, "
                 "pre_reference_db = excluded.pre_reference_db, post_reference_db = excluded.post_reference_db, "
                 "clock_offset_s = excluded.clock_offset_s, "
                 "complete = CASE WHEN measurements.complete = 1 THEN 1 ELSE excluded.complete END RETURNING id",
                 {m.serial, std::int64_t{m.buffer}, m.start, Opt(m.stop), m.title, std::int64_t{m.intervalMin},
                  m.weighting, m.response, Opt(m.preReferenceDb), Opt(m.postReferenceDb), m.clockOffsetS,
                  std::int64_t{m.complete ? 1 : 0}}));
  StoredCounts added;
  added.intervals = InsertRows(
      db_, "intervals",
      "seq, logger_time, utc, lmax, l1, l5, l10, l50, l90, l95, l99, lmin, leq, battery, pressure, temperature_c, "
      "samples, marker",
      id, intervals, [](const IntervalRow& r, std::vector<Value>& p) {
        p.insert(p.end(), {r.seq, r.loggerTime, r.utc});
        for (const auto& level : r.levels) p.push_back(Opt(level));
        p.insert(p.end(), {Opt(r.battery), Opt(r.pressure), Opt(r.temperatureC), Opt(r.samples), Opt(r.marker)});
      });
  added.shortLeq = InsertRows(db_, "short_leq", "seq, logger_time, utc, leq", id, shortLeq,
                              [](const ShortLeqRow& r, std::vector<Value>& p) {
                                p.insert(p.end(), {r.seq, TextOrNull(r.loggerTime), TextOrNull(r.utc), r.leq});
                              });
  added.rejected = InsertRows(db_, "rejected", "seq, reason, bytes", id, rejected,
                              [](const RejectedRow& r, std::vector<Value>& p) {
                                p.insert(p.end(), {r.seq, r.reason, Blob{r.bytes}});
                              });
  tx.Commit();
  return added;
}

void Store::Export(const ExportFilter& f, const std::function<bool(const std::vector<std::string>&)>& row) {
  // Only the conditions given, so that the planner walks the measurements'
  // key (serial, buffer, start) and each one's intervals by their key, in
  // the order asked for: nothing is sorted, and memory does not grow with
  // the store.
  std::string where;
  std::vector<Value> params;
  auto add = [&](const std::string& condition, Value v) {
    params.push_back(std::move(v));
    where += (where.empty() ? " WHERE " : " AND ") + condition + "$" + std::to_string(params.size());
  };
  if (f.serial) add("m.serial = ", *f.serial);
  if (f.fromUtc) add("i.utc >= ", WithZ(*f.fromUtc));
  if (f.toUtc) add("i.utc < ", WithZ(*f.toUtc));
  const std::string sql =
      "SELECT i.logger_time, i.utc, m.serial, m.buffer, m.title, m.weighting, m.response, m.interval_min, "
      "i.lmax, i.l1, i.l5, i.l10, i.l50, i.l90, i.l95, i.l99, i.lmin, i.leq, i.battery, i.pressure, "
      "i.temperature_c, i.samples, i.marker FROM measurements m JOIN intervals i ON i.measurement_id = m.id" +
      where + " ORDER BY m.serial, m.buffer, m.start, i.seq";
  std::vector<std::string> fields(kExportColumns.size());
  db_.Query(sql, params, [&](const Row& r) {
    for (size_t k = 0; k < fields.size() && k < r.size(); ++k) fields[k] = Text(r[k]);
    return row(fields);
  });
}

}  // namespace kx410::store
