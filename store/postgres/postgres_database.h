#pragma once
// The store on a shared PostgreSQL server, through libpq: one connection,
// every statement sent with its parameters apart from its text
// (PQexecParams), rows streamed one at a time.
//
// The password never travels in the connection string: libpq reads it from
// ~/.pgpass or the file PGPASSFILE names (which must be mode 0600, or libpq
// ignores it), and a connection string that carries one is refused.

#include <memory>
#include <string>

#include "store/database.h"

namespace kx410::store {

class PostgresDatabase final : public Database {
 public:
  // Connects with `conninfo`: "postgresql://USER@HOST:PORT/DB" or any
  // libpq connection string. `passfile`, when not empty, is the password
  // file to use in place of PGPASSFILE or ~/.pgpass. Throws StoreError:
  // Unavailable when the server cannot be reached, Refused when it refuses
  // the login or has no such database (the message names host, user and
  // database), Failed for a connection string it cannot read.
  explicit PostgresDatabase(const std::string& conninfo, const std::string& passfile = "");
  ~PostgresDatabase() override;
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  Dialect dialect() const override { return Dialect::Postgres; }
  void Exec(const std::string& sql, const std::vector<Value>& params = {}) override;
  void Query(const std::string& sql, const std::vector<Value>& params,
             const std::function<bool(const Row&)>& row) override;
  void Begin() override;
  void Commit() override;
  void Rollback() override;

  // "USER@HOST:PORT/DB" of this connection, for messages.
  const std::string& where() const { return where_; }
  // Statements sent to the server so far (each a round trip).
  long roundTrips() const { return roundTrips_; }

 private:
  struct Connection;
  std::unique_ptr<Connection> conn_;
  std::string where_;
  long roundTrips_ = 0;
};

// Whether `store` names a PostgreSQL database rather than an SQLite file:
// a postgresql:// or postgres:// URI, or a key=value connection string.
bool IsPostgresConnection(const std::string& store);

}  // namespace kx410::store
