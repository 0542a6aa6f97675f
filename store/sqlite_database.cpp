// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#include "store/sqlite_database.h"

#include <sqlite3.h>

#include <charconv>
#include <map>

namespace kx410::store {
namespace {

StoreError::Kind KindOf(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM: return StoreError::Kind::Unavailable;
    case SQLITE_AUTH: return StoreError::Kind::Refused;
    default: return StoreError::Kind::Failed;
  }
}

// The number N of each parameter "$N" of a statement, by its place: found
// once when the statement is prepared, since SQLite finds a parameter's
// name by walking the list of them, and a statement of many rows has
// thousands.
std::vector<std::size_t> ParameterNumbers(sqlite3_stmt* stmt) {
  std::vector<std::size_t> numbers;
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    std::size_t n = 0;
    if (name && name[0] == '$') {
      std::string_view digits(name + 1);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec != std::errc() || end != digits.data() + digits.size()) n = 0;
    }
    numbers.push_back(n);
  }
  return numbers;
}

class Statement {
 public:
  Statement(sqlite3_stmt* s) : stmt_(s), numbers_(ParameterNumbers(s)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }
  const std::vector<std::size_t>& numbers() const { return numbers_; }
  bool in_use = false;

 private:
  sqlite3_stmt* stmt_;
  std::vector<std::size_t> numbers_;
};

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(const std::string& path, const SqliteOptions& options) : path_(path) {
    int flags = options.read_only ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    flags |= SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError(KindOf(rc), "store " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, options.busy_timeout_ms);
    try {
      // A file whose permissions forbid writing opens read-only without a
      // word; say so now rather than at the first insert.
      if (!options.read_only && sqlite3_db_readonly(db_, "main") == 1)
        throw StoreError(StoreError::Kind::Unavailable, "store " + path + ": the file is read-only");
      // Reading the first page tells a file that is no database.
      Exec("PRAGMA schema_version");
      if (!options.read_only) UseWal(options.busy_timeout_ms);
      Exec("PRAGMA foreign_keys=ON");
    } catch (...) {
      cache_.clear();
      sqlite3_close(db_);
      db_ = nullptr;
      throw;
    }
  }

  ~SqliteDatabase() override {
    cache_.clear();
    if (db_) sqlite3_close(db_);
  }

  Dialect dialect() const override { return Dialect::Sqlite; }

  void Exec(const std::string& sql, const std::vector<Value>& params = {}) override { Run(sql, params, nullptr); }

  void Query(const std::string& sql, const std::vector<Value>& params,
             const std::function<bool(const Row&)>& row) override {
    Run(sql, params, &row);
  }

  // IMMEDIATE: the write lock is taken (or waited for) at the start, so two
  // writers never both read and then fail to upgrade.
  void Begin() override { Exec("BEGIN IMMEDIATE"); }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() override {
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
  }

 private:
  [[noreturn]] void Fail(int rc) const {
    throw StoreError(KindOf(rc), "store " + path_ + ": " + sqlite3_errmsg(db_));
  }

  // Turning a new file to WAL needs it to itself for a moment, and SQLite
  // then answers "database is locked" at once instead of through the busy
  // handler: connections opening one new file together (a fleet's loggers
  // turning to its spool at the same moment) would fail where any other
  // lock is waited for. So this one is waited for too, up to the busy
  // time-out. A file in WAL already needs no lock for it.
  void UseWal(int timeoutMs) {
    constexpr int kRetryMs = 5;
    for (int waited = 0;; waited += kRetryMs) {
      const int rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) return;
      if ((rc & 0xff) != SQLITE_BUSY || waited >= timeoutMs) Fail(rc);
      sqlite3_sleep(kRetryMs);
    }
  }

  void Run(const std::string& sql, const std::vector<Value>& params, const std::function<bool(const Row&)>* row) {
    // Statements are prepared once and kept: a download stores thousands of
    // rows with the same few statements. A statement used again while its
    // rows are still being read (a query inside a query) gets a fresh one.
    std::unique_ptr<Statement> fresh;
    Statement* statement = nullptr;
    auto cached = cache_.find(sql);
    if (cached != cache_.end() && !cached->second->in_use) {
      statement = cached->second.get();
    } else {
      sqlite3_stmt* raw = nullptr;
      int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
      if (rc != SQLITE_OK) Fail(rc);
      if (cached == cache_.end()) {
        statement = (cache_[sql] = std::make_unique<Statement>(raw)).get();
      } else {
        fresh = std::make_unique<Statement>(raw);
        statement = fresh.get();
      }
    }
    sqlite3_stmt* stmt = statement->get();
    statement->in_use = true;
    struct Release {
      Statement* s;
      ~Release() {
        sqlite3_reset(s->get());
        sqlite3_clear_bindings(s->get());
        s->in_use = false;
      }
    } release{statement};

    Bind(*statement, params);
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return;
      if (rc != SQLITE_ROW) Fail(rc);
      if (!row) continue;
      Row values;
      int columns = sqlite3_column_count(stmt);
      values.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) values.push_back(Column(stmt, c));
      if (!(*row)(values)) return;
    }
  }

  void Bind(const Statement& statement, const std::vector<Value>& params) {
    sqlite3_stmt* stmt = statement.get();
    const auto& numbers = statement.numbers();
    for (int i = 1; i <= static_cast<int>(numbers.size()); ++i) {
      const std::size_t n = numbers[static_cast<std::size_t>(i - 1)];
      if (n == 0 || n > params.size()) {
        const char* name = sqlite3_bind_parameter_name(stmt, i);
        throw StoreError(StoreError::Kind::Failed,
                         "store: parameter " + std::string(name ? name : "?") + " has no value");
      }
      const Value& v = params[n - 1];
      int rc = SQLITE_OK;
      if (std::holds_alternative<std::monostate>(v)) {
        rc = sqlite3_bind_null(stmt, i);
      } else if (auto* integer = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(stmt, i, *integer);
      } else if (auto* real = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(stmt, i, *real);
      } else if (auto* text = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text64(stmt, i, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else {
        const auto& bytes = std::get<Blob>(v).bytes;
        rc = sqlite3_bind_blob64(stmt, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
      }
      if (rc != SQLITE_OK) Fail(rc);
    }
  }

  static Value Column(sqlite3_stmt* stmt, int c) {
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(stmt, c)};
      case SQLITE_FLOAT: return sqlite3_column_double(stmt, c);
      case SQLITE_TEXT: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
      }
      case SQLITE_BLOB: {
        auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
        auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        return Blob{std::vector<unsigned char>(data, data + size)};
      }
      default: return std::monostate{};
    }
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> cache_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, const SqliteOptions& options) {
  return std::make_unique<SqliteDatabase>(path, options);
}

}  // namespace kx410::store
