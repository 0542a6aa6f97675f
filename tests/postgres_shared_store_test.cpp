// The store itself on a real PostgreSQL server: its schema made there
// (also by several workers starting at once), its inserts idempotent, its
// export the same text as from the SQLite file, and what a sync spooled in
// an outage moved in with nothing lost or doubled.

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "batch_support.h"
#include "postgres_test.h"
#include "real_support.h"
#include "sim/logger.h"
#include "store/postgres/spool.h"
#include "store/schema.h"
#include "store/sqlite_database.h"
#include "store/store.h"
#include "stored_in_parts.h"

namespace kx410::test {
namespace {

using store::Database;
using store::StoreError;

// A logging buffer's measurement as a sync stores it: records first..last,
// a marker at 3, a record rejected at 5.
store::StoredCounts Sync(store::Store& s, const std::string& serial, int buffer, int first, int last,
                         bool complete) {
  store::ContactRow c;
  c.name = "site-" + serial;
  c.serial = serial;
  c.utc = "2026-12-21T08:" + std::to_string(10 + last % 50) + ":0" + std::to_string(buffer) + "Z";
  c.clockOffsetS = 600.5;
  c.batteryPercent = 77;
  c.outcome = "ok";
  s.RecordContact(c);
  store::MeasurementRow m;
  m.serial = serial;
  m.buffer = buffer;
  m.start = "2026-12-20T22:00:00";
  m.stop = "2026-12-21T0" + std::to_string(last % 10) + ":00:00";
  m.title = "North gate";
  m.intervalMin = 15;
  m.weighting = "A";
  m.response = "Fast";
  m.preReferenceDb = 94.0;
  m.clockOffsetS = 600.5;
  m.complete = complete;
  std::vector<store::IntervalRow> intervals;
  std::vector<store::ShortLeqRow> shortLeq;
  std::vector<store::RejectedRow> rejected;
  for (int seq = first; seq <= last; ++seq) {
    const std::string t = "2026-12-20T22:" + std::to_string(10 + seq % 50) + ":00";
    if (seq == 5) {
      rejected.push_back({seq, "checksum", {0x00, 0xff, 0x41}});
      continue;
    }
    store::IntervalRow r;
    r.seq = seq;
    r.loggerTime = t;
    r.utc = store::UtcOf(t, 600.5);
    if (seq == 3) {
      r.marker = "Pause";
    } else {
      for (size_t k = 0; k < r.levels.size(); ++k) r.levels[k] = 40.0 + static_cast<double>(k) + seq / 8.0;
      r.battery = 6.1;
      r.samples = 900;
    }
    intervals.push_back(r);
    shortLeq.push_back({seq, t, r.utc, 48.25 + seq / 4.0});
  }
  return s.StoreMeasurement(m, intervals, shortLeq, rejected);
}

std::vector<std::vector<std::string>> Exported(store::Store& s) {
  std::vector<std::vector<std::string>> rows;
  s.Export({}, [&](const std::vector<std::string>& r) {
    rows.push_back(r);
    return true;
  });
  return rows;
}

class OutsidePostgresStore : public PostgresTest {};

TEST_F(OutsidePostgresStore, TheStoreOnPostgresHoldsAndExportsWhatTheSqliteFileDoes) {
  TempFolder folder("kx410-store");
  auto file = store::OpenSqlite((folder.path / "noise.sqlite").string());
  auto shared = Connect();
  store::Store sqlite(*file), pg(*shared);
  EXPECT_EQ(pg.SchemaVersion(), sqlite.SchemaVersion());
  for (store::Store* s : {&sqlite, &pg}) {
    const auto first = Sync(*s, "00417", 1, 1, 6, false);
    EXPECT_EQ(first.intervals, 5);
    EXPECT_EQ(first.rejected, 1);
    // The same again stores nothing; a top-up only the new records.
    const auto again = Sync(*s, "00417", 1, 1, 6, false);
    EXPECT_EQ(again.intervals + again.shortLeq + again.rejected, 0);
    EXPECT_EQ(Sync(*s, "00417", 1, 1, 9, true).intervals, 3);
    Sync(*s, "00981", 2, 1, 4, true);
    const auto found = s->Find("00417", 1, "2026-12-20T22:00:00");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->complete);
    EXPECT_EQ(found->records, 9);
  }
  const auto fromPg = Exported(pg);
  EXPECT_EQ(fromPg.size(), 8u + 4u);
  EXPECT_EQ(fromPg, Exported(sqlite));
  // A second program on the same database finds its schema made.
  auto again = Connect();
  store::Store reopened(*again);
  EXPECT_EQ(Exported(reopened), fromPg);
}

TEST_F(OutsidePostgresStore, ALongMeasurementStoredAgainCountsAndAddsOnlyItsNewRows) {
  auto shared = Connect();
  store::Store pg(*shared);
  ExpectOnlyTheNewRowsOfALongMeasurementCounted(pg);
}

// A measurement's rows go to the server several to a statement, not a
// round trip each.
TEST_F(OutsidePostgresStore, AMeasurementsRowsTakeAFewStatements) {
  auto shared = Connect();
  store::Store pg(*shared);
  const long before = shared->roundTrips();
  // Records 1 to 9 (8 intervals, their 8 short Leq, record 5 rejected),
  // then 1 to 500.
  const auto small = Sync(pg, "00417", 1, 1, 9, false);
  EXPECT_EQ(small.intervals + small.shortLeq + small.rejected, 8 + 8 + 1);
  const long smallTrips = shared->roundTrips() - before;
  const auto big = Sync(pg, "00417", 1, 1, 500, false);
  EXPECT_EQ(big.intervals, 500 - 9);
  const long bigTrips = shared->roundTrips() - before - smallTrips;
  // The contact's four statements, the transaction's two, the header's
  // one, and each table's rows in chunks of powers of two (256 at most).
  EXPECT_LE(smallTrips, 4 + 2 + 1 + 2 + 1 + 1);
  EXPECT_LE(bigTrips, 4 + 2 + 1 + 2 * 8 + 1);
}

// kx410-batch with a connection string for --store: the same sync and the
// same export text as with a file; a database that is not there is the
// caller's mistake (2), not a file's failure.
TEST_F(OutsidePostgresStore, TheBatchSyncsIntoPostgresAndExportsWhatItWouldFromAFile) {
  sim::LoggerConfig config;
  config.prefill.push_back(sim::PrefilledBuffer{});
  config.prefill.push_back(sim::PrefilledBuffer{});
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  const std::string uri = cluster_->Uri(db_) + "?passfile=" + cluster_->passfile().string();
  const BatchResult first = batch.Run(&logger, {"sync", "--store", uri});
  ASSERT_EQ(first.status, 0) << first.err;
  const BatchResult again = batch.Run(&logger, {"sync", "--store", uri});
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(batch.Run(&logger, {"sync", "--store", "noise.sqlite"}).status, 0);
  const BatchResult fromPg = batch.Run(nullptr, {"export", "--store", uri, "--out", "-"});
  const BatchResult fromFile = batch.Run(nullptr, {"export", "--store", "noise.sqlite", "--out", "-"});
  ASSERT_EQ(fromPg.status, 0) << fromPg.err;
  EXPECT_GT(std::count(fromPg.out.begin(), fromPg.out.end(), '\n'), 2);
  // The UTC column follows the second each sync read the host's clock in.
  auto withoutUtc = [](const std::string& csv) {
    std::string out;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
      const auto a = line.find(','), b = line.find(',', a + 1);
      out += line.substr(0, a) + line.substr(b) + "\n";
    }
    return out;
  };
  EXPECT_EQ(withoutUtc(fromPg.out), withoutUtc(fromFile.out));
  auto d = Connect();
  EXPECT_EQ(store::AsInt(store::QueryValue(*d, "SELECT count(*) FROM measurements")), 2);

