// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
// The store's database layer on a real SQLite file: values go in and come
// back as they went, rows stream and stop when asked, a transaction is all
// or nothing, and each way the file cannot be used is the right kind of
// failure.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "real_support.h"
#include "store/sqlite_database.h"

namespace kx410::store {
namespace {

using kx410::test::TempFolder;

std::int64_t Count(Database& db, const std::string& table) {
  return AsInt(QueryValue(db, "SELECT count(*) FROM " + table));
}

TEST(StoreDatabase, ValuesRoundTripThroughNumberedParameters) {
  TempFolder dir("kx410-db");
  auto db = OpenSqlite((dir.path / "s.sqlite").string());
  db->Exec("CREATE TABLE t(a INTEGER, b REAL, c TEXT, d BLOB, e TEXT)");
  // Out of order and used twice: binding is by number, not by position.
  db->Exec("INSERT INTO t(e, d, c, b, a) VALUES ($5, $4, $3, $2, $1)", {std::int64_t{-9007199254740993}, 0.1,
                                                                        std::string("L\xc2\xb0"
                                                                                    "eq\0x",
                                                                                    7),
                                                                        Blob{{0, 255, 10}}, std::monostate{}});
  db->Exec("INSERT INTO t(a, c) VALUES ($1, $1)", {std::string("same")});
  std::vector<Row> rows;
  db->Query("SELECT a, b, c, d, e FROM t ORDER BY rowid", {}, [&](const Row& r) {
    rows.push_back(r);
    return true;
  });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Value(std::int64_t{-9007199254740993}));
  EXPECT_EQ(rows[0][1], Value(0.1));
  EXPECT_EQ(rows[0][2], Value(std::string("L\xc2\xb0"
                                          "eq\0x",
                                          7)));
  EXPECT_EQ(rows[0][3], Value(Blob{{0, 255, 10}}));
  EXPECT_TRUE(IsNull(rows[0][4]));
  EXPECT_EQ(AsText(rows[1][0]), "same");
  EXPECT_EQ(AsText(rows[1][2]), "same");
  // Text pasted as a parameter stays text.
  db->Exec("INSERT INTO t(c) VALUES ($1)", {std::string("x'); DROP TABLE t; --")});
  EXPECT_EQ(Count(*db, "t"), 3);
  EXPECT_THROW(db->Exec("INSERT INTO t(a) VALUES ($2)", {std::int64_t{1}}), StoreError);
}

TEST(StoreDatabase, QueryStopsWhenAskedAndAllowsAQueryInside) {
  TempFolder dir("kx410-db");
  auto db = OpenSqlite((dir.path / "s.sqlite").string());
  db->Exec("CREATE TABLE t(n INTEGER)");
  for (std::int64_t i = 0; i < 100; ++i) db->Exec("INSERT INTO t VALUES ($1)", {i});
  int seen = 0;
  const std::string sql = "SELECT n FROM t WHERE n >= $1 ORDER BY n";
  db->Query(sql, {std::int64_t{10}}, [&](const Row& r) {
    EXPECT_EQ(AsInt(r[0]), 10 + seen);
    // The same statement again while its rows are being read.
    EXPECT_EQ(AsInt(QueryValue(*db, sql, {std::int64_t{95}})), 95);
    return ++seen < 5;
  });
  EXPECT_EQ(seen, 5);
  // A statement stopped early is usable again from its start.
  EXPECT_EQ(AsInt(QueryValue(*db, sql, {std::int64_t{10}})), 10);
}

TEST(StoreDatabase, TransactionIsAllOrNothingAndCommittedRowsOutliveTheConnection) {
  TempFolder dir("kx410-db");
  const std::string path = (dir.path / "s.sqlite").string();
  {
    auto db = OpenSqlite(path);
    db->Exec("CREATE TABLE t(n INTEGER PRIMARY KEY)");
    try {
      Transaction tx(*db);
      db->Exec("INSERT INTO t VALUES (1)");
      db->Exec("INSERT INTO t VALUES (1)");  // duplicate key: throws
      tx.Commit();
    } catch (const StoreError& e) {
      EXPECT_EQ(e.kind, StoreError::Kind::Failed);
    }
    EXPECT_EQ(Count(*db, "t"), 0);
    Transaction tx(*db);
    db->Exec("INSERT INTO t VALUES (2)");
    tx.Commit();
  }
  auto db = OpenSqlite(path);
  EXPECT_EQ(Count(*db, "t"), 1);
  EXPECT_EQ(AsText(QueryValue(*db, "PRAGMA journal_mode")), "wal");
  EXPECT_EQ(AsInt(QueryValue(*db, "PRAGMA foreign_keys")), 1);
  db->Exec("CREATE TABLE child(n INTEGER REFERENCES t(n))");
  EXPECT_THROW(db->Exec("INSERT INTO child VALUES (99)"), StoreError);
}

TEST(StoreDatabase, EachUnusableFileIsTheRightKindOfFailure) {
  TempFolder dir("kx410-db");
  std::ofstream(dir.path / "notes.sqlite")
      << "These are no database pages but a text of some length. " << std::string(600, 'x');
  struct Case {
    const char* what;
    std::string path;
    StoreError::Kind kind;
  };
  const Case cases[] = {
      {"folder missing", (dir.path / "no" / "s.sqlite").string(), StoreError::Kind::Unavailable},
      {"a folder, not a file", dir.path.string(), StoreError::Kind::Unavailable},
      {"no database", (dir.path / "notes.sqlite").string(), StoreError::Kind::Failed},
  };
  for (const auto& c : cases) {
    try {
      OpenSqlite(c.path);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const StoreError& e) {
      EXPECT_EQ(e.kind, c.kind) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(StoreDatabase, AFileLockedByAnotherWriterIsUnavailableAfterTheBusyTimeOut) {
  TempFolder dir("kx410-db");
  const std::string path = (dir.path / "s.sqlite").string();
  auto holder = OpenSqlite(path);
  holder->Exec("CREATE TABLE t(n INTEGER)");
  holder->Begin();
  holder->Exec("INSERT INTO t VALUES (1)");
  auto other = OpenSqlite(path, {.read_only = false, .busy_timeout_ms = 50});
  try {
    other->Begin();
    ADD_FAILURE() << "a second writer began";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind, StoreError::Kind::Unavailable) << e.what();
  }
  // Readers are not held up by the writer (WAL) and see only what is committed.
  EXPECT_EQ(Count(*other, "t"), 0);
  holder->Commit();
  other->Begin();
  other->Exec("INSERT INTO t VALUES (2)");
  other->Commit();
  EXPECT_EQ(Count(*holder, "t"), 2);
}

// Several connections opening one new file at the same moment, as a
// fleet's loggers do when they all find the shared server gone and turn to
// its spool together: each waits its turn at the busy time-out, and none
// fails with "database is locked". A race, so tried on many new files.
TEST(StoreDatabase, ConnectionsOpeningOneNewFileTogetherEachGetIt) {
  TempFolder dir("kx410-db");
  constexpr int kFiles = 100, kConnections = 4;
  for (int f = 0; f < kFiles; ++f) {
    const std::string path = (dir.path / ("s" + std::to_string(f) + ".sqlite")).string();
    std::vector<std::string> failures(kConnections);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConnections; ++c)
      threads.emplace_back([&, c] {
        // All released at once, so that the opens meet.
        ++ready;
        while (ready.load() < kConnections) std::this_thread::yield();
        try {
          auto db = OpenSqlite(path);
          db->Begin();
          db->Exec("CREATE TABLE IF NOT EXISTS t(n INTEGER)");
          db->Exec("INSERT INTO t VALUES ($1)", {std::int64_t{c}});
          db->Commit();
        } catch (const StoreError& e) {
          failures[static_cast<size_t>(c)] = e.what();
        }
      });
    for (auto& t : threads) t.join();
    for (const std::string& failure : failures) ASSERT_EQ(failure, "") << "file " << f;
    EXPECT_EQ(Count(*OpenSqlite(path), "t"), kConnections);
  }
}

TEST(StoreDatabase, AReadOnlyFileIsRefusedAtOpenAndAReadOnlyOpenCannotWrite) {
  TempFolder dir("kx410-db");
  const std::string path = (dir.path / "s.sqlite").string();
  OpenSqlite(path)->Exec("CREATE TABLE t(n INTEGER)");
  auto reader = OpenSqlite(path, {.read_only = true});
  EXPECT_EQ(Count(*reader, "t"), 0);
  try {
    reader->Exec("INSERT INTO t VALUES (1)");
    ADD_FAILURE() << "wrote through a read-only open";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind, StoreError::Kind::Unavailable) << e.what();
  }
  // Root writes any file: the check runs as nobody in a child of its own.
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    try {
      OpenSqlite(path);
    } catch (const StoreError& e) {
      _exit(e.kind == StoreError::Kind::Unavailable ? 0 : 1);
    }
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong kind, 2: opened for writing, 3: could not become nobody";
}

}  // namespace
}  // namespace kx410::store
