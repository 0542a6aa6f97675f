// Several workers sharing one fleet through a PostgreSQL server, measured.
//
//   build/bench/shared_store_bench [--loggers N] [--workers W] [--line-ms M] [--intervals K]
//
// Starts a server of its own (as the tests do: initdb into a temporary
// folder, a free loopback port). W workers (threads, each with its own
// connections, as W hosts would have) go through overlapping lists of N
// loggers: each logger is on the lists of two workers, in a different
// order on each. A worker takes a logger's turn (its lease), polls it
// (here a pause of M ms stands for its line time; no port is opened), and
// gives the lease up; a renewer thread per worker keeps the leases it
// holds. Reported: whether every logger was polled exactly once, the wall
// time against the ideal (the total line time over the W workers' ports),
// and the database round trips per logger for the leases.
//
// Each poll also stores a measurement of K interval records with their
// short Leq through the store, as a sync does: the round trips it costs
// are given apart from the leases'. Then the same writes into an SQLite
// store for comparison, and that file moved into the server as a spool
// left by an outage would be.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/options.h"
#include "store/postgres/leases.h"
#include "store/postgres/postgres_database.h"
#include "store/postgres/spool.h"
#include "store/postgres/turns.h"
#include "store/sqlite_database.h"
#include "store/store.h"
#include "tests/postgres_cluster.h"

using namespace kx410;
using Wall = std::chrono::steady_clock;

namespace {

double Since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

// One logger's sync as the store keeps it: its contact and a measurement
// of `intervals` records with their short-term Leq, in one transaction.
void StoreMeasurement(store::Store& s, int logger, int intervals) {
  const std::string serial = std::to_string(10000 + logger);
  store::ContactRow c;
  c.name = "logger-" + std::to_string(logger);
  c.serial = serial;
  c.utc = "2026-12-21T08:00:00Z";
  c.outcome = "ok";
  s.RecordContact(c);
  store::MeasurementRow m;
  m.serial = serial;
  m.buffer = 1;
  m.start = "2026-12-20T00:00:00";
  m.title = "Site";
  m.intervalMin = 15;
  m.weighting = "A";
  m.response = "Fast";
  m.complete = true;
  std::vector<store::IntervalRow> rows;
  std::vector<store::ShortLeqRow> shortLeq;
  for (int seq = 1; seq <= intervals; ++seq) {
    store::IntervalRow r;
    r.seq = seq;
    r.loggerTime = "2026-12-20T00:15:00";
    r.utc = "2026-12-20T00:15:00Z";
    for (size_t k = 0; k < r.levels.size(); ++k) r.levels[k] = 40.0 + static_cast<double>(k);
    r.samples = 900;
    rows.push_back(r);
    shortLeq.push_back({seq, r.loggerTime, r.utc, 54.5});
  }
  s.StoreMeasurement(m, rows, shortLeq, {});
}

}  // namespace

