// The fleet against simulated loggers on pseudo-terminals, in one run of
// the program's own code on the real system: one logger silent, one with
// a low battery, one whose clock wanders (and one whose clock the sync
// sets), one whose port another program holds and two behind one modem.
// The table, the JSON, the Prometheus file, the alert rows and the alert
// command's runs over several syncs; the host's UTC clock is the test's.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fleet/program.h"
#include "fleet/real_system.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/launch.h"
#include "real_support.h"
#include "store/sqlite_database.h"

namespace kx410::test {
namespace {

const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host's local time `ahead` seconds from now, as kx410-sim --start takes it.
std::string LocalTimeAhead(int ahead) {
  const std::time_t t = std::time(nullptr) + ahead;
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The rows of a query on the store, each as its columns joined by "|".
std::vector<std::string> Rows(const std::filesystem::path& store, const std::string& sql) {
  auto db = store::OpenSqlite(store.string());
  std::vector<std::string> rows;
  db->Query(sql, {}, [&](const store::Row& row) {
    std::string text;
    for (const store::Value& v : row) {
      std::string column = "NULL";
      if (const auto* i = std::get_if<int64_t>(&v)) column = std::to_string(*i);
      if (const auto* s = std::get_if<std::string>(&v)) column = *s;
      text += (text.empty() ? "" : "|") + column;
    }
    rows.push_back(text);
    return true;
  });
  return rows;
}

class FleetRun {
 public:
  explicit FleetRun(const std::filesystem::path& folder) : folder_(folder) {}
  // Runs kx410-fleet's words at `utc` (seconds since 1970).
  int Run(const std::vector<std::string>& args, int64_t utc) {
    out.str("");
    err.str("");
    fleet::FleetEnvironment env(out, err);
    env.workingFolder = folder_;
    fleet::UseRealSystem(env, signals_);
    env.utcNow = [utc] { return utc; };
    return fleet::RunFleet(args, env);
  }
  std::ostringstream out;
  std::ostringstream err;

 private:
  std::filesystem::path folder_;
  EndSignals signals_;
};

std::string Logger(const std::string& name, const std::string& port, const std::string& more = "") {
  return "[[logger]]\nname = \"" + name + "\"\nport = \"" + port + "\"\n" + more;
}

TEST(FleetPty, SeveralLoggersTheirTableJsonPrometheusAndAlertsOverSeveralSyncs) {
  TempFolder folder("kx410-fleet");
  SimulatorProcess steady(kSim, {"--prefill", "1:15", "--serial", "41-52-17"}, 5000, true);
  SimulatorProcess silent(kSim, {"--fault", "silent"}, 5000, true);
  SimulatorProcess low(kSim, {"--battery", "12", "--serial", "41-53-02"}, 5000, true);
  SimulatorProcess drift(kSim, {"--start", LocalTimeAhead(600), "--serial", "41-54-03"}, 5000, true);
  SimulatorProcess fixed(kSim, {"--start", LocalTimeAhead(-600), "--serial", "41-55-04"}, 5000, true);
  SimulatorProcess held(kSim, {}, 5000, true);
  SimulatorProcess modem(kSim, {"--modem", "--dial-time", "1", "--serial", "41-56-05"}, 5000, true);
  // Another program holds this port, as a console does.
  const int holder = open(held.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  const auto alertLog = folder.path / "alerts.log";
  auto fleetFile = [&](const std::string& lowPort) {
    return "store = \"noise.sqlite\"\n"
           "[alerts]\nbattery_below_percent = 20\nclock_off_s = 30\nno_contact_hours = 26\n"
           "command = [\"/bin/sh\", \"-c\", \"echo \\\"$KX410_ALERT_NAME $KX410_ALERT_KIND $KX410_ALERT_STATE "
           "$KX410_ALERT_TEXT\\\" >>" +
           alertLog.string() + "\"]\n" + Logger("steady", steady.device()) + Logger("silent", silent.device()) +
           Logger("low", lowPort) + Logger("drift", drift.device()) +
           Logger("fixed", fixed.device(), "set_clock_if_off_s = 10\n") + Logger("held", held.device()) +
           Logger("farm", modem.device(), "modem = \"0123 456\"\n") +
           Logger("barn", modem.device(), "modem = \"0123 789\"\n");
  };
  folder.Write("fleet.toml", fleetFile(low.device()));
  const auto store = folder.path / "noise.sqlite";
  FleetRun fleet(folder.path);
  const int64_t t0 = 1798243200;  // 2026-12-26T00:00:00Z

  ASSERT_EQ(fleet.Run({"check"}, t0), 0) << fleet.err.str();
  EXPECT_NE(fleet.out.str().find("8 loggers, store " + store.string()), std::string::npos) << fleet.out.str();

  // ---- the first sync: the table says which failed, and why ----
  EXPECT_EQ(fleet.Run({"--log-dir", "logs", "sync"}, t0), 1) << fleet.err.str();
  const std::string table = fleet.out.str();
  const auto rows = Lines(table);
  ASSERT_EQ(rows.size(), 9u) << table;
  EXPECT_EQ(rows[0].rfind("name ", 0), 0u) << table;
  auto row = [&](const std::string& name) {
    for (const std::string& r : rows)
      if (r.rfind(name + " ", 0) == 0) return r;
    return std::string();
  };
  // The steady logger's hour of 15-minute records, fetched into the store.
  EXPECT_NE(row("steady").find(" done "), std::string::npos) << table;
  EXPECT_EQ(Rows(store, "SELECT count(*) FROM measurements"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(Rows(store, "SELECT count(*) FROM intervals"), (std::vector<std::string>{"5"}));
  EXPECT_NE(row("silent").find("the logger did not answer"), std::string::npos) << table;
  EXPECT_NE(row("held").find("in use"), std::string::npos) << table;
  EXPECT_NE(row("low").find(" 12 "), std::string::npos) << table;
  EXPECT_NE(row("fixed").find("(set)"), std::string::npos) << table;
  EXPECT_NE(row("farm").find(" done "), std::string::npos) << table;
  EXPECT_NE(row("barn").find(" done "), std::string::npos) << table;
  // One traffic log per logger of the run.
  int logs = 0;
  for (const auto& f : std::filesystem::directory_iterator(folder.path / "logs"))
    logs += f.path().extension() == ".log";
  EXPECT_EQ(logs, 8);
  EXPECT_EQ(Rows(store, "SELECT name, kind FROM alerts WHERE cleared_utc IS NULL ORDER BY name, kind"),
            (std::vector<std::string>{"drift|clock", "low|battery"}));
  EXPECT_EQ(Lines(Read(alertLog)).size(), 2u) << Read(alertLog);

  // ---- 27 hours later, without the modem line and the silent logger
  // (whose baud search takes the console's time-outs): nothing sent twice,
  // the held port's silence now long enough ----
  const int64_t t1 = t0 + 27 * 3600;
  EXPECT_EQ(fleet.Run({"sync", "--json", "steady", "low", "drift", "held"}, t1), 1) << fleet.err.str();
  const std::string json = fleet.out.str();
  EXPECT_NE(json.find("{\"name\":\"low\",\"serial\":\"415302\",\"answered\":true,\"outcome\":\"done\""),
            std::string::npos)
      << json;
  // Nothing new since: nothing stored twice.
  EXPECT_NE(json.find("{\"name\":\"steady\",\"serial\":\"415217\",\"answered\":true,\"outcome\":\"done\","
                      "\"exit_status\":0,\"new_measurements\":0,\"new_records\":0,"),
            std::string::npos)
      << json;
  EXPECT_EQ(Rows(store, "SELECT count(*) FROM intervals"), (std::vector<std::string>{"5"}));
  EXPECT_NE(json.find("\"battery_percent\":12"), std::string::npos) << json;
  EXPECT_NE(json.find("\"failed\":1}"), std::string::npos) << json;
  EXPECT_EQ(Rows(store, "SELECT name, kind, raised_utc FROM alerts WHERE cleared_utc IS NULL ORDER BY name, kind"),
            (std::vector<std::string>{"drift|clock|2026-12-26T00:00:00Z", "held|no_contact|2026-12-27T03:00:00Z",
                                      "low|battery|2026-12-26T00:00:00Z"}));
  // The loggers' threads run the command in any order.
  auto sent = Lines(Read(alertLog));
  std::sort(sent.begin(), sent.end());
  ASSERT_EQ(sent.size(), 3u) << Read(alertLog);
  // Ten minutes ahead, give or take the second the link takes.
  EXPECT_TRUE(sent[0] == "drift clock raised clock 600 s off (more than 30 s)" ||
              sent[0] == "drift clock raised clock 599 s off (more than 30 s)" ||
              sent[0] == "drift clock raised clock 601 s off (more than 30 s)")
      << sent[0];
  EXPECT_EQ(sent[1], "held no_contact raised no contact for 27.0 hours (more than 26.0)");
  EXPECT_EQ(sent[2], "low battery raised battery at 12% (below 20%)");

  // ---- status and its Prometheus file, without dialling ----
  ASSERT_EQ(fleet.Run({"status", "--prometheus", "kx410.prom"}, t1), 0) << fleet.err.str();
  const std::string prom = Read(folder.path / "kx410.prom");
  for (const char* sample : {"kx410_battery_percent{logger=\"low\"} 12\n", "kx410_alerts_open{logger=\"low\"} 1\n",
                             "kx410_sync_success{logger=\"silent\"} 0\n",
                             "kx410_sync_success{logger=\"held\"} 0\n", "kx410_sync_success{logger=\"farm\"} 1\n",
                             "kx410_last_contact_timestamp_seconds{logger=\"farm\"} 1798243200\n",
                             "kx410_last_contact_timestamp_seconds{logger=\"low\"} 1798340400\n",
                             "# TYPE kx410_clock_offset_seconds gauge\n"})
    EXPECT_NE(prom.find(sample), std::string::npos) << sample << "\n" << prom;
  EXPECT_EQ(prom.find("kx410_battery_percent{logger=\"silent\"}"), std::string::npos) << prom;
  EXPECT_NE(fleet.out.str().find("battery"), std::string::npos) << fleet.out.str();

  // ---- the battery changed: cleared only at the third good contact ----
  SimulatorProcess charged(kSim, {"--battery", "90", "--serial", "41-53-02"}, 5000, true);
  folder.Write("fleet.toml", fleetFile(charged.device()));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(fleet.Run({"sync", "low"}, t1 + n * 3600), 0) << fleet.err.str();
    EXPECT_EQ(Rows(store, "SELECT count(*) FROM alerts WHERE name = 'low' AND cleared_utc IS NULL")[0],
              n < 3 ? "1" : "0")
        << "after good contact " << n;
  }
  const auto all = Lines(Read(alertLog));
  ASSERT_EQ(all.size(), 4u) << Read(alertLog);
  EXPECT_EQ(all[3], "low battery cleared battery at 12% (below 20%)");
  ASSERT_EQ(fleet.Run({"alerts", "--all"}, t1), 0);
  EXPECT_NE(fleet.out.str().find("2026-12-27T06:00:00Z"), std::string::npos) << fleet.out.str();
  close(holder);
}

}  // namespace
}  // namespace kx410::test
