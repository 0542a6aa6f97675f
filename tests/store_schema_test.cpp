// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
// The store's schema: made once in an empty file and found again, a store
// of a newer program refused, each insert idempotent on its contract key,
// the PostgreSQL text in that engine's types, and the export streamed in
// the order of each measurement.
#include <gtest/gtest.h>

#include "real_support.h"
#include "store/schema.h"
#include "store/sqlite_database.h"
#include "store/store.h"
#include "stored_in_parts.h"

namespace kx410::store {
namespace {

using kx410::test::TempFolder;

MeasurementRow Measurement(const std::string& serial, int buffer, const std::string& start) {
  MeasurementRow m;
  m.serial = serial;
  m.buffer = buffer;
  m.start = start;
  m.title = "Yard";
  m.intervalMin = 15;
  return m;
}

IntervalRow Interval(std::int64_t seq, const std::string& time, double leq) {
  IntervalRow r;
  r.seq = seq;
  r.loggerTime = time;
  r.utc = UtcOf(time, 600);
  r.levels[9] = leq;
  return r;
}

TEST(StoreSchema, MadeOnceFoundAgainAndANewerStoreIsRefused) {
  TempFolder dir("kx410-schema");
  const std::string path = (dir.path / "s.sqlite").string();
  {
    auto db = OpenSqlite(path);
    Store st(*db);
    EXPECT_EQ(st.SchemaVersion(), kSchemaVersion);
    st.StoreMeasurement(Measurement("053107", 1, "2026-12-20T22:00:00"), {}, {}, {});
  }
  {
    auto db = OpenSqlite(path);
    Store st(*db);  // found, not made again: the row is still there
    EXPECT_TRUE(st.Find("053107", 1, "2026-12-20T22:00:00"));
    db->Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1));
  }
  auto db = OpenSqlite(path);
  try {
    Store st(*db);
    ADD_FAILURE() << "a newer store was taken";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind, StoreError::Kind::Failed);
    EXPECT_NE(std::string(e.what()).find("newer program"), std::string::npos) << e.what();
  }
}

TEST(StoreSchema, InsertsAreIdempotentOnTheirKeysAndCountOnlyWhatIsNew) {
  TempFolder dir("kx410-schema");
  auto db = OpenSqlite((dir.path / "s.sqlite").string());
  Store st(*db);
  const MeasurementRow m = Measurement("053107", 3, "2026-12-20T22:00:00");
  const std::vector<IntervalRow> two = {Interval(1, "2026-12-20T22:15:00", 50),
                                        Interval(2, "2026-12-20T22:30:00", 51)};
  const StoredCounts first = st.StoreMeasurement(m, two, {{1, "2026-12-20T22:15:00", "", 49.5}},
                                                 {{3, "not a possible interval record", {1, 2, 3}}});
  EXPECT_EQ(first.intervals, 2);
  EXPECT_EQ(first.shortLeq, 1);
  EXPECT_EQ(first.rejected, 1);
  // The same again, and one more: only the new one counts and is added.
  std::vector<IntervalRow> three = two;
  three.push_back(Interval(4, "2026-12-20T23:00:00", 52));
  three[0].levels[9] = 99;  // a row stored already is left as it was
  MeasurementRow done = m;
  done.complete = true;
  done.stop = "2026-12-20T23:00:00";
  const StoredCounts second = st.StoreMeasurement(done, three, {},
                                                  {{3, "not a possible interval record", {1, 2, 3}}});
  EXPECT_EQ(second.intervals, 1);
  EXPECT_EQ(second.rejected, 0);
  EXPECT_EQ(AsInt(QueryValue(*db, "SELECT count(*) FROM measurements")), 1);
  EXPECT_EQ(AsReal(QueryValue(*db, "SELECT leq FROM intervals WHERE seq = 1")), 50);
  const auto found = st.Find("053107", 3, "2026-12-20T22:00:00");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->complete);
  EXPECT_EQ(found->records, 4);  // the rejected record's number counts
  // A measurement once complete stays so, whatever a later call says.
  st.StoreMeasurement(m, {}, {}, {});
  EXPECT_TRUE(st.Find("053107", 3, "2026-12-20T22:00:00")->complete);
  // The same buffer logged again from another start is a measurement of its own.
  st.StoreMeasurement(Measurement("053107", 3, "2026-12-22T09:00:00"), {Interval(1, "2026-12-22T09:15:00", 40)},
                      {}, {});
  EXPECT_EQ(AsInt(QueryValue(*db, "SELECT count(*) FROM measurements")), 2);
}

