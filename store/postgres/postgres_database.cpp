#include "store/postgres/postgres_database.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kx410::store {

namespace {

// Type identifiers of the server's catalogue (pg_type.oid): fixed since
// the first releases and the same in every database.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700;

std::string FirstLine(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  if (const auto nl = s.find('\n'); nl != std::string::npos) s.resize(nl);
  return s;
}

// The classes of SQLSTATE that mean the server cannot serve us now rather
// than that the statement is wrong: connection exceptions (08), the server
// shutting down or starting (57P0x), out of disk or memory (53), a
// read-only server (25006, a standby).
StoreError::Kind KindOf(const char* sqlstate) {
  const std::string s = sqlstate ? sqlstate : "";
  if (s.starts_with("08") || s.starts_with("57P0") || s.starts_with("53") || s == "25006")
    return StoreError::Kind::Unavailable;
  if (s.starts_with("28") || s == "3D000" || s == "42501") return StoreError::Kind::Refused;
  return StoreError::Kind::Failed;
}

std::string DoubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// The parameters as libpq takes them: text for numbers and text (a text
// parameter goes as type "unknown", so the server reads it as whatever the
// column or operator needs: a time stamp, an integer), bytes in binary.
struct Params {
  std::vector<std::string> text;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<Oid> types;

  explicit Params(const std::vector<Value>& params) {
    text.reserve(params.size());
    for (const Value& v : params) {
      const char* value = nullptr;
      int length = 0, format = 0;
      Oid type = 0;
      if (const auto* i = std::get_if<std::int64_t>(&v)) {
        text.push_back(std::to_string(*i));
        value = text.back().c_str();
        type = kInt8;
      } else if (const auto* d = std::get_if<double>(&v)) {
        text.push_back(DoubleText(*d));
        value = text.back().c_str();
        type = kFloat8;
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        value = s->c_str();
      } else if (const auto* b = std::get_if<Blob>(&v)) {
        static const char kEmpty = 0;
        value = b->bytes.empty() ? &kEmpty : reinterpret_cast<const char*>(b->bytes.data());
        length = static_cast<int>(b->bytes.size());
        format = 1;
        type = kBytea;
      }
      values.push_back(value);
      lengths.push_back(length);
      formats.push_back(format);
      types.push_back(type);
    }
  }
};

// A time stamp as the server writes it in ISO style with the session in
// UTC ("2026-12-20 21:00:00+00") written as the SQLite store keeps its UTC
// columns ("2026-12-20T21:00:00Z"), so readers see the same text on both.
std::string IsoTime(std::string s, bool withZone) {
  if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
  if (withZone && s.ends_with("+00")) s.replace(s.size() - 3, 3, "Z");
  return s;
}

Value Column(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col)) return std::monostate{};
  const char* v = PQgetvalue(r, row, col);
  switch (PQftype(r, col)) {
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: return static_cast<std::int64_t>(std::strtoll(v, nullptr, 10));
    case kBool: return static_cast<std::int64_t>(v[0] == 't');
    case kFloat4:
    case kFloat8:
    case kNumeric: return std::strtod(v, nullptr);
    case kBytea: {
      size_t n = 0;
      unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
      Blob b;
      if (bytes) b.bytes.assign(bytes, bytes + n);
      PQfreemem(bytes);
      return b;
    }
    case kTimestampTz: return IsoTime(v, true);
    case kTimestamp: return IsoTime(v, false);
    default: return std::string(v, static_cast<size_t>(PQgetlength(r, row, col)));
  }
}

struct Result {
  PGresult* r = nullptr;
  explicit Result(PGresult* p) : r(p) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { PQclear(r); }
};

}  // namespace

struct PostgresDatabase::Connection {
  PGconn* pg = nullptr;
  ~Connection() { PQfinish(pg); }
};

bool IsPostgresConnection(const std::string& store) {
  if (store.starts_with("postgresql://") || store.starts_with("postgres://")) return true;
  // A key=value connection string starts with a keyword and its '='.
  size_t i = store.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  const size_t start = i;
  while (i < store.size() && (std::islower(static_cast<unsigned char>(store[i])) || store[i] == '_')) ++i;
  while (i < store.size() && store[i] == ' ') ++i;
  return i > start && i < store.size() && store[i] == '=';
}

