#pragma once
// A store of two loggers on one June day, for the report's tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "real_support.h"
#include "report/run.h"
#include "report_store.h"

namespace kx410::test {

using namespace std::chrono_literals;

inline date::sys_seconds LondonTime(int y, unsigned m, unsigned d, std::chrono::minutes t) {
  return date::locate_zone("Europe/London")
      ->to_sys(date::local_days{date::year{y} / date::month{m} / date::day{d}} + t, date::choose::earliest);
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two loggers on 1 June 2026 (BST): "north-gate" at a steady 60 dB from
// midnight to 07:00 the next morning, with a Restart marker that carries a
// Leq of its own; "farm" at 55 dB from 07:00 to 19:00 only.
struct TwoLoggers {
  TempFolder folder{"kx410-report"};
  SqliteStore store{folder.path / "kx410.sqlite"};
  TwoLoggers() {
    store.Logger("00012345", "north-gate");
    store.Logger("00067890", "farm");
    const auto north = store.Measurement("00012345", 1, 10);
    // A record is stamped at the end of its interval.
    store.Records(north, LondonTime(2026, 6, 1, 10min), 31 * 6, 10, 60);
    store.Record(north, LondonTime(2026, 6, 1, 12h + 5min), 99, 99, "Restart");
    const auto farm = store.Measurement("00067890", 2, 10);
    store.Records(farm, LondonTime(2026, 6, 1, 7h + 10min), 12 * 6, 10, 55);
  }
  int Run(std::vector<std::string> args, std::string& out, std::string& err,
          const std::vector<std::string>& fleet = {}) {
    std::ostringstream o, e;
    const int status = report::RunReport(args, store.db(), fleet, o, e, "kx410-batch");
    out = o.str();
    err = e.str();
    return status;
  }
};

// The fleet's view of the two loggers: contacts and an open alert.
inline void AddFleet(SqliteStore& store) {
  store.Exec(kAlertsSchema);
  store.Exec(
      "INSERT INTO contacts(name, serial, utc, clock_offset_s, battery_percent, memory_used_percent, outcome) VALUES"
      " ('north-gate', '00012345', '2026-06-02T06:00:00Z', 2.5, 87, 41, 'done'),"
      " ('farm', '00067890', '2026-06-01T20:00:00Z', -31.0, 18, 92, 'done'),"
      " ('farm', NULL, '2026-06-02T06:00:00Z', NULL, NULL, NULL, 'no answer');"
      "INSERT INTO alerts(name, kind, raised_utc, cleared_utc, text) VALUES"
      " ('farm', 'battery', '2026-06-01T20:00:00Z', NULL, 'battery at 18 %'),"
      " ('farm', 'clock', '2026-05-01T20:00:00Z', '2026-05-03T20:00:00Z', 'cleared long ago')");
}

}  // namespace kx410::test
