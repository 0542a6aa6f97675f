#pragma once
// The one interface through which everything reads and writes the store, so
// that its schema, idempotent inserts and queries are written once and run
// on the embedded SQLite file and on a shared PostgreSQL database alike.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kx410::store {

struct Blob {
  std::vector<unsigned char> bytes;
  bool operator==(const Blob&) const = default;
};

// A parameter or a column: NULL, an integer, a real, text or bytes.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;
using Row = std::vector<Value>;

enum class Dialect { Sqlite, Postgres };

// Why the store failed: Unavailable (cannot be reached, locked by another
// writer, read-only, disk full: an outage that a later run may not meet),
// Refused (login refused, no such database: the caller's fault), Failed
// (anything else).
struct StoreError : std::runtime_error {
  enum class Kind { Unavailable, Refused, Failed };
  Kind kind;
  StoreError(Kind k, const std::string& what) : std::runtime_error(what), kind(k) {}
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // One statement; parameters are written $1, $2, ... in the SQL, never
  // text pasted into it. Throws StoreError.
  virtual void Exec(const std::string& sql, const std::vector<Value>& params = {}) = 0;
  // Rows in order, streamed (memory does not grow with the result); stop
  // early by returning false. Throws StoreError.
  virtual void Query(const std::string& sql, const std::vector<Value>& params,
                     const std::function<bool(const Row&)>& row) = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

}  // namespace kx410::store
