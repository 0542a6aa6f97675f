// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
// What the store costs a download: the real kx410-batch against
// kx410-sim --pace (every byte held to the line's rate, as a cable would),
// a full buffer downloaded with `download 1 NAME` and synced into a fresh
// store with `sync`, in turn, each run's wall time from start to exit.
//
//   build/bench/store_sync_bench [--baud B] [--rounds N]
//
// Buffer 1 is prefilled with 36 hours at one-minute intervals, more than
// standard memory holds, so it is full: 2047 records. The sync links,
// downloads the same buffer, stores it in one transaction and unlinks; the
// store's writes come after the last byte, so the line sets both times.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "platform/posix/launch.h"

extern char** environ;

namespace fs = std::filesystem;
using Wall = std::chrono::steady_clock;

namespace {

double Timed(const std::vector<std::string>& args, const fs::path& folder, int& status) {
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, (folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto t = Wall::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&fa);
  int s = 0;
  waitpid(pid, &s, 0);
  status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return std::chrono::duration<double>(Wall::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string baud = "19200";
  int rounds = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--baud" && i + 1 < argc) baud = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::stoi(argv[++i]);
    else {
      std::cerr << "usage: store_sync_bench [--baud B] [--rounds N]\n";
      return 2;
    }
  }
  const fs::path folder = fs::temp_directory_path() / ("kx410-sync-bench-" + std::to_string(getpid()));
  fs::create_directories(folder / "data");
  kx410::SimulatorProcess sim(KX410_SIM_PROGRAM, {"--pace", "--prefill", "36:1", "--baud", baud}, 5000, true);
  const std::vector<std::string> common = {KX410_BATCH_PROGRAM,
                                           "--def",
                                           KX410_SOURCE_DIR "/work/KX410.DEF",
                                           "--baud",
                                           baud,
                                           "--folder",
                                           (folder / "data").string(),
                                           "--port",
                                           sim.device(),
                                           "--quiet"};
  std::vector<double> download, sync;
  std::cout << std::fixed << std::setprecision(2);
  for (int r = 0; r < rounds; ++r) {
    int status = 0;
    fs::remove(folder / "data" / "FULL.csv");
    std::vector<std::string> d = common;
    d.insert(d.end(), {"download", "1", "FULL"});
    download.push_back(Timed(d, folder, status));
    if (status != 0) std::cerr << "download ended with " << status << "\n";
    fs::remove(folder / "s.sqlite");
    std::vector<std::string> s = common;
    s.insert(s.end(), {"sync", "--store", (folder / "s.sqlite").string()});
    sync.push_back(Timed(s, folder, status));
    if (status != 0) std::cerr << "sync ended with " << status << "\n";
    std::cout << "round " << r + 1 << ": download " << download.back() << " s, sync " << sync.back() << " s\n";
  }
  const double bestDownload = *std::min_element(download.begin(), download.end());
  const double bestSync = *std::min_element(sync.begin(), sync.end());
  std::cout << "full buffer (2047 records) at " << baud << " baud, best of " << rounds << ": download "
            << bestDownload << " s, sync " << bestSync << " s, sync / download = " << std::setprecision(3)
            << bestSync / bestDownload << "\n";
  fs::remove_all(folder);
  return 0;
}
