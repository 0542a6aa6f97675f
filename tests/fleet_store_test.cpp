// The fleet's rows in a real SQLite store: a logger's turns step its
// alerts, a failed contact neither counts towards clearing nor breaks the
// row, and the silence of a logger never reached counts from its first turn.

#include <gtest/gtest.h>

#include "fleet/fleet_store.h"
#include "real_support.h"
#include "store/sqlite_database.h"

namespace kx410::fleet {
namespace {

LoggerResult Reached(int battery) {
  LoggerResult r;
  r.name = "north-gate";
  r.serial = "415217";
  r.answered = r.started = true;
  r.outcome = "ok";
  r.batteryPercent = battery;
  return r;
}

LoggerResult Silent() {
  LoggerResult r;
  r.name = "north-gate";
  r.started = true;
  r.outcome = "the logger did not answer";
  r.exitStatus = 3;
  return r;
}

TEST(FleetStore, TurnsRaiseAndClearOnceAndAFailedContactDoesNotCount) {
  test::TempFolder folder("kx410-fleet-store");
  auto db = store::OpenSqlite((folder.path / "s.sqlite").string());
  FleetStore fs(*db);
  fs.EnsureSchema();
  fs.EnsureSchema();  // a second run finds its tables there
  AlertLimits limits;
  limits.batteryBelowPercent = 20;
  limits.noContactHours = 26;
  const int64_t t0 = 1798243200;
  // Each turn: what it found, at which hour, and the changes it makes ("R", "C").
  struct Turn {
    LoggerResult result;
    int hour;
    std::string changes;
  };
  const Turn turns[] = {
      {Silent(), 0, ""},       // never reached: the silence starts now
      {Silent(), 27, "R"},     // no_contact raised
      {Reached(12), 28, "R"},  // battery raised; the contact is good for no_contact (1)
      {Reached(12), 29, ""},   // nothing sent again (no_contact 2)
      {Reached(50), 30, "C"},  // no_contact cleared at its third good contact; battery good 1
      {Silent(), 31, ""},      // says nothing of the battery
      {Reached(50), 32, ""},   // battery good 2
      {Reached(50), 33, "C"},  // battery good 3: cleared
  };
  for (const Turn& t : turns) {
    const auto changes = fs.RecordTurn(t.result, limits, t0 + t.hour * 3600);
    EXPECT_EQ(std::string(changes.raised.size(), 'R') + std::string(changes.cleared.size(), 'C'), t.changes)
        << "hour " << t.hour;
  }
  const auto all = fs.Alerts(true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].kind, "no_contact");
  EXPECT_EQ(all[0].text, "no contact for 27.0 hours (more than 26.0)");
  EXPECT_EQ(all[0].raisedUtc, "2026-12-27T03:00:00Z");
  EXPECT_EQ(all[0].clearedUtc, "2026-12-27T06:00:00Z");
  EXPECT_EQ(all[1].kind, "battery");
  EXPECT_EQ(all[1].raisedUtc, "2026-12-27T04:00:00Z");
  EXPECT_EQ(all[1].clearedUtc, "2026-12-27T09:00:00Z");
  EXPECT_TRUE(fs.Alerts(false).empty());
  const auto state = fs.State("north-gate");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->firstAttemptUtc, "2026-12-26T00:00:00Z");
  EXPECT_EQ(state->lastContactUtc, "2026-12-27T09:00:00Z");
  EXPECT_EQ(state->batteryPercent, 50);
  EXPECT_TRUE(state->lastSyncOk);
  // Reached, but the download came short of its records: no sync success.
  LoggerResult shortfall = Reached(50);
  shortfall.outcome = "download incomplete";
  shortfall.exitStatus = 1;
  fs.RecordTurn(shortfall, limits, t0 + 34 * 3600);
  EXPECT_FALSE(fs.State("north-gate")->lastSyncOk);
  EXPECT_EQ(fs.State("north-gate")->lastContactUtc, "2026-12-27T10:00:00Z");
}

}  // namespace
}  // namespace kx410::fleet
