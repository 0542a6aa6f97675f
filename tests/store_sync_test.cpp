// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
// sync against the in-process simulated logger, into a real SQLite file:
// the rows hold what the console's data file holds, a repeat stores
// nothing, a logging buffer is topped up with its new records only, a
// re-used buffer is a new measurement, a garbled record is kept aside, and
// UTC follows the logger's clock, not the host's time zone.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "batch/session.h"
#include "batch/store_export.h"
#include "batch/sync.h"
#include "batch_support.h"
#include "retrieval/data_file.h"
#include "settings/access.h"
#include "sim/logger.h"
#include "store/sqlite_database.h"
#include "store/store.h"

namespace kx410::test {
namespace {

using store::AsInt;
using store::AsText;
using store::QueryValue;

// One logger behind COM1 and one host whose virtual time goes on between
// syncs, as a nightly job sees them.
struct SyncRig {
  explicit SyncRig(sim::Logger& l) : folder(ShippedFolder()), logger(l), platform(Options(folder)) {
    platform.peerSerial().Attach("COM1", &logger);
    platform.peerSerial().Attach("COM2", &logger);
    DiskFiles files(folder);
    access = ReadAccessCodes(files);
    db = store::OpenSqlite((folder / "kx410.sqlite").string());
    st = std::make_unique<store::Store>(*db);
  }
  ~SyncRig() { std::filesystem::remove_all(folder); }

  static HeadlessPlatform::Options Options(const std::filesystem::path& f) {
    HeadlessPlatform::Options o;
    o.workingFolder = f;
    return o;
  }

  batch::SyncReport Sync(const batch::SyncOptions& options = {}) {
    batch::Session session(platform, settings, access);
    return batch::Sync(session, *st, options);
  }
  // The console's own Save of `buffer` into NAME.csv, for comparison.
  void Save(int buffer, const std::string& name) {
    batch::Session session(platform, settings, access);
    ASSERT_TRUE(session.Link(std::nullopt));
    ASSERT_TRUE(session.Save(buffer, name).saved);
    session.Unlink();
  }
  void Pass(double hours) {
    auto& clock = platform.virtualClock();
    clock.Set(clock.Now() + static_cast<Micros>(hours * 3600e6));
  }
  std::string DataFile(const std::string& name) const { return ReadFileBytes(folder / "data" / name); }

  // Every row of the tables a sync writes but contacts, as text.
  std::string Rows() {
    std::string out;
    for (const char* sql :
         {"SELECT serial, buffer, start, stop, title, complete FROM measurements ORDER BY serial, buffer, start",
          "SELECT m.buffer, m.start, i.* FROM intervals i JOIN measurements m ON m.id = i.measurement_id "
          "ORDER BY m.buffer, m.start, i.seq",
          "SELECT m.buffer, s.* FROM short_leq s JOIN measurements m ON m.id = s.measurement_id ORDER BY 1, 3",
          "SELECT m.buffer, r.seq, r.reason, hex(r.bytes) FROM rejected r JOIN measurements m ON "
          "m.id = r.measurement_id ORDER BY 1, 2"}) {
      db->Query(sql, {}, [&](const store::Row& r) {
        for (const auto& v : r) {
          if (auto* i = std::get_if<std::int64_t>(&v)) out += std::to_string(*i);
          else if (auto* d = std::get_if<double>(&v)) out += DataNumber(*d);
          else if (auto* s = std::get_if<std::string>(&v)) out += *s;
          out += '|';
        }
        out += '\n';
        return true;
      });
    }
    return out;
  }
  std::int64_t Count(const std::string& sql) { return AsInt(QueryValue(*db, sql)); }

  std::filesystem::path folder;
  sim::Logger& logger;
  HeadlessPlatform platform;
  Settings settings = ShippedSettings();
  AccessCodes access;
  std::unique_ptr<store::Database> db;
  std::unique_ptr<store::Store> st;
};

// The data lines of a ".csv" block (after its column titles), CR LF taken off.
std::vector<std::string> DataLines(const std::string& csv) {
  std::vector<std::string> lines;
  std::istringstream in(csv);
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (data && !line.empty()) lines.push_back(line);
    if (line.rfind("\"Date\"", 0) == 0) data = true;
  }
  return lines;
}

// An interval row as the data file writes its line.
std::string AsDataLine(const store::Row& r) {
  // logger_time, lmax .. leq, battery, temperature, samples
  const std::string t = AsText(r[0]);
  const int year = std::stoi(t.substr(0, 4)), month = std::stoi(t.substr(5, 2)), day = std::stoi(t.substr(8, 2));
  const int hour = std::stoi(t.substr(11, 2)), minute = std::stoi(t.substr(14, 2));
  std::string line = "\"" + std::to_string(day) + "/" + std::to_string(month) + "/" + std::to_string(year) +
                     "\",\"" + std::to_string(hour) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) +
                     "\"";
  for (size_t k = 1; k < r.size(); ++k) line += "," + DataNumber(store::AsReal(r[k]));
  return line;
}

