#pragma once
// A long measurement stored again after part of it was stored already, on
// any of the store's databases: its rows go several to a statement, so the
// stored ones fall in several of those statements, at their starts, their
// ends and across their bounds. Only the new rows may be counted and
// added, each stored row kept as it was, and no row of the measurement
// lost.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "store/store.h"

namespace kx410::test {

inline void ExpectOnlyTheNewRowsOfALongMeasurementCounted(store::Store& s) {
  constexpr int kRecords = 700;
  store::MeasurementRow m;
  m.serial = "413107";
  m.buffer = 2;
  m.start = "2026-12-20T00:00:00";
  m.title = "Depot";
  m.intervalMin = 1;
  m.weighting = "A";
  m.response = "Fast";
  auto time = [](int seq) {
    char t[32];
    std::snprintf(t, sizeof t, "2026-12-%02dT%02d:%02d:00", 20 + seq / 1440, seq / 60 % 24, seq % 60);
    return std::string(t);
  };
  // Records 1..700 and their short Leq: the level tells the first
  // download's (40 dB) from the second's (70 dB).
  auto rows = [&](const std::set<int>& seqs, double db, std::vector<store::IntervalRow>& intervals,
                  std::vector<store::ShortLeqRow>& shortLeq, std::vector<store::RejectedRow>& rejected) {
    for (int seq : seqs) {
      if (seq % 97 == 0) {
        rejected.push_back({seq, "checksum", {static_cast<unsigned char>(seq % 256), 0xff}});
        continue;
      }
      store::IntervalRow r;
      r.seq = seq;
      r.loggerTime = time(seq);
      r.utc = store::UtcOf(r.loggerTime, 0);
      for (size_t k = 0; k < r.levels.size(); ++k) r.levels[k] = db + static_cast<double>(k);
      r.samples = 60;
      intervals.push_back(r);
      shortLeq.push_back({seq, seq % 15 == 1 ? r.loggerTime : "", seq % 15 == 1 ? r.utc : "", db + 0.5});
    }
  };
  // Stored first: the very first and last, every seventh, and a run across
  // the first bound of 256.
  std::set<int> early = {1, 2, kRecords};
  for (int seq = 7; seq <= kRecords; seq += 7) early.insert(seq);
  for (int seq = 250; seq <= 262; ++seq) early.insert(seq);
  std::vector<store::IntervalRow> i1, i2;
  std::vector<store::ShortLeqRow> s1, s2;
  std::vector<store::RejectedRow> r1, r2;
  rows(early, 40, i1, s1, r1);
  const store::StoredCounts first = s.StoreMeasurement(m, i1, s1, r1);
  EXPECT_EQ(first.intervals, static_cast<std::int64_t>(i1.size()));
  EXPECT_EQ(first.shortLeq, static_cast<std::int64_t>(s1.size()));
  EXPECT_EQ(first.rejected, static_cast<std::int64_t>(r1.size()));

  std::set<int> all;
  for (int seq = 1; seq <= kRecords; ++seq) all.insert(seq);
  rows(all, 70, i2, s2, r2);
  const store::StoredCounts second = s.StoreMeasurement(m, i2, s2, r2);
  EXPECT_EQ(second.intervals, static_cast<std::int64_t>(i2.size() - i1.size()));
  EXPECT_EQ(second.shortLeq, static_cast<std::int64_t>(s2.size() - s1.size()));
  EXPECT_EQ(second.rejected, static_cast<std::int64_t>(r2.size() - r1.size()));
  // Again: nothing new.
  const store::StoredCounts third = s.StoreMeasurement(m, i2, s2, r2);
  EXPECT_EQ(third.intervals + third.shortLeq + third.rejected, 0);

  // Every record once; the early ones as the first download stored them.
  store::Database& db = s.database();
  std::string seen;
  db.Query(
      "SELECT i.seq, i.leq, i.lmax, s.leq, s.logger_time FROM intervals i JOIN short_leq s ON "
      "s.measurement_id = i.measurement_id AND s.seq = i.seq ORDER BY i.seq",
      {}, [&](const store::Row& r) {
        const std::int64_t seq = store::AsInt(r[0]);
        const double db0 = early.count(static_cast<int>(seq)) ? 40 : 70;
        if (store::AsReal(r[1]) != db0 + 9 || store::AsReal(r[2]) != db0 || store::AsReal(r[3]) != db0 + 0.5 ||
            store::AsText(r[4]) != (seq % 15 == 1 ? time(static_cast<int>(seq)) : ""))
          seen += "record " + std::to_string(seq) + " is not as first stored; ";
        return true;
      });
  EXPECT_EQ(seen, "");
  EXPECT_EQ(store::AsInt(store::QueryValue(db, "SELECT count(*) FROM intervals")),
            static_cast<std::int64_t>(i2.size()));
  EXPECT_EQ(store::AsInt(store::QueryValue(db, "SELECT count(*) FROM short_leq")),
            static_cast<std::int64_t>(s2.size()));
  EXPECT_EQ(store::AsInt(store::QueryValue(db, "SELECT count(*) FROM rejected")),
            static_cast<std::int64_t>(r2.size()));
  const auto found = s.Find(m.serial, m.buffer, m.start);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->records, kRecords);
}

}  // namespace kx410::test
