// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
// kx410-batch sync for real, against kx410-sim on a pseudo-terminal: killed
// at several points and run again, the store holds exactly the rows of a
// sync that was never disturbed; a store that cannot be written is exit 5
// with nothing written.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "batch_support.h"
#include "platform/posix/launch.h"
#include "real_support.h"
#include "rig/rig.h"
#include "sim/logger.h"
#include "store/sqlite_database.h"
#include "store/store.h"

namespace kx410::test {
namespace {

const std::string kBatch = KX410_BATCH_PROGRAM;
const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";
const std::string kShippedDef = std::string(KX410_SOURCE_DIR) + "/work/KX410.DEF";

// Starts kx410-batch with its output streams into files of `folder`.
pid_t Start(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return StartProgram(kBatch, folder, args);
}

// Every stored row but the UTC stamps and offsets, which follow the second
// each contact read the clocks in.
std::string Rows(const std::filesystem::path& path) {
  auto db = store::OpenSqlite(path.string(), {.read_only = true});
  std::string out;
  for (const char* sql :
       {"SELECT serial, buffer, start, stop, title, interval_min, weighting, response, pre_reference_db, "
        "post_reference_db, complete FROM measurements ORDER BY serial, buffer, start",
        "SELECT m.buffer, i.seq, i.logger_time, lmax, l1, l5, l10, l50, l90, l95, l99, lmin, leq, battery, "
        "pressure, i.temperature_c, samples, marker FROM intervals i JOIN measurements m ON m.id = "
        "i.measurement_id ORDER BY 1, 2",
        "SELECT m.buffer, r.seq, hex(r.bytes) FROM rejected r JOIN measurements m ON m.id = r.measurement_id "
        "ORDER BY 1, 2"}) {
    db->Query(sql, {}, [&](const store::Row& r) {
      for (const auto& v : r) {
        if (auto* i = std::get_if<std::int64_t>(&v)) out += std::to_string(*i);
        else if (auto* d = std::get_if<double>(&v)) out += std::to_string(*d);
        else if (auto* s = std::get_if<std::string>(&v)) out += *s;
        out += '|';
      }
      out += '\n';
      return true;
    });
  }
  return out;
}

// The measurements the store holds whole so far; 0 while there is no file.
std::int64_t Stored(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return 0;
  try {
    auto db = store::OpenSqlite(path.string(), {.read_only = true});
    if (store::AsInt(store::QueryValue(*db, "PRAGMA user_version")) == 0) return 0;
    return store::AsInt(store::QueryValue(*db, "SELECT count(*) FROM measurements"));
  } catch (const store::StoreError&) {
    return 0;  // being made by the sync just now
  }
}

TEST(StorePty, AKilledSyncResumedHoldsExactlyTheRowsOfAnUndisturbedOne) {
  const auto folder = MakeTempFolder();
  // Three measurements of four hours at five minutes, at 19200 baud: some
  // two seconds of line time for the three downloads.
  SimulatorProcess sim(kSim, {"--prefill", "4:5", "--prefill", "4:5", "--prefill", "4:5", "--baud", "19200"}, 5000,
                       true);
  auto sync = [&](const std::filesystem::path& store) {
    return Start(folder, {"--def", kShippedDef, "--baud", "19200", "--folder", (folder / "data").string(),
                          "--port", sim.device(), "sync", "--store", store.string()});
  };
  // The line can still be busy with the stream a killed run left: a link
  // that fails then is the line's, and the next run gets through.
  auto syncToTheEnd = [&](const std::filesystem::path& store) {
    int exit = -1;
    for (int attempt = 0; attempt < 4 && exit != 0; ++attempt) exit = WaitForExit(sync(store));
    return exit;
  };
  const auto undisturbed = folder / "undisturbed.sqlite";
  ASSERT_EQ(syncToTheEnd(undisturbed), 0) << ReadWhole(folder / "err.txt");
  const std::string expected = Rows(undisturbed);
  ASSERT_EQ(Stored(undisturbed), 3);

  // Killed before anything is stored (while linking), after one
  // measurement and after two (each in the middle of the next download).
  for (const std::int64_t killAfter : {0, 1, 2}) {
    SCOPED_TRACE(killAfter);
    const auto store = folder / ("killed" + std::to_string(killAfter) + ".sqlite");
    const pid_t pid = sync(store);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (killAfter == 0) {
      // The schema is made before the port is opened.
      while (!std::filesystem::exists(store) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    while (Stored(store) < killAfter && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGKILL);
    const int killed = WaitForExit(pid);
    // A run that finished before the signal came proves nothing here.
    ASSERT_EQ(killed, 128 + SIGKILL) << "the sync ended before it was killed";
    EXPECT_LT(Stored(store), 3);
    ASSERT_EQ(syncToTheEnd(store), 0) << ReadWhole(folder / "err.txt");
    EXPECT_EQ(Rows(store), expected);
  }
  std::filesystem::remove_all(folder);
}

// Runs `body` in a child process as the user nobody (root writes any file).
int AsNobody(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(StorePty, AReadOnlyOrLockedStoreIsExit5AndNothingIsWritten) {
  sim::LoggerConfig config;
  config.prefill.push_back(sim::PrefilledBuffer{});
  {
    sim::Logger logger(config);
    LinkedBatch batch(ShippedFolder());
    const auto path = batch.folder / "kx410.sqlite";
    ASSERT_EQ(batch.Run(&logger, {"sync"}).status, 0);
    // A store of an empty table set: its rows must stay as they are.
    store::OpenSqlite(path.string())->Exec("DELETE FROM intervals");
    const std::string before = Rows(path);
    ASSERT_EQ(chmod(batch.folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int status = AsNobody([&] {
      close(pipeEnds[0]);
      const BatchResult r = batch.Run(&logger, {"sync"});
      (void)!write(pipeEnds[1], r.err.data(), r.err.size());
      return r.status;
    });
    close(pipeEnds[1]);
    std::string err;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
      err.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    EXPECT_EQ(status, 5) << err;
    EXPECT_NE(err.find("read-only"), std::string::npos) << err;
    EXPECT_EQ(Rows(path), before);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);

    // Another writer holds the file for longer than the busy time-out.
    auto holder = store::OpenSqlite(path.string());
    holder->Begin();
    holder->Exec("INSERT INTO loggers(serial) VALUES ('holder')");
    batch.devices.clear();
    const BatchResult locked = batch.Run(&logger, {"sync"});
    EXPECT_EQ(locked.status, 5) << locked.err;
    EXPECT_NE(locked.err.find("locked"), std::string::npos) << locked.err;
    holder->Rollback();
    EXPECT_EQ(Rows(path), before);
    // No contact was made: the logger was not called.
    EXPECT_EQ(batch.devices.size(), 0u);
  }
}

}  // namespace
}  // namespace kx410::test