batch::SyncOptions WithFiles() {
  batch::SyncOptions o;
  o.files = true;
  return o;
}

batch::SyncOptions SetClockIfOff(int seconds) {
  batch::SyncOptions o;
  o.setClockIfOffS = seconds;
  return o;
}

sim::LoggerConfig TwoMeasurements() {
  sim::LoggerConfig config;
  config.options.serial = {5, 31, 7};
  sim::PrefilledBuffer a;
  a.title = "North fence";
  a.hours = 3;
  sim::PrefilledBuffer b;
  b.title = "Yard";
  b.hours = 2;
  b.statInterval = 5;
  config.prefill = {a, b};
  return config;
}

TEST(StoreSync, TheRowsHoldWhatTheDataFileHoldsAndARepeatStoresNothing) {
  sim::Logger logger(TwoMeasurements());
  SyncRig rig(logger);
  const batch::SyncReport first = rig.Sync(WithFiles());
  ASSERT_EQ(first.contact.exitStatus, 0) << first.contact.outcome;
  ASSERT_EQ(first.measurements.size(), 2u);
  EXPECT_EQ(first.contact.serial, "053107");
  EXPECT_EQ(first.measurements[0].file, "B1_1222");
  // The intervals and the start marker before them.
  EXPECT_EQ(first.measurements[0].newRecords, 3 * 4 + 1);
  EXPECT_EQ(first.measurements[1].newRecords, 2 * 12 + 1);

  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const std::string file = first.measurements[static_cast<size_t>(k - 1)].file + ".csv";
    // --files writes what the console's Save writes, byte for byte.
    rig.Save(k, "SAVE" + std::to_string(k));
    EXPECT_EQ(rig.DataFile(file), rig.DataFile("SAVE" + std::to_string(k) + ".csv"));
    std::vector<std::string> stored;
    rig.db->Query(
        "SELECT i.logger_time, lmax, l1, l5, l10, l50, l90, l95, l99, lmin, leq, battery, i.temperature_c, "
        "samples FROM intervals i JOIN measurements m ON m.id = i.measurement_id WHERE m.buffer = $1 AND "
        "marker IS NULL ORDER BY seq",
        {std::int64_t{k}}, [&](const store::Row& r) {
          stored.push_back(AsDataLine(r));
          return true;
        });
    EXPECT_EQ(stored, DataLines(rig.DataFile(file)));
    EXPECT_FALSE(stored.empty());
  }
  // The marker records the data file shows only to the access codes are stored.
  EXPECT_GT(rig.Count("SELECT count(*) FROM intervals WHERE marker IS NOT NULL AND lmax IS NULL"), 0);
  EXPECT_EQ(rig.Count("SELECT count(*) FROM measurements WHERE complete = 1"), 2);
  // Logger and host clocks agree here: UTC is the logger's time.
  EXPECT_EQ(rig.Count("SELECT count(*) FROM intervals WHERE utc <> logger_time || 'Z'"), 0);

  const std::string rows = rig.Rows();
  const batch::SyncReport again = rig.Sync(WithFiles());
  EXPECT_EQ(again.contact.exitStatus, 0) << again.contact.outcome;
  EXPECT_TRUE(again.measurements.empty());
  EXPECT_EQ(again.skipped, 2);
  EXPECT_EQ(batch::SyncLines(again),
            std::vector<std::string>{"053107: nothing new, the store holds every record"});
  EXPECT_EQ(rig.Rows(), rows);
  EXPECT_FALSE(std::filesystem::exists(rig.folder / "data" / "B1_1222A.csv"));
  EXPECT_EQ(rig.Count("SELECT count(*) FROM contacts WHERE serial = '053107' AND outcome = 'done'"), 2);
  EXPECT_EQ(rig.Count("SELECT count(*) FROM loggers WHERE first_contact_utc < last_contact_utc"), 1);
}

