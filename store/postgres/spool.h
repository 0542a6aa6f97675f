#pragma once
// The spool: while the shared database cannot be reached, a sync stores
// into a local SQLite file of the same schema, and the next sync that
// reaches the database moves it there first. Moving is idempotent (every
// row goes in with the store's own keys, a row already there stays as it
// is), so a move cut short by a crash or an outage is simply done again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "store/database.h"

namespace kx410::store {

struct MovedCounts {
  std::int64_t contacts = 0;
  std::int64_t measurements = 0;
  std::int64_t intervals = 0;
  std::int64_t shortLeq = 0;
  std::int64_t rejected = 0;
  // Whether the spool held anything at all.
  bool any() const { return contacts + measurements + intervals + shortLeq + rejected > 0; }
};

// Moves every row of `spool` into `shared` (a PostgreSQL store whose
// tables are there), one transaction per measurement, then empties the
// spool. Counts are of the spool's rows, whether or not `shared` had them
// already. Throws StoreError; what was moved before stays moved, and the
// spool keeps everything until the end.
MovedCounts MoveSpool(Database& spool, Database& shared);

struct SharedStoreOpeners {
  // Connects to the shared database; throws StoreError.
  std::function<std::unique_ptr<Database>()> shared;
  // Creates or upgrades the store's tables in a database (the store's own
  // schema); throws StoreError.
  std::function<void(Database&)> prepare;
  // Opens the spool; `create` false: returns nullptr when there is none.
  std::function<std::unique_ptr<Database>(bool create)> spool;
};

// The store a sync writes to: the shared database when it answers, after
// moving into it what a spool left by an earlier outage holds; the spool
// when the database cannot be reached, at the start or at any write.
class SpoolingStore {
 public:
  // Connects. A refusal (Refused) or any other failure but an outage is
  // thrown: that is the caller's to fix, and nothing should be polled.
  explicit SpoolingStore(SharedStoreOpeners open);

  // Runs `write` (a whole unit: a contact, a measurement in its own
  // transaction) on the shared database; when that turns out to be
  // unreachable, the same write runs on the spool, and every later one
  // too. Throws StoreError for anything but an outage.
  void Write(const std::function<void(Database&)>& write);

  // Where writes go now.
  Database& db() { return spooling_ ? *spool_ : *shared_; }
  bool spooling() const { return spooling_; }
  // Why the shared database is not used, when it is not.
  const std::string& outage() const { return outage_; }
  // What a spool left by an earlier outage brought to the shared database.
  const MovedCounts& moved() const { return moved_; }

 private:
  void Spool(const StoreError& why);

  SharedStoreOpeners open_;
  std::unique_ptr<Database> shared_, spool_;
  bool spooling_ = false;
  std::string outage_;
  MovedCounts moved_;
};

// One logger's way into the shared database during a sync: every call goes
// to the shared connection until a write finds it out of reach; then the
// store runs that write again (FailOver) on the spool, and every later one
// goes there too. What a download fetched is so kept, whenever the server
// goes away.
class SpoolingDatabase : public Database {
 public:
  // `shared` is connected; `spool` opens (creating) and prepares the spool.
  SpoolingDatabase(std::unique_ptr<Database> shared, std::function<std::unique_ptr<Database>()> spool);

  Dialect dialect() const override { return current().dialect(); }
  void Exec(const std::string& sql, const std::vector<Value>& params = {}) override {
    current().Exec(sql, params);
  }
  void Query(const std::string& sql, const std::vector<Value>& params,
             const std::function<bool(const Row&)>& row) override {
    current().Query(sql, params, row);
  }
  void Begin() override { current().Begin(); }
  void Commit() override { current().Commit(); }
  void Rollback() override { current().Rollback(); }
  bool FailOver() override;

  // The shared connection (kept after a fail-over, for the lease's last
  // word, which then fails as out of reach).
  Database& shared() { return *shared_; }
  bool spooling() const { return spool_ != nullptr; }

 private:
  Database& current() const { return spool_ ? *spool_ : *shared_; }

  std::unique_ptr<Database> shared_;
  std::function<std::unique_ptr<Database>()> openSpool_;
  std::unique_ptr<Database> spool_;
};

}  // namespace kx410::store