  const BatchResult refused = batch.Run(
      &logger, {"sync", "--store", cluster_->Uri("nowhere") + "?passfile=" + cluster_->passfile().string()});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("nowhere"), std::string::npos) << refused.err;
}

TEST_F(OutsidePostgresStore, WorkersStartingAtOnceMakeTheSchemaOnce) {
  constexpr int kWorkers = 4;
  std::vector<std::unique_ptr<store::PostgresDatabase>> conns;
  for (int w = 0; w < kWorkers; ++w) conns.push_back(Connect());
  std::barrier start(kWorkers);
  std::vector<std::string> errors(kWorkers);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w)
    threads.emplace_back([&, w] {
      start.arrive_and_wait();
      try {
        store::Store s(*conns[static_cast<size_t>(w)]);
      } catch (const StoreError& e) {
        errors[static_cast<size_t>(w)] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto d = Connect();
  EXPECT_EQ(store::Store(*d).SchemaVersion(), store::kSchemaVersion);
}

TEST_F(OutsidePostgresStore, WhatWasSpooledInAnOutageMovesInOnceAndEqualsAnUndisturbedRun) {
  TempFolder folder("kx410-spool");
  const std::string spoolFile = (folder.path / "fleet.spool.sqlite").string();
  bool reachable = true;
  store::SharedStoreOpeners open{
      [&]() -> std::unique_ptr<Database> {
        if (!reachable) return std::make_unique<store::PostgresDatabase>("postgresql://kx410@127.0.0.1:1/x");
        return Connect();
      },
      [](Database& d) { store::Store s(d); },
      [&](bool create) -> std::unique_ptr<Database> {
        if (!create && !std::filesystem::exists(spoolFile)) return nullptr;
        return store::OpenSqlite(spoolFile);
      }};
  auto sync = [](int last, bool complete) {
    return [=](Database& d) {
      store::Store s(d);
      Sync(s, "00417", 1, 1, last, complete);
    };
  };
  {
    store::SpoolingStore s(open);
    s.Write(sync(4, false));
    // The server goes away mid-run: this sync's write lands in the spool.
    cluster_->Stop();
    s.Write(sync(7, false));
    EXPECT_TRUE(s.spooling());
  }
  cluster_->Start();
  reachable = false;  // the next run still cannot reach it
  {
    store::SpoolingStore s(open);
    EXPECT_TRUE(s.spooling());
    s.Write(sync(9, true));
  }
  reachable = true;
  {
    store::SpoolingStore s(open);
    EXPECT_FALSE(s.spooling());
    EXPECT_EQ(s.moved().measurements, 1);
    s.Write(sync(9, true));  // and the run goes on: nothing new
  }
  auto undisturbedFile = store::OpenSqlite((folder.path / "undisturbed.sqlite").string());
  store::Store undisturbed(*undisturbedFile);
  for (auto [last, complete] : {std::pair{4, false}, {7, false}, {9, true}, {9, true}})
    Sync(undisturbed, "00417", 1, 1, last, complete);
  auto db = Connect();
  store::Store shared(*db);
  EXPECT_EQ(Exported(shared), Exported(undisturbed));
  const auto found = shared.Find("00417", 1, "2026-12-20T22:00:00");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->complete);
  EXPECT_EQ(found->records, 9);
  auto spool = store::OpenSqlite(spoolFile);
  EXPECT_EQ(store::AsInt(store::QueryValue(*spool, "SELECT count(*) FROM intervals")), 0);
}

}  // namespace
}  // namespace kx410::test