TEST(StoreSync, ALoggingBufferIsToppedUpWithItsNewRecordsOnlyAndAReusedBufferIsANewMeasurement) {
  sim::LoggerConfig config;
  config.options.serial = {5, 31, 7};
  config.statInterval = 15;
  sim::Logger logger(config);
  SyncRig rig(logger);
  logger.StartStop();  // logging into buffer 1 from 09:00
  rig.Pass(1.0);
  const batch::SyncReport first = rig.Sync();
  ASSERT_EQ(first.measurements.size(), 1u) << first.contact.outcome;
  EXPECT_FALSE(first.measurements[0].complete);
  const std::int64_t n1 = first.measurements[0].newRecords;
  EXPECT_GE(n1, 4);

  rig.Pass(2.0);
  const batch::SyncReport second = rig.Sync();
  ASSERT_EQ(second.measurements.size(), 1u);
  EXPECT_EQ(second.measurements[0].newRecords, 8);
  rig.Pass(1.0);
  const batch::SyncReport third = rig.Sync();
  ASSERT_EQ(third.measurements.size(), 1u);
  EXPECT_EQ(third.measurements[0].newRecords, 4);
  // Every record once, numbered without a gap, in time order.
  EXPECT_EQ(rig.Count("SELECT count(*) FROM intervals"), n1 + 12);
  EXPECT_EQ(rig.Count("SELECT max(seq) - min(seq) + 1 FROM intervals"), n1 + 12);
  EXPECT_EQ(rig.Count("SELECT count(*) FROM intervals a JOIN intervals b ON b.seq = a.seq + 1 "
                      "WHERE b.logger_time <= a.logger_time AND a.marker IS NULL AND b.marker IS NULL"),
            0);

  // Stopped, then the buffers cleared and buffer 1 logged again later: the
  // first measurement stays, complete, and the new one is stored beside it.
  logger.StartStop();
  const batch::SyncReport stopped = rig.Sync();
  EXPECT_EQ(rig.Count("SELECT complete FROM measurements"), 1) << stopped.contact.outcome;
  const std::int64_t before = rig.Count("SELECT count(*) FROM intervals");
  // As the console's clearing does: the current buffer moved back frees those above.
  sim::StatusBlock status = logger.Status();
  status.currentBuffer = 1;
  status.memoryPointer = 0;
  logger.SetStatus(status);
  rig.Pass(1.0);
  logger.StartStop();
  rig.Pass(1.0);
  const batch::SyncReport reused = rig.Sync();
  ASSERT_EQ(reused.measurements.size(), 1u) << reused.contact.outcome;
  EXPECT_EQ(reused.measurements[0].buffer, 1);
  EXPECT_EQ(rig.Count("SELECT count(*) FROM measurements WHERE buffer = 1"), 2);
  EXPECT_EQ(rig.Count("SELECT count(*) FROM intervals"), before + reused.measurements[0].newRecords);
}

TEST(StoreSync, AGarbledRecordIsRejectedAndCountedAndTheRestStored) {
  sim::LoggerConfig config = TwoMeasurements();
  config.prefill.resize(1);
  // A "<" of noise before the year byte of every fourth record: the frame
  // cannot show it, the impossible year does.
  config.faults.noiseEvery = 4;
  config.faults.noiseAt = 5;
  sim::Logger logger(config);
  SyncRig rig(logger);
  const batch::SyncReport r = rig.Sync();
  ASSERT_EQ(r.measurements.size(), 1u) << r.contact.outcome;
  EXPECT_GT(r.measurements[0].rejected, 0);
  EXPECT_EQ(rig.Count("SELECT count(*) FROM rejected"), r.measurements[0].rejected);
  EXPECT_EQ(rig.Count("SELECT count(*) FROM rejected WHERE length(bytes) = 19"), r.measurements[0].rejected);
  EXPECT_GT(r.measurements[0].newRecords, 0);
  // Rejected and stored records share one numbering without a gap.
  EXPECT_EQ(rig.Count("SELECT count(*) FROM intervals") + rig.Count("SELECT count(*) FROM rejected"),
            rig.Count("SELECT max(seq) FROM (SELECT seq FROM intervals UNION SELECT seq FROM rejected)"));
}