int main(int argc, char** argv) {
  const int loggers = bench::IntOption(argc, argv, "--loggers", 200);
  const int workers = bench::IntOption(argc, argv, "--workers", 3);
  const int lineMs = bench::IntOption(argc, argv, "--line-ms", 30);
  const int intervals = bench::IntOption(argc, argv, "--intervals", 96);
  test::PostgresCluster cluster;
  cluster.CreateDatabase("bench");
  auto connect = [&] {
    return std::make_unique<store::PostgresDatabase>(cluster.Uri("bench"), cluster.passfile().string());
  };
  {
    auto d = connect();
    store::Store made(*d);
    store::Leases(*d, "setup", std::chrono::seconds(600)).CreateTable();
  }

  // Each logger on two workers' lists: worker w skips the loggers with
  // i % workers == w, and goes through its list from its own place in it.
  std::vector<std::atomic<int>> polled(static_cast<size_t>(loggers)), polling(static_cast<size_t>(loggers));
  std::atomic<int> overlaps{0};
  std::vector<long> trips(static_cast<size_t>(workers)), storeTrips(static_cast<size_t>(workers));
  std::vector<int> polls(static_cast<size_t>(workers));
  const auto start = Wall::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      const std::string worker = "host-" + std::to_string(w);
      auto db = connect();
      store::Store shared(*db);
      store::Leases leases(*db, worker, std::chrono::seconds(600));
      store::LeaseRenewer renewer(connect, worker, std::chrono::seconds(600), std::chrono::seconds(200));
      std::vector<int> list;
      for (int i = 0; i < loggers; ++i)
        if (workers < 2 || i % workers != w) list.push_back(i);
      const size_t from = list.size() * static_cast<size_t>(w) / static_cast<size_t>(workers);
      for (size_t k = 0; k < list.size(); ++k) {
        const int i = list[(from + k) % list.size()];
        const std::string name = "logger-" + std::to_string(i);
        // A logger another worker polled this run is done: a worker finds
        // that in the store's last contact once it holds the lease; here
        // the run keeps the count.
        if (polled[static_cast<size_t>(i)].load() > 0) continue;
        const store::Turn t = store::TakeTurn(&leases, false, name, "", worker);
        if (t.kind != store::TurnKind::Poll) continue;
        renewer.Hold(name);
        if (polled[static_cast<size_t>(i)].load() == 0) {
          if (polling[static_cast<size_t>(i)].fetch_add(1) > 0) ++overlaps;
          std::this_thread::sleep_for(std::chrono::milliseconds(lineMs));
          const long before = db->roundTrips();
          StoreMeasurement(shared, i, intervals);
          storeTrips[static_cast<size_t>(w)] += db->roundTrips() - before;
          polling[static_cast<size_t>(i)].fetch_sub(1);
          polled[static_cast<size_t>(i)].fetch_add(1);
          ++polls[static_cast<size_t>(w)];
        }
        renewer.Release(name);
        leases.GiveUp(name);
      }
      trips[static_cast<size_t>(w)] = db->roundTrips() - storeTrips[static_cast<size_t>(w)];
    });
  }
  for (auto& t : threads) t.join();
  const double wall = Since(start);
  int once = 0, twice = 0;
  for (auto& p : polled) {
    if (p.load() == 1) ++once;
    if (p.load() > 1) ++twice;
  }
  long allTrips = 0, allStoreTrips = 0;
  for (long t : trips) allTrips += t;
  for (long t : storeTrips) allStoreTrips += t;
  const double ideal = loggers * lineMs / 1000.0 / workers;
  std::cout << std::fixed << std::setprecision(3);
  std::cout << "leases: " << loggers << " loggers, " << workers << " workers, " << lineMs << " ms line time each\n"
            << "  polled once: " << once << ", more than once: " << twice
            << ", by two workers at once: " << overlaps.load() << "\n"
            << "  wall " << wall << " s, ideal " << ideal << " s (" << wall / ideal << " x)\n"
            << "  round trips per logger: " << static_cast<double>(allTrips) / loggers << " for the leases (and "
            << "connecting), " << static_cast<double>(allStoreTrips) / loggers << " for the store's writes\n";
  std::cout << "  polls per worker:";
  for (int p : polls) std::cout << " " << p;
  std::cout << "\n";

  // The same writes into an SQLite store, by as many threads, for
  // comparison; then that file as a spool moved into the server.
  std::filesystem::path folder = cluster.folder() / "spool";
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "fleet.spool.sqlite").string();
  { store::Store made(*store::OpenSqlite(file)); }
  const auto t = Wall::now();
  std::vector<std::thread> writers;
  for (int w = 0; w < workers; ++w)
    writers.emplace_back([&, w] {
      auto db = store::OpenSqlite(file);
      store::Store s(*db);
      for (int i = w; i < loggers; i += workers) StoreMeasurement(s, i, intervals);
    });
  for (auto& th : writers) th.join();
  const double sqliteWrite = Since(t);
  std::cout << "sqlite: the same " << loggers << " measurements of " << intervals << " records by " << workers
            << " threads: " << sqliteWrite << " s (" << sqliteWrite * 1000 / loggers << " ms a logger)\n";
  {
    auto spool = store::OpenSqlite(file);
    cluster.CreateDatabase("moved");
    auto target = std::make_unique<store::PostgresDatabase>(cluster.Uri("moved"), cluster.passfile().string());
    store::Store made(*target);
    const long before = target->roundTrips();
    const auto m = Wall::now();
    const auto moved = store::MoveSpool(*spool, *target);
    const double move = Since(m);
    std::cout << "spool: that file moved into PostgreSQL: " << move << " s (" << move * 1000 / loggers
              << " ms a logger), " << static_cast<double>(target->roundTrips() - before) / loggers
              << " round trips a logger, " << moved.intervals << " interval rows\n";
  }
  return twice == 0 && once == loggers && overlaps.load() == 0 ? 0 : 1;
}
