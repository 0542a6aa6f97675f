#pragma once
// Whose turn a logger is when several workers share one fleet through the
// shared database: the worker holding its lease polls it, and nobody else
// opens its port. While the database is out of reach no lease can be
// taken, so only the loggers pinned to this worker (`worker = "NAME"`) are
// polled; the rest wait for the database.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "store/postgres/leases.h"

namespace kx410::store {

enum class TurnKind {
  Poll,              // this worker polls it
  HeldByOther,       // another worker holds its lease: no failure
  PinnedElsewhere,   // pinned to another worker
  WaitsForDatabase,  // not pinned to this worker, and no lease can be taken now
};

struct Turn {
  TurnKind kind = TurnKind::Poll;
  std::string holder;  // the worker holding it or pinned to it
  std::string until;   // when the holder's lease runs out (UTC)
  // Why it is not polled, in the fleet's words ("held by host-b until
  // 2026-12-20T22:10:00Z"); empty for Poll.
  std::string Text() const;
};

// The turn of `logger` for the worker of `leases`, taking its lease when it
// is this worker's. `leases` is null when no lease can be taken: then
// `sharedOutage` says whether that is because the shared database is out
// of reach (or because the store is no shared one, and every logger is
// polled). Throws StoreError (Unavailable: the database went away now).
Turn TakeTurn(Leases* leases, bool sharedOutage, const std::string& logger, const std::string& pinnedTo,
              const std::string& worker);

// Keeps a taken lease while its logger is polled: renews it once a third
// of its length has passed, so a long download never outlives it, and
// gives it up at the end.
class LeaseKeeper {
 public:
  using Clock = std::chrono::steady_clock;
  // `now` reads the time (a test's clock, or the steady clock).
  LeaseKeeper(Leases& leases, std::string logger, std::chrono::seconds length,
              std::function<Clock::time_point()> now = Clock::now);
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;
  // Gives the lease up; a database out of reach lets it run out instead.
  ~LeaseKeeper();
  // Called while the logger is polled: false once the lease is lost (it
  // ran out and another worker took it), when the polling must stop.
  // A database out of reach keeps the lease as it was until it runs out.
  bool Keep();

 private:
  Leases& leases_;
  std::string logger_;
  Clock::duration every_;
  std::function<Clock::time_point()> now_;
  Clock::time_point renewed_;
  bool lost_ = false;
};

}  // namespace kx410::store

namespace kx410::store {

// Renews, from a thread of its own on a connection of its own, the leases
// this worker holds while their loggers are polled, so that a long
// download never outlives its lease whatever the download's own loop does.
class LeaseRenewer {
 public:
  // Renews every `every` (a third of the lease: two renewals may fail
  // before it runs out). `connect` opens the connection, again after an
  // outage.
  LeaseRenewer(std::function<std::unique_ptr<Database>()> connect, std::string worker, std::chrono::seconds length,
               std::chrono::milliseconds every);
  LeaseRenewer(const LeaseRenewer&) = delete;
  LeaseRenewer& operator=(const LeaseRenewer&) = delete;
  ~LeaseRenewer();

  // A lease this worker took: renewed until Release. A logger `pinned` to
  // this worker is polled without a lease while the server is out of
  // reach, so its lease is not lost for the server's absence alone.
  void Hold(const std::string& name, bool pinned = false);
  void Release(const std::string& name);
  // Whether the lease ran out and another worker took it, or could not be
  // renewed (the server out of reach) and may run out before the next
  // round.
  bool Lost(const std::string& name);
  // Who took it when it is lost ("" when nobody holds it now), or nullopt
  // while it is this worker's.
  std::optional<std::string> LostTo(const std::string& name);

 private:
  void Run();

  std::function<std::unique_ptr<Database>()> connect_;
  std::string worker_;
  std::chrono::seconds length_;
  std::chrono::milliseconds every_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::set<std::string> held_;
  std::map<std::string, std::string> lost_;  // to whom, as far as known
  // When each held lease was last renewed (or taken), by this host's
  // steady clock: how long it surely stands without the server.
  std::map<std::string, std::chrono::steady_clock::time_point> renewed_;
  std::set<std::string> pinned_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kx410::store
