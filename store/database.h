// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// The one way into the store's database: the schema, the idempotent inserts
// and the queries are written once against this interface and run on the
// embedded SQLite file and on a shared PostgreSQL server alike.
namespace kx410::store {

struct Blob {
  std::vector<unsigned char> bytes;
  bool operator==(const Blob&) const = default;
};

// A parameter or a column: NULL, an integer, a real, text or bytes.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;
using Row = std::vector<Value>;

enum class Dialect { Sqlite, Postgres };

// Why the store failed. Unavailable: it cannot be reached, another writer
// holds it locked, it is read-only or the disk is full (try again later or
// elsewhere). Refused: login refused, no such database (the caller's fault).
// Failed: anything else.
struct StoreError : std::runtime_error {
  enum class Kind { Unavailable, Refused, Failed };
  StoreError(Kind k, const std::string& what) : std::runtime_error(what), kind(k) {}
  Kind kind;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // One statement; parameters are written $1, $2, ... in the SQL, never text
  // pasted into it. Throws StoreError.
  virtual void Exec(const std::string& sql, const std::vector<Value>& params = {}) = 0;
  // Rows in order, streamed (memory does not grow with the result); `row`
  // returns false to stop early. Throws StoreError.
  virtual void Query(const std::string& sql, const std::vector<Value>& params,
                     const std::function<bool(const Row&)>& row) = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // A database that stands in for another while that one is out of reach
  // (the spool for a shared server) switches to it here, after a write
  // failed Unavailable: true when the caller should run the whole write
  // again. The plain databases have nothing to switch to.
  virtual bool FailOver() { return false; }
};

// A transaction that rolls back unless committed: a throw between Begin and
// Commit leaves the database as it was.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { db_.Begin(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_) {
      try {
        db_.Rollback();
      } catch (const StoreError&) {
        // The connection is gone; the server drops the transaction itself.
      }
    }
  }
  void Commit() {
    db_.Commit();
    open_ = false;
  }

 private:
  Database& db_;
  bool open_ = true;
};

// Column readers: NULL reads as the fallback, an integer column read as a
// real is widened; any other mismatch throws StoreError (Failed).
std::int64_t AsInt(const Value& v, std::int64_t fallback = 0);
double AsReal(const Value& v, double fallback = 0.0);
std::string AsText(const Value& v, const std::string& fallback = {});
inline bool IsNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

// The first column of the first row, or NULL when there is none.
Value QueryValue(Database& db, const std::string& sql, const std::vector<Value>& params = {});

}  // namespace kx410::store
