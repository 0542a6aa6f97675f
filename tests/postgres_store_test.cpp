// The store's PostgreSQL back-end against a real server of the test's own:
// values and time stamps as they go in and come out, rows streamed and
// stopped early, transactions, errors told apart (an outage, a refusal, a
// mistake), and the leases that workers on several hosts share.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <set>
#include <thread>

#include "postgres_test.h"
#include "real_support.h"
#include "store/postgres/leases.h"
#include "store/postgres/open_store.h"
#include "store/postgres/postgres_database.h"
#include "store/postgres/turns.h"

namespace kx410::test {
namespace {

using store::Blob;
using store::PostgresDatabase;
using store::Row;
using store::StoreError;
using store::Value;

class OutsidePostgres : public PostgresTest {};

TEST_F(OutsidePostgres, ValuesComeBackAsTheyWentIn) {
  auto d = Connect();
  EXPECT_EQ(d->dialect(), store::Dialect::Postgres);
  d->Exec("CREATE TABLE t(i BIGINT, n INTEGER, r DOUBLE PRECISION, s TEXT, b BYTEA, u TIMESTAMPTZ, ok BOOLEAN)");
  const Blob bytes{{0x00, 0xff, 0x27, 0x5c, 0x0a}};
  // Text that would break a statement it was pasted into.
  const std::string text = "O'Brien\\\"; DROP TABLE t; --  \xc3\xa9";
  d->Exec("INSERT INTO t VALUES ($1, $2, $3, $4, $5, $6, $7 <> 0)",
          {std::int64_t{-9007199254740993}, std::int64_t{42}, 0.1, text, bytes,
           std::string("2026-12-20T22:00:00Z"), std::int64_t{1}});
  d->Exec("INSERT INTO t VALUES ($1, $2, $3, $4, $5, $6, $7 <> 0)",
          {std::monostate{}, std::monostate{}, 1e300, std::string(), Blob{},
           std::string("2026-03-29T01:30:00.25Z"), std::monostate{}});
  const auto rows = All(*d, "SELECT i, n, r, s, b, u, ok FROM t ORDER BY r");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{std::int64_t{-9007199254740993}, std::int64_t{42}, 0.1, text, bytes,
                          std::string("2026-12-20T22:00:00Z"), std::int64_t{1}}));
  EXPECT_EQ(rows[1], (Row{std::monostate{}, std::monostate{}, 1e300, std::string(), Blob{},
                          std::string("2026-03-29T01:30:00.25Z"), std::monostate{}}));
  // A parameter is compared as the column's type, and the text stayed a
  // value: the table is still there.
  EXPECT_EQ(
      All(*d, "SELECT count(*) FROM t WHERE s = $1 AND u < $2", {text, std::string("2027-01-01T00:00:00Z")})[0][0],
      Value(std::int64_t{1}));
}

TEST_F(OutsidePostgres, RowsStreamAndAStopOrAThrowLeavesTheConnectionUsable) {
  auto d = Connect();
  std::vector<std::int64_t> seen;
  d->Query("SELECT g FROM generate_series(1, 200000) g", {}, [&](const Row& r) {
    seen.push_back(std::get<std::int64_t>(r[0]));
    return seen.size() < 3;
  });
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_THROW(d->Query("SELECT g FROM generate_series(1, 1000) g", {},
                        [&](const Row&) -> bool { throw std::runtime_error("reader failed"); }),
               std::runtime_error);
  EXPECT_EQ(All(*d, "SELECT $1::int + 1", {std::int64_t{1}})[0][0], Value(std::int64_t{2}));
  // An error met while the rows stream is the store's error.
  try {
    d->Query("SELECT 1 / (g - 3) FROM generate_series(1, 5) g", {}, [](const Row&) { return true; });
    FAIL() << "division by zero went through";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind, StoreError::Kind::Failed) << e.what();
  }
  EXPECT_EQ(All(*d, "SELECT 7").size(), 1u);
}

