#include "store/postgres/spool.h"

#include <utility>
#include <vector>

namespace kx410::store {

namespace {

struct Column {
  const char* name;
  const char* type;  // the shared database's, for the casts below
};

// The store's tables, as its readers know them (they only ever grow).
// Every parameter is cast to its column's type: a NULL or a text carries
// no type of its own, and an integer read from SQLite may stand in a real
// column.
const std::vector<Column> kContact = {{"name", "text"},
                                      {"serial", "text"},
                                      {"utc", "text"},
                                      {"logger_clock", "text"},
                                      {"clock_offset_s", "float8"},
                                      {"battery_percent", "int8"},
                                      {"temperature_c", "float8"},
                                      {"memory_used_percent", "int8"},
                                      {"logging", "int8"},
                                      {"current_buffer", "int8"},
                                      {"outcome", "text"},
                                      {"exit_status", "int8"}};
const std::vector<Column> kMeasurement = {{"serial", "text"},
                                          {"buffer", "int8"},
                                          {"start", "text"},
                                          {"stop", "text"},
                                          {"title", "text"},
                                          {"interval_min", "int8"},
                                          {"weighting", "text"},
                                          {"response", "text"},
                                          {"pre_reference_db", "float8"},
                                          {"post_reference_db", "float8"},
                                          {"clock_offset_s", "float8"},
                                          {"complete", "int8"}};
const std::vector<Column> kInterval = {
    {"seq", "int8"},     {"logger_time", "text"}, {"utc", "text"},        {"lmax", "float8"},
    {"l1", "float8"},    {"l5", "float8"},        {"l10", "float8"},      {"l50", "float8"},
    {"l90", "float8"},   {"l95", "float8"},       {"l99", "float8"},      {"lmin", "float8"},
    {"leq", "float8"},   {"battery", "float8"},   {"pressure", "float8"}, {"temperature_c", "float8"},
    {"samples", "int8"}, {"marker", "text"}};
const std::vector<Column> kShortLeq = {
    {"seq", "int8"}, {"logger_time", "text"}, {"utc", "text"}, {"leq", "float8"}};
const std::vector<Column> kRejected = {{"seq", "int8"}, {"reason", "text"}, {"bytes", "bytea"}};

std::string Names(const std::vector<Column>& cols) {
  std::string s;
  for (const auto& c : cols) s += (s.empty() ? "" : ", ") + std::string(c.name);
  return s;
}

// "($1::text, $2::int8, ...)" for row `row` of a statement, after `before`
// parameters of its own.
std::string Placeholders(const std::vector<Column>& cols, size_t first) {
  std::string s = "(";
  for (size_t i = 0; i < cols.size(); ++i)
    s += (i ? ", $" : "$") + std::to_string(first + i) + "::" + cols[i].type;
  return s + ")";
}

std::vector<Row> All(Database& db, const std::string& sql, const std::vector<Value>& params = {}) {
  std::vector<Row> rows;
  db.Query(sql, params, [&](const Row& r) {
    rows.push_back(r);
    return true;
  });
  return rows;
}

// A measurement's rows of one table, in batches of several rows per
// statement: a round trip per row would make the move as slow as the
// network rather than the database. PostgreSQL takes up to 65535
// parameters a statement.
std::int64_t MoveRows(Database& spool, Database& shared, const std::string& table, const std::vector<Column>& cols,
                      std::int64_t spoolId, std::int64_t sharedId) {
  constexpr size_t kRowsPerStatement = 200;
  std::int64_t moved = 0;
  std::vector<Value> params;
  size_t rows = 0;
  auto flush = [&] {
    if (!rows) return;
    std::string sql = "INSERT INTO " + table + "(measurement_id, " + Names(cols) + ") VALUES ";
    const size_t width = cols.size() + 1;
    for (size_t r = 0; r < rows; ++r) {
      // "($n::int8, " and the row's other placeholders after their "(".
      const std::string rest = Placeholders(cols, r * width + 2);
      sql += r ? ", " : "";
      sql += "($" + std::to_string(r * width + 1) + "::int8, ";
      sql.append(rest, 1, std::string::npos);
    }
    shared.Exec(sql + " ON CONFLICT DO NOTHING", params);
    params.clear();
    rows = 0;
  };
  spool.Query("SELECT " + Names(cols) + " FROM " + table + " WHERE measurement_id = $1 ORDER BY seq", {spoolId},
              [&](const Row& r) {
                params.emplace_back(std::in_place_type<std::int64_t>, sharedId);
                params.insert(params.end(), r.begin(), r.end());
                ++moved;
                if (++rows == kRowsPerStatement) flush();
                return true;
              });
  flush();
  return moved;
}

}  // namespace

MovedCounts MoveSpool(Database& spool, Database& shared) {
  MovedCounts n;
  // Loggers: the earliest first contact and the latest last one of both.
  for (const Row& r : All(spool, "SELECT serial, name, first_contact_utc, last_contact_utc FROM loggers")) {
    shared.Exec(
        "INSERT INTO loggers(serial, name, first_contact_utc, last_contact_utc) "
        "VALUES ($1::text, $2::text, $3::text, $4::text) ON CONFLICT (serial) DO UPDATE SET "
        "name = COALESCE(EXCLUDED.name, loggers.name), "
        "first_contact_utc = LEAST(loggers.first_contact_utc, EXCLUDED.first_contact_utc), "
        "last_contact_utc = GREATEST(loggers.last_contact_utc, EXCLUDED.last_contact_utc)",
        r);
  }
  // A contact has no key of its own but its logger and its time: one that
  // a cut-short move brought over already is not written twice.
  for (const Row& r : All(spool, "SELECT " + Names(kContact) + " FROM contacts ORDER BY id")) {
    shared.Exec("INSERT INTO contacts(" + Names(kContact) + ") SELECT * FROM (VALUES " +
                    Placeholders(kContact, 1) + ") AS c(" + Names(kContact) +
                    ") WHERE NOT EXISTS (SELECT 1 FROM contacts o WHERE o.utc = c.utc AND "
                    "o.name IS NOT DISTINCT FROM c.name AND o.serial IS NOT DISTINCT FROM c.serial)",
                r);
    ++n.contacts;
  }
  // Each measurement whole in one transaction: its header (kept complete
  // where the shared one is, since a spool holds no more than what the
  // logger still had) and its rows under the shared database's id.
  for (const Row& r : All(spool, "SELECT id, " + Names(kMeasurement) + " FROM measurements ORDER BY id")) {
    const std::int64_t spoolId = std::get<std::int64_t>(r[0]);
    const Row header(r.begin() + 1, r.end());
    Transaction t(shared);
    std::int64_t sharedId = 0;
    shared.Query("INSERT INTO measurements(" + Names(kMeasurement) + ") VALUES " + Placeholders(kMeasurement, 1) +
                     " ON CONFLICT (serial, buffer, start) DO UPDATE SET "
                     "stop = CASE WHEN measurements.complete = 1 THEN measurements.stop ELSE EXCLUDED.stop END, "
                     "clock_offset_s = CASE WHEN measurements.complete = 1 THEN measurements.clock_offset_s "
                     "ELSE EXCLUDED.clock_offset_s END, "
                     "complete = GREATEST(measurements.complete, EXCLUDED.complete) RETURNING id",
                 header, [&](const Row& id) {
                   sharedId = std::get<std::int64_t>(id[0]);
                   return false;
                 });
    n.intervals += MoveRows(spool, shared, "intervals", kInterval, spoolId, sharedId);
    n.shortLeq += MoveRows(spool, shared, "short_leq", kShortLeq, spoolId, sharedId);
    n.rejected += MoveRows(spool, shared, "rejected", kRejected, spoolId, sharedId);
    t.Commit();
    ++n.measurements;
  }
  // Only now, with everything in the shared database, is the spool emptied.
  Transaction t(spool);
  for (const char* table : {"rejected", "short_leq", "intervals", "measurements", "contacts", "loggers"})
    spool.Exec(std::string("DELETE FROM ") + table);
  t.Commit();
  return n;
}

SpoolingStore::SpoolingStore(SharedStoreOpeners open) : open_(std::move(open)) {
  try {
    shared_ = open_.shared();
    open_.prepare(*shared_);
    if (auto left = open_.spool(false)) {
      open_.prepare(*left);
      moved_ = MoveSpool(*left, *shared_);
    }
  } catch (const StoreError& e) {
    if (e.kind != StoreError::Kind::Unavailable) throw;
    Spool(e);
  }
}

void SpoolingStore::Spool(const StoreError& why) {
  outage_ = why.what();
  shared_.reset();
  if (!spool_) {
    spool_ = open_.spool(true);
    open_.prepare(*spool_);
  }
  spooling_ = true;
}

void SpoolingStore::Write(const std::function<void(Database&)>& write) {
  if (!spooling_) {
    try {
      write(*shared_);
      return;
    } catch (const StoreError& e) {
      if (e.kind != StoreError::Kind::Unavailable) throw;
      Spool(e);
    }
  }
  write(*spool_);
}

SpoolingDatabase::SpoolingDatabase(std::unique_ptr<Database> shared,
                                   std::function<std::unique_ptr<Database>()> spool)
    : shared_(std::move(shared)), openSpool_(std::move(spool)) {}

bool SpoolingDatabase::FailOver() {
  if (spool_) return false;
  spool_ = openSpool_();
  return true;
}

}  // namespace kx410::store