PostgresDatabase::PostgresDatabase(const std::string& conninfo, const std::string& passfile)
    : conn_(std::make_unique<Connection>()) {
  char* error = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &error);
  if (!parsed) {
    const std::string why = FirstLine(error);
    PQfreemem(error);
    throw StoreError(StoreError::Kind::Failed, "cannot read the store's connection string: " + why);
  }
  std::vector<std::string> keys, values;
  std::string options;
  bool timeout = false;
  for (PQconninfoOption* o = parsed; o->keyword; ++o) {
    if (!o->val) continue;
    const std::string key = o->keyword;
    if (key == "password") {
      PQconninfoFree(parsed);
      throw StoreError(StoreError::Kind::Refused,
                       "the store's connection string holds a password: keep it in ~/.pgpass or the file "
                       "PGPASSFILE names (mode 0600) instead");
    }
    if (key == "options") {
      options = o->val;
      continue;
    }
    if (key == "connect_timeout") timeout = true;
    keys.push_back(key);
    values.push_back(o->val);
  }
  PQconninfoFree(parsed);
  if (!passfile.empty()) {
    keys.push_back("passfile");
    values.push_back(passfile);
  }
  // An unreachable host would otherwise be waited for as long as the
  // system's TCP connect takes (minutes).
  if (!timeout) {
    keys.push_back("connect_timeout");
    values.push_back("10");
  }
  keys.push_back("application_name");
  values.push_back("kx410");
  // UTC and ISO dates for the session, so time stamps read back as the
  // same text whatever the server's own settings.
  keys.push_back("options");
  values.push_back("-c TimeZone=UTC -c DateStyle=ISO,YMD" + (options.empty() ? "" : " " + options));
  std::vector<const char*> k, v;
  for (size_t i = 0; i < keys.size(); ++i) {
    k.push_back(keys[i].c_str());
    v.push_back(values[i].c_str());
  }
  k.push_back(nullptr);
  v.push_back(nullptr);

  conn_->pg = PQconnectdbParams(k.data(), v.data(), 0);
  ++roundTrips_;
  PGconn* pg = conn_->pg;
  if (!pg) throw StoreError(StoreError::Kind::Failed, "out of memory connecting to the store");
  const std::string user = PQuser(pg) ? PQuser(pg) : "";
  const std::string host = PQhost(pg) ? PQhost(pg) : "";
  const std::string port = PQport(pg) ? PQport(pg) : "";
  const std::string db = PQdb(pg) ? PQdb(pg) : "";
  where_ = user + "@" + host + (port.empty() ? "" : ":" + port) + "/" + db;
  if (PQstatus(pg) == CONNECTION_OK) {
    // The server's notices ("relation already exists, skipping") are no
    // business of the operator's; errors come back as results.
    PQsetNoticeProcessor(
        pg, [](void*, const char*) {}, nullptr);
    return;
  }

  std::string why = FirstLine(PQerrorMessage(pg));
  if (const auto at = why.find(": FATAL:  "); at != std::string::npos) why = why.substr(at + 2);
  // Whether anything answers at that address tells an outage from a
  // refusal: a server that answers and still would not let us in refused
  // the login or has no such database.
  switch (PQpingParams(k.data(), v.data(), 0)) {
    case PQPING_OK: break;
    case PQPING_NO_ATTEMPT:
      throw StoreError(StoreError::Kind::Failed, "cannot connect to the store at " + where_ + ": " + why);
    default: throw StoreError(StoreError::Kind::Unavailable, "cannot reach the store at " + where_ + ": " + why);
  }
  if (why.find("no password supplied") != std::string::npos)
    why += " (no password for it in ~/.pgpass or PGPASSFILE, which must be mode 0600)";
  throw StoreError(StoreError::Kind::Refused, "the store at " + host + (port.empty() ? "" : ":" + port) +
                                                  " refused user " + user + " for database " + db + ": " + why);
}

PostgresDatabase::~PostgresDatabase() = default;

namespace {

[[noreturn]] void Throw(PGconn* pg, const PGresult* r, const std::string& where) {
  if (!r || PQstatus(pg) == CONNECTION_BAD) {
    throw StoreError(
        StoreError::Kind::Unavailable,
        "lost the store at " + where + ": " + FirstLine(r ? PQresultErrorMessage(r) : PQerrorMessage(pg)));
  }
  throw StoreError(KindOf(PQresultErrorField(r, PG_DIAG_SQLSTATE)),
                   "the store at " + where + ": " + FirstLine(PQresultErrorMessage(r)));
}

}  // namespace

void PostgresDatabase::Exec(const std::string& sql, const std::vector<Value>& params) {
  const Params p(params);
  ++roundTrips_;
  Result r(PQexecParams(conn_->pg, sql.c_str(), static_cast<int>(p.values.size()), p.types.data(), p.values.data(),
                        p.lengths.data(), p.formats.data(), 0));
  const auto status = r.r ? PQresultStatus(r.r) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Throw(conn_->pg, r.r, where_);
}

void PostgresDatabase::Query(const std::string& sql, const std::vector<Value>& params,
                             const std::function<bool(const Row&)>& row) {
  PGconn* pg = conn_->pg;
  const Params p(params);
  ++roundTrips_;
  if (!PQsendQueryParams(pg, sql.c_str(), static_cast<int>(p.values.size()), p.types.data(), p.values.data(),
                         p.lengths.data(), p.formats.data(), 0)) {
    Throw(pg, nullptr, where_);
  }
  // One row per result, so memory does not grow with the answer.
  PQsetSingleRowMode(pg);
  // Every result is read to the end, even after the caller stopped or
  // threw: the connection serves the next statement only then.
  bool wanted = true;
  std::exception_ptr thrown;
  PGresult* failed = nullptr;
  while (PGresult* next = PQgetResult(pg)) {
    Result r(next);
    const auto status = PQresultStatus(next);
    if (status == PGRES_SINGLE_TUPLE && wanted && !thrown) {
      Row values;
      const int n = PQnfields(next);
      values.reserve(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) values.push_back(Column(next, 0, c));
      try {
        wanted = row(values);
      } catch (...) {
        thrown = std::current_exception();
      }
    } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK &&
               !failed) {
      failed = next;
      r.r = nullptr;  // kept for the message below
    }
  }
  if (thrown) {
    PQclear(failed);
    std::rethrow_exception(thrown);
  }
  if (failed) {
    Result keep(failed);
    Throw(pg, failed, where_);
  }
  if (PQstatus(pg) == CONNECTION_BAD) Throw(pg, nullptr, where_);
}

void PostgresDatabase::Begin() { Exec("BEGIN"); }
void PostgresDatabase::Commit() { Exec("COMMIT"); }

void PostgresDatabase::Rollback() {
  // A connection that is gone took its transaction with it.
  if (PQstatus(conn_->pg) == CONNECTION_BAD) return;
  Exec("ROLLBACK");
}

}  // namespace kx410::store
