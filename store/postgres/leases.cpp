#include "store/postgres/leases.h"

namespace kx410::store {

Leases::Leases(Database& db, std::string worker, std::chrono::seconds length)
    : db_(db), worker_(std::move(worker)), seconds_(length.count()) {}

void Leases::CreateTable() {
  // Under the lock the store's tables are made under: two workers making
  // it at once would otherwise collide in the catalogue.
  Transaction tx(db_);
  db_.Exec("SELECT pg_advisory_xact_lock(4104100)");
  db_.Exec("CREATE TABLE IF NOT EXISTS leases(name TEXT PRIMARY KEY, worker TEXT, expires_utc TIMESTAMPTZ)");
  tx.Commit();
}

bool Leases::Take(const std::string& name) {
  // The insert either makes the row or meets the one there, locked for
  // this statement; the update then happens only where that lease ran out
  // or is ours. A worker racing us for the same row waits for our
  // statement and then sees our lease, not the old one.
  bool taken = false;
  db_.Query(
      "INSERT INTO leases(name, worker, expires_utc) VALUES ($1, $2, now() + make_interval(secs => $3)) "
      "ON CONFLICT (name) DO UPDATE SET worker = EXCLUDED.worker, expires_utc = EXCLUDED.expires_utc "
      "WHERE leases.expires_utc <= now() OR leases.worker = EXCLUDED.worker RETURNING worker",
      {name, worker_, static_cast<double>(seconds_)}, [&](const Row&) {
        taken = true;
        return true;
      });
  return taken;
}

bool Leases::Renew(const std::string& name) {
  // A lease that ran out but still names this worker was taken by nobody
  // (taking it writes the taker's name), so renewing it is safe.
  bool renewed = false;
  db_.Query(
      "UPDATE leases SET expires_utc = now() + make_interval(secs => $3) "
      "WHERE name = $1 AND worker = $2 RETURNING name",
      {name, worker_, static_cast<double>(seconds_)}, [&](const Row&) {
        renewed = true;
        return true;
      });
  return renewed;
}

void Leases::GiveUp(const std::string& name) {
  db_.Exec("DELETE FROM leases WHERE name = $1 AND worker = $2", {name, worker_});
}

std::optional<LeaseHolder> Leases::Holder(const std::string& name) {
  std::optional<LeaseHolder> holder;
  db_.Query("SELECT worker, expires_utc FROM leases WHERE name = $1 AND expires_utc > now()", {name},
            [&](const Row& r) {
              holder = LeaseHolder{std::get<std::string>(r[0]), std::get<std::string>(r[1])};
              return false;
            });
  return holder;
}

}  // namespace kx410::store
