#pragma once
// Leases on loggers, shared by workers on several hosts through one
// PostgreSQL database, so that one logger is polled by one worker at a
// time. A lease runs out by the server's clock (the hosts' clocks may
// disagree): a worker that dies leaves its leases to run out, and another
// takes the logger over then.

#include <chrono>
#include <optional>
#include <string>

#include "store/database.h"

namespace kx410::store {

struct LeaseHolder {
  std::string worker;
  std::string expiresUtc;  // "2026-12-20T22:00:00.123456Z"
};

class Leases {
 public:
  // The leases of `worker` in `db` (a PostgreSQL database), each taken or
  // renewed for `length`.
  Leases(Database& db, std::string worker, std::chrono::seconds length);

  // Makes the table if it is not there.
  void CreateTable();
  // Takes the lease on `name` if nobody holds it, its holder's lease ran
  // out, or this worker holds it already (then it is renewed); one
  // statement, so two workers racing for it cannot both win. False when
  // another worker holds it.
  bool Take(const std::string& name);
  // Makes this worker's lease on `name` run `length` from now; false when
  // it is no longer this worker's (it ran out and another took it).
  bool Renew(const std::string& name);
  // Gives up this worker's lease on `name`; one that another holds stays.
  void GiveUp(const std::string& name);
  // Who holds `name` now, if anyone does.
  std::optional<LeaseHolder> Holder(const std::string& name);

  const std::string& worker() const { return worker_; }

 private:
  Database& db_;
  std::string worker_;
  std::int64_t seconds_;
};

}  // namespace kx410::store