TEST_F(OutsidePostgres, ARolledBackTransactionLeavesNothingAndACommittedOneStays) {
  auto d = Connect();
  auto other = Connect();
  d->Exec("CREATE TABLE t(k TEXT PRIMARY KEY)");
  d->Begin();
  d->Exec("INSERT INTO t VALUES ($1)", {std::string("a")});
  EXPECT_TRUE(All(*other, "SELECT k FROM t").empty()) << "seen before the commit";
  d->Rollback();
  d->Begin();
  d->Exec("INSERT INTO t VALUES ($1)", {std::string("b")});
  d->Commit();
  EXPECT_EQ(All(*other, "SELECT k FROM t"), (std::vector<Row>{{std::string("b")}}));
  // A duplicate key is a mistake of the statement, not an outage.
  try {
    d->Exec("INSERT INTO t VALUES ($1)", {std::string("b")});
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind, StoreError::Kind::Failed);
  }
  d->Exec("INSERT INTO t VALUES ($1) ON CONFLICT DO NOTHING", {std::string("b")});
  EXPECT_EQ(All(*other, "SELECT count(*) FROM t")[0][0], Value(std::int64_t{1}));
}

TEST_F(OutsidePostgres, TheStoreStringTellsPostgresFromAFile) {
  for (const char* s : {"postgresql://u@h:5432/db", "postgres://h/db", "host=h dbname=db", " dbname = x"})
    EXPECT_TRUE(store::IsPostgresConnection(s)) << s;
  for (const char* s : {"noise.sqlite", "/var/lib/kx410/store.sqlite", "data/a=b.sqlite", "", "=x"})
    EXPECT_FALSE(store::IsPostgresConnection(s)) << s;
  EXPECT_EQ(store::OpenStoreDatabase(cluster_->Uri(db_) + "?passfile=" + cluster_->passfile().string())->dialect(),
            store::Dialect::Postgres);
  TempFolder folder("kx410-store");
  EXPECT_EQ(store::OpenStoreDatabase((folder.path / "noise.sqlite").string())->dialect(), store::Dialect::Sqlite);
  EXPECT_EQ(store::SpoolPathOf("/srv/sites/fleet.toml"), "/srv/sites/fleet.spool.sqlite");
}

struct ConnectCase {
  const char* legend;
  std::function<void(const PostgresCluster&, std::string& conninfo, std::string& passfile)> setUp;
  StoreError::Kind kind;
  std::vector<std::string> named;  // in the message, with {port} and {db} filled in
};

TEST_F(OutsidePostgres, ConnectingFailsWithItsKindNamingHostUserAndDatabaseButNeverThePassword) {
  const auto wrong = cluster_->folder() / "wrong-pgpass";
  const auto open = cluster_->folder() / "open-pgpass";
  const ConnectCase cases[] = {
      {"a wrong password",
       [&](const PostgresCluster& c, std::string&, std::string& pf) {
         std::ofstream(wrong) << "127.0.0.1:" << c.port() << ":*:kx410:not-" << c.password() << "\n";
         chmod(wrong.c_str(), 0600);
         pf = wrong.string();
       },
       StoreError::Kind::Refused,
       {"127.0.0.1", "kx410", db_, "password authentication failed"}},
      {"no such database",
       [&](const PostgresCluster& c, std::string& ci, std::string&) { ci = c.Uri("nowhere"); },
       StoreError::Kind::Refused,
       {"127.0.0.1", "kx410", "nowhere"}},
      {"a password file others can read",
       [&](const PostgresCluster& c, std::string&, std::string& pf) {
         std::ofstream(open) << "127.0.0.1:" << c.port() << ":*:kx410:" << c.password() << "\n";
         chmod(open.c_str(), 0644);
         pf = open.string();
       },
       StoreError::Kind::Refused,
       {"127.0.0.1", "kx410", db_, "0600"}},
      {"a password in the connection string",
       [&](const PostgresCluster& c, std::string& ci, std::string&) {
         ci = "postgresql://kx410:" + c.password() + "@127.0.0.1:" + std::to_string(c.port()) + "/x";
       },
       StoreError::Kind::Refused,
       {"PGPASSFILE"}},
      {"nothing listening on the port",
       [&](const PostgresCluster&, std::string& ci, std::string&) {
         ci = "postgresql://kx410@127.0.0.1:1/" + std::string("x");
       },
       StoreError::Kind::Unavailable,
       {"127.0.0.1", "kx410"}},
      {"a connection string libpq cannot read",
       [&](const PostgresCluster&, std::string& ci, std::string&) { ci = "host=127.0.0.1 colour=blue"; },
       StoreError::Kind::Failed,
       {"colour"}},
  };
  for (const auto& c : cases) {
    std::string conninfo = cluster_->Uri(db_), passfile = cluster_->passfile().string();
    c.setUp(*cluster_, conninfo, passfile);
    try {
      PostgresDatabase d(conninfo, passfile);
      ADD_FAILURE() << c.legend << ": connected";
    } catch (const StoreError& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.kind, c.kind) << c.legend << ": " << what;
      for (const auto& n : c.named) EXPECT_NE(what.find(n), std::string::npos) << c.legend << ": " << what;
      EXPECT_EQ(what.find(cluster_->password()), std::string::npos) << c.legend << ": " << what;
    }
  }
  // The right password, only in the password file, lets us in.
  EXPECT_NO_THROW(PostgresDatabase(cluster_->Uri(db_), cluster_->passfile().string()));
}