TEST(StoreSync, UtcFollowsTheLoggersClockWhateverTheHostsTimeZoneDoes) {
  sim::LoggerConfig config;
  config.options.serial = {5, 31, 7};
  // The logger's clock ten minutes ahead of the host's.
  config.start.minute = 10;
  sim::Logger logger(config);
  SyncRig rig(logger);
  logger.StartStop();
  rig.Pass(1.0);
  const batch::SyncReport first = rig.Sync();
  ASSERT_EQ(first.measurements.size(), 1u) << first.contact.outcome;
  ASSERT_TRUE(first.contact.clockOffsetS);
  EXPECT_NEAR(*first.contact.clockOffsetS, 600, 2);
  // Summer time begins on the host between the two syncs.
  rig.platform.virtualClock().ShiftLocalTime(3600);
  rig.Pass(1.0);
  const batch::SyncReport second = rig.Sync();
  ASSERT_EQ(second.measurements.size(), 1u);
  EXPECT_NEAR(*second.contact.clockOffsetS, 600, 2);
  // Every interval's UTC is its logger time less the offset of its contact.
  std::int64_t checked = 0;
  rig.db->Query("SELECT logger_time, utc FROM intervals", {}, [&](const store::Row& r) {
    const auto d = store::SecondsBetween(AsText(r[1]), AsText(r[0]));
    EXPECT_TRUE(d && std::abs(*d - 600) <= 2) << AsText(r[0]) << " " << AsText(r[1]);
    ++checked;
    return true;
  });
  EXPECT_GT(checked, 4);

  // Set when more than 60 s off, in standby only.
  logger.StartStop();
  const batch::SyncReport set = rig.Sync(SetClockIfOff(60));
  EXPECT_TRUE(set.clockSet);
  const batch::SyncReport after = rig.Sync(SetClockIfOff(60));
  EXPECT_FALSE(after.clockSet);
  EXPECT_NEAR(*after.contact.clockOffsetS, 3600, 2);  // the logger keeps the host's local time now
}

}  // namespace
}  // namespace kx410::test

namespace kx410::test {
namespace {

TEST(StoreSyncCommand, SyncPrintsALinePerMeasurementAndExportReadsTheStoreBack) {
  sim::Logger logger(TwoMeasurements());
  LinkedBatch batch(ShippedFolder());
  const BatchResult first = batch.Run(&logger, {"sync", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string check =
      "python3 -c 'import json,sys; d=json.loads(sys.argv[1]); "
      "assert d[\"contact\"][\"serial\"] == \"053107\" and d[\"contact\"][\"outcome\"] == \"done\", d; "
      "m=d[\"measurements\"]; assert [x[\"buffer\"] for x in m] == [1, 2], m; "
      "assert m[0][\"new_records\"] == 13 and m[0][\"rejected_records\"] == 0, m' '" +
      first.out + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << first.out;
  const BatchResult again = batch.Run(&logger, {"sync"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "053107: nothing new, the store holds every record\n");

  const BatchResult all = RunBatchIn(batch.folder, {"export", "--store", "kx410.sqlite", "--out", "all.csv"});
  ASSERT_EQ(all.status, 0) << all.err;
  const std::string read =
      "python3 -c 'import csv,sys; rows=list(csv.DictReader(open(sys.argv[1], encoding=\"utf-8\"))); "
      "assert len(rows) == 13 + 25, len(rows); "
      "assert {r[\"buffer\"] for r in rows} == {\"1\", \"2\"}; assert {r[\"serial\"] for r in rows} == {\"053107\"}; "
      "markers=[r for r in rows if r[\"marker\"]]; assert len(markers) == 2 and markers[0][\"Leq\"] == \"\", markers; "
      "assert all(r[\"utc\"].endswith(\"Z\") for r in rows); "
      "assert float(rows[1][\"Leq\"]) > 0 and rows[1][\"title\"] == \"North fence\", rows[1]' " +
      (batch.folder / "all.csv").string();
  EXPECT_EQ(std::system(read.c_str()), 0);
  const BatchResult none = RunBatchIn(batch.folder, {"export", "--store", "kx410.sqlite", "--serial", "999999"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(std::count(none.out.begin(), none.out.end(), '\n'), 1) << none.out;
  const BatchResult missing = RunBatchIn(batch.folder, {"export", "--store", "nowhere/s.sqlite", "--out", "-"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_NE(missing.err.find("nowhere/s.sqlite"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kx410::test
