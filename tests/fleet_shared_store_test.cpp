// kx410-fleet workers on several hosts sharing one fleet through a real
// PostgreSQL server: real kx410-fleet processes against kx410-sim loggers
// on pseudo-terminals. Each logger is polled by one worker, a refused login
// ends the run at once, and an outage stores into the spool that the next
// run moves into the server.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/posix/launch.h"
#include "postgres_test.h"
#include "real_support.h"
#include "store/sqlite_database.h"

extern char** environ;

namespace kx410::test {
namespace {

const std::string kFleet = KX410_FLEET_PROGRAM;
const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts kx410-fleet in `folder`, its streams into `tag`.out and `tag`.err there.
pid_t Start(const std::filesystem::path& folder, const std::string& tag, const std::vector<std::string>& args) {
  pid_t pid = -1;
  EXPECT_NO_THROW(pid = StartWithOutputs(kFleet, args, (folder / (tag + ".out")).string(),
                                         (folder / (tag + ".err")).string(), folder.string()));
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Logger(const std::string& name, const std::string& port, const std::string& more = "") {
  return "[[logger]]\nname = \"" + name + "\"\nport = \"" + port + "\"\n" + more;
}

// How many rows of a fleet's end table say `text`.
int RowsSaying(const std::string& table, const std::string& text) {
  int n = 0;
  for (size_t at = 0; (at = table.find(text, at)) != std::string::npos; at += text.size()) ++n;
  return n;
}

class OutsideFleetSharedStore : public PostgresTest {
 protected:
  std::string StoreLine(const std::string& db = "") const {
    return "store = \"" + cluster_->Uri(db.empty() ? db_ : db) + "?passfile=" + cluster_->passfile().string() +
           "\"\n";
  }
  // Every interval stored, one line each, keyed as the store keys it (the
  // UTC column is left out: it follows each contact's own clock reading).
  std::string Intervals(const std::string& db = "") const {
    std::string lines;
    for (const auto& r :
         All(*Connect(db),
             "SELECT concat_ws(' ', m.serial, m.buffer, m.start, m.stop, m.complete, i.seq, "
             "i.logger_time, i.lmax, i.l1, i.l5, i.l10, i.l50, i.l90, i.l95, i.l99, i.lmin, i.leq, "
             "i.battery, i.samples, i.marker) FROM measurements m JOIN intervals i ON "
             "i.measurement_id = m.id ORDER BY m.serial, m.buffer, m.start, i.seq"))
      lines += std::get<std::string>(r[0]) + "\n";
    return lines;
  }
  std::string Count(const std::string& sql) const {
    const auto rows = All(*Connect(), sql);
    return rows.empty() ? "" : std::get<std::string>(rows[0][0]);
  }
  // Starts `n` simulated loggers, each with an hour of 15-minute records
  // and a serial number of its own; with `reports`, each reports the opens
  // of its terminal into OpensReport(reports, i).
  void StartLoggers(int n, const std::filesystem::path& reports = {}) {
    for (int i = 0; i < n; ++i) {
      // The middle group from 60 on: below 30 is the older model's.
      const std::string serial = "41-" + std::to_string(60 + i) + "-" + (i < 10 ? "0" : "") + std::to_string(i);
      std::vector<std::string> args{"--prefill", "1:15", "--serial", serial};
      if (!reports.empty()) args.insert(args.end(), {"--open-report", OpensReport(reports, i).string()});
      sims_.push_back(std::make_unique<SimulatorProcess>(kSim, args, 5000, true));
    }
  }
  // The interval rows stored so far (none while the tables are not there).
  int StoredIntervals() {
    try {
      return std::stoi(Count("SELECT count(*)::text FROM intervals"));
    } catch (const std::exception&) {
      return 0;
    }
  }
  // Until a download under way has stored `rows` rows (its first ones).
  void WaitForIntervals(std::chrono::steady_clock::time_point until, int rows = 1) {
    while (StoredIntervals() < rows && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The server back after an outage: the next run (`sync`) moves the spool
  // in, and the interval rows then equal those of the same loggers synced
  // once, undisturbed, into a database of their own (`rows` of them).
  void ExpectTheSpoolMovedAsAnUndisturbedRun(const TempFolder& folder,
                                             const std::function<std::string(const std::string&)>& fleetFile,
                                             const std::vector<std::string>& sync, int rows) {
    cluster_->Start();
    folder.Write("fleet.toml", fleetFile(""));
    EXPECT_EQ(Wait(Start(folder.path, "back", sync)), 0) << Read(folder.path / "back.err");
    EXPECT_NE(Read(folder.path / "back.err").find("moved the spool"), std::string::npos)
        << Read(folder.path / "back.err");
    const std::string calm = NewDatabase();
    folder.Write("calm.toml", fleetFile(calm));
    EXPECT_EQ(Wait(Start(folder.path, "calm", {"--fleet", "calm.toml", "--worker", "host-a", "sync"})), 0)
        << Read(folder.path / "calm.err");
    const std::string expected = Intervals(calm);
    EXPECT_EQ(RowsSaying(expected, "\n"), rows);
    EXPECT_EQ(Intervals(), expected);
  }
  // A count (`sql` giving one number) in the spool beside the fleet file.
  static int64_t SpoolCount(const TempFolder& folder, const std::string& sql) {
    auto spool = store::OpenSqlite((folder.path / "fleet.spool.sqlite").string());
    int64_t n = -1;
    spool->Query(sql, {}, [&](const store::Row& r) {
      n = std::get<int64_t>(r[0]);
      return false;
    });
    return n;
  }
  static std::filesystem::path OpensReport(const std::filesystem::path& folder, int logger) {
    return folder / ("opens-" + std::to_string(logger) + ".txt");
  }
  std::vector<std::unique_ptr<SimulatorProcess>> sims_;
};

TEST_F(OutsideFleetSharedStore, ThreeWorkersOnOverlappingFleetsPollEachLoggerOnce) {
  TempFolder folder("kx410-fleet-pg");
  constexpr int kLoggers = 12;
  StartLoggers(kLoggers, folder.path);
  // Each logger is on two of the three hosts' lists, which each worker
  // goes through one logger at a time: the second worker to reach one
  // often finds it polled already.
  const std::vector<std::vector<int>> lists = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {4, 5, 6, 7, 8, 9, 10, 11}, {8, 9, 10, 11, 0, 1, 2, 3}};
  for (size_t w = 0; w < lists.size(); ++w) {
    std::string text = StoreLine();
    for (int i : lists[w]) text += Logger("l" + std::to_string(i), sims_[i]->device());
    folder.Write("w" + std::to_string(w) + ".toml", text);
  }
  std::vector<pid_t> workers;
  for (size_t w = 0; w < lists.size(); ++w)
    workers.push_back(Start(folder.path, "w" + std::to_string(w),
                            {"--fleet", "w" + std::to_string(w) + ".toml", "--quiet", "--jobs", "1", "--worker",
                             "host-" + std::to_string(w), "sync"}));
  std::string tables;
  for (size_t w = 0; w < workers.size(); ++w) {
    EXPECT_EQ(Wait(workers[w]), 0) << Read(folder.path / ("w" + std::to_string(w) + ".err"));
    tables += Read(folder.path / ("w" + std::to_string(w) + ".out"));
  }
  // Each row is a logger polled, or skipped as another worker's.
  // A logger another worker polled during the run is not polled again.
  EXPECT_EQ(RowsSaying(tables, " done ") + RowsSaying(tables, " held by host-") +
                RowsSaying(tables, " by another worker "),
            2 * kLoggers)
      << tables;
  EXPECT_EQ(RowsSaying(tables, " done "), kLoggers) << tables;
  EXPECT_EQ(Count("SELECT count(*)::text FROM contacts"), std::to_string(kLoggers));
  EXPECT_EQ(Count("SELECT count(DISTINCT name)::text FROM contacts"), std::to_string(kLoggers));
  // Each simulator saw its terminal opened, never by two at once, and
  // closed at the end (ended first, so that its report is whole).
  sims_.clear();
  for (int i = 0; i < kLoggers; ++i) {
    const std::string report = Read(OpensReport(folder.path, i));
    const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
    EXPECT_NE(last.find(" open 0, most at once 1, opened "), std::string::npos) << "logger " << i << ":\n"
                                                                                << report;
  }
  EXPECT_EQ(Count("SELECT count(*)::text FROM measurements"), std::to_string(kLoggers));
  EXPECT_EQ(Count("SELECT count(DISTINCT serial)::text FROM measurements"), std::to_string(kLoggers));
  EXPECT_EQ(Count("SELECT count(*)::text FROM intervals"), std::to_string(5 * kLoggers));
  // Every lease was given up at the end.
  EXPECT_EQ(Count("SELECT count(*)::text FROM leases WHERE worker IS NOT NULL AND expires_utc > now()"), "0");
}

TEST_F(OutsideFleetSharedStore, AWorkerKilledMidDownloadLeavesItsLoggerToAnotherAfterTheLease) {
  TempFolder folder("kx410-fleet-pg");
  // Held to the line's rate, so the download takes a few seconds.
  SimulatorProcess big(kSim, {"--pace", "--prefill", "1:15", "--prefill", "4:1", "--serial", "41-70-07"}, 5000,
                       true);
  folder.Write("fleet.toml", StoreLine() + Logger("big", big.device()));
  const pid_t first = Start(folder.path, "first", {"--worker", "host-a", "--lease", "2", "--quiet", "sync"});
  // Killed once it holds the lease and the download has records stored.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  WaitForIntervals(until);
  ASSERT_GT(StoredIntervals(), 0) << Read(folder.path / "first.err");
  ASSERT_EQ(kill(first, SIGKILL), 0);
  EXPECT_EQ(Wait(first), 128 + SIGKILL);
  ASSERT_LT(StoredIntervals(), 5 + 241) << "the download ended before the kill: give it more records";

  // Another worker finds the dead worker's lease while it still runs: no failure.
  EXPECT_EQ(Wait(Start(folder.path, "second", {"--worker", "host-b", "--lease", "2", "sync"})), 0)
      << Read(folder.path / "second.err");
  const std::string early = Read(folder.path / "second.out");
  if (early.find(" done ") == std::string::npos) {
    EXPECT_NE(early.find("held by host-a until "), std::string::npos) << early;
  }
  // Once it has run out, the logger is the next worker's.
  while (Count("SELECT count(*)::text FROM leases WHERE worker = 'host-a' AND expires_utc > now()") != "0" &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Wait(Start(folder.path, "third", {"--worker", "host-b", "--lease", "2", "sync"})), 0)
      << Read(folder.path / "third.err");
  EXPECT_NE(Read(folder.path / "third.out").find(" done "), std::string::npos) << Read(folder.path / "third.out");
  // Complete, and once: the records of both buffers, each one row.
  EXPECT_EQ(Count("SELECT count(*)::text FROM measurements"), "2");
  EXPECT_EQ(Count("SELECT count(*)::text FROM intervals"), std::to_string(5 + 241));
}

TEST_F(OutsideFleetSharedStore, AWorkerThatLosesItsLeaseMidDownloadStopsAndLeavesTheLoggerToItsNewHolder) {
  TempFolder folder("kx410-fleet-pg");
  // Held to the line's rate, so the second buffer's download takes seconds.
  SimulatorProcess big(kSim, {"--pace", "--prefill", "1:15", "--prefill", "2:1", "--serial", "41-70-07"}, 5000,
                       true);
  folder.Write("fleet.toml", StoreLine() + Logger("big", big.device()));
  // A short lease, renewed three times a second.
  const pid_t first = Start(folder.path, "first", {"--worker", "host-a", "--lease", "1", "sync"});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  WaitForIntervals(until);
  ASSERT_EQ(StoredIntervals(), 5) << Read(folder.path / "first.err");
  // The first buffer is stored and the second being fetched: the lease ran
  // out (the worker stalled, say) and host-b took it, in one step, as the
  // worker renews it at any moment.
  Connect()->Exec(
      "UPDATE leases SET worker = 'host-b', expires_utc = now() + interval '60 seconds' WHERE name = 'big'");
  // Not this worker's failure: the logger is host-b's now.
  EXPECT_EQ(Wait(first), 0) << Read(folder.path / "first.err");
  const std::string table = Read(folder.path / "first.out");
  EXPECT_EQ(RowsSaying(table, " lease lost to host-b "), 1) << table;
  EXPECT_EQ(RowsSaying(table, " done "), 0) << table;
  // It stopped before the second buffer's end: nothing of it was stored,
  // and its contact says why.
  EXPECT_EQ(StoredIntervals(), 5);
  EXPECT_EQ(Count("SELECT coalesce(string_agg(outcome, ',' ORDER BY id), '') FROM contacts"),
            "lease lost to host-b");
  // The worker's state of the logger is left to its holder.
  EXPECT_EQ(Count("SELECT count(*)::text FROM fleet_loggers"), "0");

  EXPECT_EQ(Wait(Start(folder.path, "second", {"--worker", "host-b", "--lease", "1", "sync"})), 0)
      << Read(folder.path / "second.err");
  EXPECT_EQ(RowsSaying(Read(folder.path / "second.out"), " done "), 1) << Read(folder.path / "second.out");
  // Complete, and once: the records of both buffers, each one row.
  EXPECT_EQ(Count("SELECT count(*)::text FROM measurements"), "2");
  EXPECT_EQ(Count("SELECT count(*)::text FROM intervals"), std::to_string(5 + 121));
  EXPECT_EQ(Count("SELECT coalesce(string_agg(outcome, ',' ORDER BY id), '') FROM contacts"),
            "lease lost to host-b,done");
  EXPECT_EQ(Count("SELECT count(*)::text FROM leases WHERE expires_utc > now()"), "0");
}

TEST_F(OutsideFleetSharedStore, ARefusedLoginEndsWithTwoNamingHostUserAndDatabase) {
  TempFolder folder("kx410-fleet-pg");
  // The port would fail if it were opened: nothing may be.
  cluster_->WritePassFile("not-the-password");
  folder.Write("fleet.toml", StoreLine() + Logger("a", "/dev/no-such-port"));
  EXPECT_EQ(Wait(Start(folder.path, "run", {"--worker", "host-a", "sync"})), 2);
  const std::string err = Read(folder.path / "run.err");
  EXPECT_NE(err.find("127.0.0.1"), std::string::npos) << err;
  EXPECT_NE(err.find("user kx410"), std::string::npos) << err;
  EXPECT_NE(err.find("database " + db_), std::string::npos) << err;
  EXPECT_EQ(err.find("not-the-password"), std::string::npos) << err;
  EXPECT_EQ(err.find(cluster_->password()), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(folder.path / "fleet.spool.sqlite"));
  EXPECT_EQ(Read(folder.path / "run.out"), "");
  cluster_->WritePassFile(cluster_->password());
}

TEST_F(OutsideFleetSharedStore, AnOutageSpoolsThePinnedLoggersAndTheNextRunMovesTheSpool) {
  TempFolder folder("kx410-fleet-pg");
  StartLoggers(2);
  auto fleetFile = [&] {
    return StoreLine() + Logger("pinned", sims_[0]->device(), "worker = \"host-a\"\n") +
           Logger("free", sims_[1]->device());
  };
  // The tables are made while the server is up.
  folder.Write("fleet.toml", fleetFile());
  ASSERT_EQ(Wait(Start(folder.path, "check", {"check"})), 0) << Read(folder.path / "check.err");

  cluster_->Stop();
  EXPECT_EQ(Wait(Start(folder.path, "out", {"--worker", "host-a", "sync"})), 1);
  const std::string err = Read(folder.path / "out.err");
  EXPECT_NE(err.find("storing into the spool " + (folder.path / "fleet.spool.sqlite").string()), std::string::npos)
      << err;
  const std::string table = Read(folder.path / "out.out");
  EXPECT_EQ(RowsSaying(table, " done "), 1) << table;
  EXPECT_EQ(RowsSaying(table, "waits for the shared store"), 1) << table;
  EXPECT_EQ(SpoolCount(folder, "SELECT count(*) FROM intervals"), 5);

  // The server is back (on another port): the spool goes in first, then
  // the logger that waited is polled.
  cluster_->Start();
  folder.Write("fleet.toml", fleetFile());
  EXPECT_EQ(Wait(Start(folder.path, "back", {"--worker", "host-a", "sync"})), 0) << Read(folder.path / "back.err");
  EXPECT_NE(Read(folder.path / "back.err").find("moved the spool"), std::string::npos)
      << Read(folder.path / "back.err");
  EXPECT_EQ(Count("SELECT count(*)::text FROM measurements"), "2");
  EXPECT_EQ(Count("SELECT count(*)::text FROM intervals"), "10");
  // status reads the shared store: both loggers reached.
  EXPECT_EQ(Wait(Start(folder.path, "status", {"status", "--json"})), 0) << Read(folder.path / "status.err");
  const std::string status = Read(folder.path / "status.out");
  EXPECT_EQ(RowsSaying(status, "\"last_contact_utc\":\"20"), 2) << status;
}

TEST_F(OutsideFleetSharedStore, TheServerStoppedMidDownloadSpoolsWhatWasFetchedAndTheNextRunMovesIt) {
  TempFolder folder("kx410-fleet-pg");
  // Held to the line's rate: the second buffer's download takes seconds.
  SimulatorProcess big(kSim, {"--pace", "--prefill", "1:15", "--prefill", "4:1", "--serial", "41-70-07"}, 5000,
                       true);
  StartLoggers(1);
  // One at a time, the paced logger first: the other comes after the outage.
  auto fleetFile = [&](const std::string& db) {
    return StoreLine(db) + Logger("big", big.device()) + Logger("later", sims_[0]->device());
  };
  folder.Write("fleet.toml", fleetFile(""));
  const pid_t run = Start(folder.path, "run", {"--worker", "host-a", "--jobs", "1", "sync"});
  // Stopped once the first buffer is stored: the second is being fetched.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  WaitForIntervals(until);
  ASSERT_EQ(StoredIntervals(), 5) << Read(folder.path / "run.err");
  cluster_->Stop();
  EXPECT_EQ(Wait(run), 1) << Read(folder.path / "run.err");
  const std::string err = Read(folder.path / "run.err");
  EXPECT_NE(err.find("went out of reach during the run"), std::string::npos) << err;
  const std::string table = Read(folder.path / "run.out");
  EXPECT_EQ(RowsSaying(table, " done "), 1) << table;
  EXPECT_EQ(RowsSaying(table, "waits for the shared store"), 1) << table;
  // The buffer fetched while the server went away is in the spool, whole.
  EXPECT_EQ(SpoolCount(folder, "SELECT count(*) FROM intervals"), 241);

  ExpectTheSpoolMovedAsAnUndisturbedRun(folder, fleetFile, {"--worker", "host-a", "--jobs", "1", "sync"},
                                        5 + 241 + 5);
  EXPECT_EQ(Count("SELECT count(*)::text FROM measurements"), "3");
}

// Several loggers at once (--jobs 3) find the server gone, before the run
// or in the middle of their downloads, and store into the one spool file
// together: SQLite's busy time-out takes them in turn, so every record
// reaches the spool, and the next run moves it all.
TEST_F(OutsideFleetSharedStore, SeveralLoggersSpoolingAtOnceLoseNothing) {
  struct Case {
    const char* legend;
    bool midRun;  // stopped once the first buffers are stored, else before the run
  };
  for (const Case c : {Case{"stopped before the run", false}, Case{"stopped mid-download", true}}) {
    SCOPED_TRACE(c.legend);
    db_ = NewDatabase();
    TempFolder folder("kx410-fleet-pg");
    // Held to the line's rate when the server goes away mid-download, so
    // that all three are fetching their second buffer then.
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> args{"--prefill", "1:15",     "--prefill",
                                    "2:1",       "--serial", "41-8" + std::to_string(i) + "-01"};
      if (c.midRun) args.push_back("--pace");
      sims.push_back(std::make_unique<SimulatorProcess>(kSim, args, 5000, true));
    }
    auto fleetFile = [&](const std::string& db) {
      std::string text = StoreLine(db);
      for (int i = 0; i < 3; ++i)
        text += Logger("l" + std::to_string(i), sims[i]->device(), "worker = \"host-a\"\n");
      return text;
    };
    folder.Write("fleet.toml", fleetFile(""));
    const std::vector<std::string> sync{"--worker", "host-a", "--jobs", "3", "sync"};
    if (!c.midRun) {
      // The tables are made while the server is up.
      ASSERT_EQ(Wait(Start(folder.path, "check", {"check"})), 0) << Read(folder.path / "check.err");
      cluster_->Stop();
    }
    const pid_t run = Start(folder.path, "run", sync);
    if (c.midRun) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      WaitForIntervals(until, 15);
      ASSERT_EQ(StoredIntervals(), 15) << Read(folder.path / "run.err");
      cluster_->Stop();
    }
    EXPECT_EQ(Wait(run), 1) << Read(folder.path / "run.err");
    const std::string err = Read(folder.path / "run.err");
    EXPECT_EQ(err.find("locked"), std::string::npos) << err;
    EXPECT_EQ(RowsSaying(Read(folder.path / "run.out"), " done "), 3) << Read(folder.path / "run.out") << err;
    // Every record fetched while the server was away is in the spool.
    EXPECT_EQ(SpoolCount(folder, "SELECT count(*) FROM intervals"), c.midRun ? 3 * 121 : 3 * (5 + 121));
    EXPECT_EQ(SpoolCount(folder, "SELECT count(DISTINCT measurement_id) FROM intervals"), c.midRun ? 3 : 6);

    ExpectTheSpoolMovedAsAnUndisturbedRun(folder, fleetFile, sync, 3 * (5 + 121));
    EXPECT_EQ(Count("SELECT count(*)::text FROM measurements"), "6");
  }
}

}  // namespace
}  // namespace kx410::test