// The program's way: the password file named by PGPASSFILE, nothing given
// to the connection. In a child process, whose environment is its own.
TEST_F(OutsidePostgres, ThePasswordComesFromTheFileThatPgpassfileNames) {
  const auto wrong = cluster_->folder() / "env-wrong-pgpass";
  std::ofstream(wrong) << "127.0.0.1:" << cluster_->port() << ":*:kx410:not-it\n";
  chmod(wrong.c_str(), 0600);
  auto connectWith = [&](const std::filesystem::path& passfile) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("PGPASSFILE", passfile.c_str(), 1);
      setenv("HOME", cluster_->folder().c_str(), 1);  // no ~/.pgpass of the machine's
      try {
        store::PostgresDatabase d(cluster_->Uri(db_));
        _exit(0);
      } catch (const StoreError& e) {
        const std::string what = e.what();
        _exit(e.kind == StoreError::Kind::Refused && what.find("127.0.0.1") != std::string::npos &&
                      what.find("kx410") != std::string::npos && what.find("not-it") == std::string::npos
                  ? 3
                  : 4);
      }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(connectWith(cluster_->passfile()), 0);
  EXPECT_EQ(connectWith(wrong), 3) << "refused, naming host and user, not the password";
}

TEST_F(OutsidePostgres, LeasesGoToOneWorkerEachWhenManyRaceForThem) {
  constexpr int kWorkers = 6, kNames = 40;
  {
    auto d = Connect();
    store::Leases(*d, "setup", std::chrono::seconds(600)).CreateTable();
  }
  // Twice: first the rows are made by the race itself (the insert), then
  // every lease has run out and the race is over the rows already there.
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<PostgresDatabase>> conns;
    for (int w = 0; w < kWorkers; ++w) conns.push_back(Connect());
    std::vector<std::vector<std::string>> won(kWorkers);
    std::barrier start(kWorkers);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
      threads.emplace_back([&, w] {
        store::Leases leases(*conns[static_cast<size_t>(w)], "w" + std::to_string(w), std::chrono::seconds(600));
        start.arrive_and_wait();
        for (int i = 0; i < kNames; ++i) {
          // Each worker goes through the names in its own order (a step
          // prime to their number visits each once).
          constexpr int kSteps[] = {1, 3, 7, 9, 11, 13};
          const std::string name = "logger-" + std::to_string((i * kSteps[w] + 5 * w) % kNames);
          if (leases.Take(name)) won[static_cast<size_t>(w)].push_back(name);
        }
      });
    }
    for (auto& t : threads) t.join();
    std::multiset<std::string> all;
    for (int w = 0; w < kWorkers; ++w) {
      auto d = Connect();
      store::Leases check(*d, "w" + std::to_string(w), std::chrono::seconds(600));
      for (const auto& name : won[static_cast<size_t>(w)]) {
        all.insert(name);
        const auto holder = check.Holder(name);
        ASSERT_TRUE(holder) << name;
        EXPECT_EQ(holder->worker, "w" + std::to_string(w)) << name;
      }
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kNames)) << "round " << round;
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), static_cast<size_t>(kNames))
        << "round " << round;
    Connect()->Exec("UPDATE leases SET expires_utc = now() - interval '1 second'");
  }
}