TEST(StoreSchema, ALongMeasurementStoredAgainCountsAndAddsOnlyItsNewRows) {
  TempFolder dir("kx410-schema");
  auto db = OpenSqlite((dir.path / "s.sqlite").string());
  Store st(*db);
  test::ExpectOnlyTheNewRowsOfALongMeasurementCounted(st);
}

TEST(StoreSchema, ExportFiltersByLoggerAndUtcAndStopsWhenAsked) {
  TempFolder dir("kx410-schema");
  auto db = OpenSqlite((dir.path / "s.sqlite").string());
  Store st(*db);
  // Stored out of order: the export is in the order of each measurement.
  st.StoreMeasurement(Measurement("000002", 1, "2026-12-20T00:00:00"), {Interval(1, "2026-12-20T00:15:00", 60)},
                      {}, {});
  st.StoreMeasurement(Measurement("000001", 2, "2026-12-20T00:00:00"),
                      {Interval(2, "2026-12-20T00:30:00", 51), Interval(1, "2026-12-20T00:15:00", 50)}, {}, {});
  auto times = [&](const ExportFilter& f, size_t stopAfter = 100) {
    std::vector<std::string> out;
    st.Export(f, [&](const std::vector<std::string>& row) {
      EXPECT_EQ(row.size(), kExportColumns.size());
      out.push_back(row[2] + " " + row[1]);
      return out.size() < stopAfter;
    });
    return out;
  };
  using V = std::vector<std::string>;
  // UTC is ten minutes before the logger's time (its clock was 600 s ahead).
  EXPECT_EQ(times({}),
            (V{"000001 2026-12-20T00:05:00Z", "000001 2026-12-20T00:20:00Z", "000002 2026-12-20T00:05:00Z"}));
  EXPECT_EQ(times({"000002", std::nullopt, std::nullopt}), (V{"000002 2026-12-20T00:05:00Z"}));
  EXPECT_EQ(times({std::nullopt, "2026-12-20T00:05:00", "2026-12-20T00:20:00Z"}),
            (V{"000001 2026-12-20T00:05:00Z", "000002 2026-12-20T00:05:00Z"}));
  EXPECT_EQ(times({}, 1).size(), 1u);
}

TEST(StoreSchema, ThePostgresTextUsesThatEnginesTypes) {
  const auto sqlite = SchemaUpgrade(Dialect::Sqlite, 0);
  const auto postgres = SchemaUpgrade(Dialect::Postgres, 0);
  ASSERT_EQ(sqlite.size(), postgres.size());
  for (const std::string& sql : postgres) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(sql.find(" INTEGER"), std::string::npos);
    EXPECT_EQ(sql.find(" REAL"), std::string::npos);
    EXPECT_EQ(sql.find(" BLOB"), std::string::npos);
  }
  std::string all;
  for (const std::string& sql : postgres) all += sql + ";";
  EXPECT_NE(all.find("contacts(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name TEXT"),
            std::string::npos);
  EXPECT_NE(all.find("bytes BYTEA"), std::string::npos);
  EXPECT_NE(all.find("clock_offset_s DOUBLE PRECISION"), std::string::npos);
  EXPECT_TRUE(SchemaUpgrade(Dialect::Postgres, kSchemaVersion).empty());
}

TEST(StoreSchema, UtcIsTheLoggerTimeLessItsOffsetAcrossDaysAndYears) {
  const struct {
    const char* logger;
    double offset;
    const char* utc;
  } cases[] = {
      {"2026-12-20T22:00:00", 600, "2026-12-20T21:50:00Z"},
      {"2027-01-01T00:05:00", 600, "2026-12-31T23:55:00Z"},
      {"2028-02-28T23:59:30", -60, "2028-02-29T00:00:30Z"},
      {"2026-03-29T02:30:00", 0, "2026-03-29T02:30:00Z"},
      {"20/12/2026 22:00", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UtcOf(c.logger, c.offset), c.utc) << c.logger;
}

}  // namespace
}  // namespace kx410::store