TEST_F(OutsidePostgres, ALeaseIsRenewedGivenUpOrLeftToRunOut) {
  auto da = Connect(), db = Connect();
  store::Leases a(*da, "host-a", std::chrono::seconds(600)), b(*db, "host-b", std::chrono::seconds(600));
  a.CreateTable();
  a.CreateTable();  // again: nothing happens
  ASSERT_TRUE(a.Take("north-gate"));
  EXPECT_TRUE(a.Take("north-gate")) << "its own lease is taken again (renewed)";
  EXPECT_FALSE(b.Take("north-gate"));
  EXPECT_FALSE(b.Renew("north-gate"));
  b.GiveUp("north-gate");  // not b's: stays a's
  ASSERT_TRUE(b.Holder("north-gate"));
  EXPECT_EQ(b.Holder("north-gate")->worker, "host-a");
  EXPECT_TRUE(a.Renew("north-gate"));
  a.GiveUp("north-gate");
  EXPECT_FALSE(b.Holder("north-gate"));
  ASSERT_TRUE(b.Take("north-gate"));
  EXPECT_FALSE(a.Renew("north-gate")) << "lost to b";

  // A worker that dies leaves its short lease to run out by the server's
  // clock; the other takes it then, and the dead one's renewal fails.
  store::Leases shortA(*da, "host-a", std::chrono::seconds(1));
  ASSERT_TRUE(shortA.Take("farm"));
  EXPECT_FALSE(b.Take("farm"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool taken = false;
  while (!(taken = b.Take("farm")) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(taken);
  EXPECT_FALSE(shortA.Renew("farm"));
  EXPECT_EQ(b.Holder("farm")->worker, "host-b");
  EXPECT_TRUE(b.Holder("farm")->expiresUtc.ends_with("Z")) << b.Holder("farm")->expiresUtc;
}

TEST_F(OutsidePostgres, ALoggerIsPolledByTheLeaseHolderOrInAnOutageByTheWorkerItIsPinnedTo) {
  auto da = Connect(), db = Connect();
  store::Leases a(*da, "host-a", std::chrono::seconds(600)), b(*db, "host-b", std::chrono::seconds(600));
  a.CreateTable();
  ASSERT_TRUE(b.Take("farm"));
  using store::TurnKind;
  struct Case {
    const char* legend;
    store::Leases* leases;
    bool outage;
    const char* logger;
    const char* pinnedTo;
    TurnKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"free: taken", &a, false, "north-gate", "", TurnKind::Poll, ""},
      {"pinned here: taken", &a, false, "south-gate", "host-a", TurnKind::Poll, ""},
      {"held by another", &a, false, "farm", "", TurnKind::HeldByOther, "held by host-b until 20"},
      {"pinned to another", &a, false, "school", "host-b", TurnKind::PinnedElsewhere, "pinned to host-b"},
      {"outage, pinned here", nullptr, true, "farm", "host-a", TurnKind::Poll, ""},
      {"outage, pinned elsewhere", nullptr, true, "school", "host-b", TurnKind::WaitsForDatabase,
       "waits for the shared store"},
      {"outage, not pinned", nullptr, true, "north-gate", "", TurnKind::WaitsForDatabase,
       "waits for the shared store"},
      {"no shared store", nullptr, false, "school", "host-b", TurnKind::Poll, ""},
  };
  for (const auto& c : cases) {
    const auto t = store::TakeTurn(c.leases, c.outage, c.logger, c.pinnedTo, "host-a");
    EXPECT_EQ(t.kind, c.kind) << c.legend;
    EXPECT_TRUE(t.Text().starts_with(c.text)) << c.legend << ": " << t.Text();
  }
  EXPECT_EQ(b.Holder("north-gate")->worker, "host-a");
  EXPECT_EQ(b.Holder("south-gate")->worker, "host-a");
  EXPECT_FALSE(b.Holder("school")) << "a logger pinned elsewhere is not leased";
}

TEST_F(OutsidePostgres, AKeptLeaseIsRenewedAsThePollingGoesOnAndGivenUpAtTheEnd) {
  auto da = Connect(), db = Connect();
  store::Leases a(*da, "host-a", std::chrono::seconds(60)), b(*db, "host-b", std::chrono::seconds(60));
  a.CreateTable();
  ASSERT_TRUE(a.Take("north-gate"));
  auto now = store::LeaseKeeper::Clock::now();
  {
    store::LeaseKeeper keep(a, "north-gate", std::chrono::seconds(60), [&] { return now; });
    const std::string first = b.Holder("north-gate")->expiresUtc;
    now += std::chrono::seconds(5);
    EXPECT_TRUE(keep.Keep());
    EXPECT_EQ(b.Holder("north-gate")->expiresUtc, first) << "renewed before a third of it had passed";
    now += std::chrono::seconds(20);
    EXPECT_TRUE(keep.Keep());
    EXPECT_GT(b.Holder("north-gate")->expiresUtc, first);
  }
  EXPECT_FALSE(b.Holder("north-gate")) << "given up at the end";
  // Lost to another worker (it ran out and was taken): the keeper says so
  // and gives up nothing of the other's.
  ASSERT_TRUE(a.Take("farm"));
  {
    store::LeaseKeeper keep(a, "farm", std::chrono::seconds(60), [&] { return now; });
    Connect()->Exec("UPDATE leases SET expires_utc = now() - interval '1 second' WHERE name = 'farm'");
    ASSERT_TRUE(b.Take("farm"));
    now += std::chrono::seconds(30);
    EXPECT_FALSE(keep.Keep());
  }
  EXPECT_EQ(a.Holder("farm")->worker, "host-b");
}

// Waits (up to a minute, the machine may be busy) for `done`.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(OutsidePostgres, TheRenewerKeepsAHeldLeaseAndSaysWhenItIsLost) {
  auto da = Connect(), db = Connect();
  store::Leases a(*da, "host-a", std::chrono::seconds(60)), b(*db, "host-b", std::chrono::seconds(60));
  a.CreateTable();
  ASSERT_TRUE(a.Take("north-gate"));
  ASSERT_TRUE(a.Take("farm"));
  const std::string first = b.Holder("north-gate")->expiresUtc;
  store::LeaseRenewer renewer([&] { return Connect(); }, "host-a", std::chrono::seconds(60),
                              std::chrono::milliseconds(20));
  renewer.Hold("north-gate");
  renewer.Hold("farm");
  EXPECT_TRUE(WaitFor([&] { return b.Holder("north-gate")->expiresUtc > first; }));
  // farm ran out (the renewer stalled) and host-b took it, in one step,
  // as the renewer may renew at any moment: it finds the lease lost.
  Connect()->Exec(
      "UPDATE leases SET worker = 'host-b', expires_utc = now() + interval '60 seconds' "
      "WHERE name = 'farm'");
  EXPECT_TRUE(WaitFor([&] { return renewer.Lost("farm"); }));
  EXPECT_FALSE(renewer.Lost("north-gate"));
  EXPECT_EQ(renewer.LostTo("farm"), "host-b") << "the lease's new holder";
  EXPECT_EQ(renewer.LostTo("north-gate"), std::nullopt);
  EXPECT_EQ(b.Holder("farm")->worker, "host-b");
}

// The server out of reach from this worker (perhaps not from the others):
// a lease it cannot renew is given up as lost before it may run out, so
// the download under it stops before another worker can take the logger;
// a logger pinned to this worker is polled without a lease then, and keeps
// going.
TEST_F(OutsidePostgres, ALeaseThatCannotBeRenewedIsLostBeforeItMayRunOut) {
  auto da = Connect();
  store::Leases a(*da, "host-a", std::chrono::seconds(2));
  a.CreateTable();
  ASSERT_TRUE(a.Take("farm"));
  ASSERT_TRUE(a.Take("pinned"));
  da.reset();
  store::LeaseRenewer renewer([&] { return Connect(); }, "host-a", std::chrono::seconds(2),
                              std::chrono::milliseconds(200));
  renewer.Hold("farm");
  renewer.Hold("pinned", true);
  const auto stopped = std::chrono::steady_clock::now();
  cluster_->Stop();
  EXPECT_TRUE(WaitFor([&] { return renewer.Lost("farm"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30));
  EXPECT_EQ(renewer.LostTo("farm"), "") << "nobody known to hold it";
  EXPECT_FALSE(renewer.Lost("pinned"));
  cluster_->Start();
}

// The server stopped as by a crash while a connection is open: the next
// statement is an outage, and a new connection after the restart works.
TEST_F(OutsidePostgres, AServerThatGoesAwayIsAnOutage) {
  auto d = Connect();
  d->Exec("CREATE TABLE t(k INTEGER)");
  d->Begin();
  d->Exec("INSERT INTO t VALUES (1)");
  cluster_->Stop();
  try {
    d->Exec("INSERT INTO t VALUES (2)");
    ADD_FAILURE() << "no error";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind, StoreError::Kind::Unavailable) << e.what();
  }
  EXPECT_NO_THROW(d->Rollback());
  try {
    Connect();
    ADD_FAILURE() << "connected to a stopped server";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind, StoreError::Kind::Unavailable) << e.what();
  }
  cluster_->Start();
  EXPECT_EQ(All(*Connect(), "SELECT count(*) FROM t")[0][0], Value(std::int64_t{0}));
}

}  // namespace
}  // namespace kx410::test
