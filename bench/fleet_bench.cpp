// kx410-fleet against many kx410-sim --pace loggers, each on a
// pseudo-terminal of its own and each with a different amount of data:
//   build/bench/fleet_bench [--loggers N] [--baud B]
// It times each logger's sync on its own (a fleet of one), then the whole
// fleet in one run, then the same again (nothing new since), and prints
// the whole run's wall time against the slowest single logger's, the fleet
// process's CPU time per logger linked, and its peak memory (wait4's
// rusage of the kx410-fleet child).
//
// A turn is the store's sync: link, record the contact, download every
// buffer the store lacks, set a clock that is off, the alert rows, unlink.
// The first whole run fetches everything into a store of its own (the
// single runs use another); the repeat finds nothing new, so it costs the
// link and status exchanges alone.

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/launch.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace kx410;

namespace {

using Wall = std::chrono::steady_clock;

struct Child {
  int status = -1;
  double wall = 0;
  double cpu = 0;
  double peakMb = 0;
};

// Runs the fleet program in `folder` to its end, its output into files there.
Child RunFleet(const fs::path& folder, const std::vector<std::string>& args) {
  const auto began = Wall::now();
  const pid_t pid = StartWithOutputs(ProgramFolder() + "/../fleet/kx410-fleet", args,
                                     (folder / "out.txt").string(), (folder / "err.txt").string(),
                                     folder.string());
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  Child c;
  c.wall = std::chrono::duration<double>(Wall::now() - began).count();
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  c.peakMb = static_cast<double>(u.ru_maxrss) / 1024.0;
  return c;
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace

int main(int argc, char** argv) {
  int loggers = 50;
  std::string baud = "9600";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--loggers" && i + 1 < argc) loggers = std::stoi(argv[++i]);
    else if (a == "--baud" && i + 1 < argc) baud = argv[++i];
    else {
      std::cerr << "usage: fleet_bench [--loggers N] [--baud B]\n";
      return 2;
    }
  }
  const fs::path folder = fs::temp_directory_path() / ("kx410-fleet-bench-" + std::to_string(getpid()));
  fs::create_directories(folder / "one");
  std::vector<std::unique_ptr<SimulatorProcess>> sims;
  std::string fleet = "store = \"fleet.sqlite\"\n[defaults]\nbaud = " + baud + "\n";
  for (int i = 0; i < loggers; ++i) {
    // One to eight buffers of 1 to 24 hours: every logger holds a different amount.
    std::vector<std::string> args = {"--pace", "--baud", baud, "--serial",
                                     "41-" + std::to_string(50 + i % 50) + "-17"};
    for (int b = 0; b <= i % 8; ++b) {
      args.push_back("--prefill");
      args.push_back(std::to_string(1 + (i * 7 + b) % 24) + ":15");
    }
    sims.push_back(std::make_unique<SimulatorProcess>(ProgramFolder() + "/../kx410-sim", args, 10000, true));
    fleet += "[[logger]]\nname = \"l" + std::to_string(i) + "\"\nport = \"" + sims.back()->device() + "\"\n";
  }
  Write(folder / "fleet.toml", fleet);

  double slowest = 0;
  int slowestAt = 0;
  for (int i = 0; i < loggers; ++i) {
    Write(folder / "one" / "fleet.toml", "store = \"one.sqlite\"\n[defaults]\nbaud = " + baud +
                                             "\n[[logger]]\nname = \"l" + std::to_string(i) + "\"\nport = \"" +
                                             sims[static_cast<size_t>(i)]->device() + "\"\n");
    const Child c = RunFleet(folder / "one", {"--quiet", "sync"});
    if (c.status != 0) std::cerr << "logger " << i << " alone: exit " << c.status << '\n';
    if (c.wall > slowest) {
      slowest = c.wall;
      slowestAt = i;
    }
  }
  const Child first = RunFleet(folder, {"--quiet", "sync"});
  const Child repeat = RunFleet(folder, {"--quiet", "sync"});
  std::printf("fleet_bench: %d loggers, kx410-sim --pace at %s baud, one pseudo-terminal each\n", loggers,
              baud.c_str());
  std::printf("  slowest single logger's own sync: %.2f s (l%d)\n", slowest, slowestAt);
  auto line = [&](const char* what, const Child& c) {
    std::printf("  %-22s exit %d, wall %.2f s = %.3f x the slowest single, CPU %.1f ms per logger, peak %.1f MB\n",
                what, c.status, c.wall, c.wall / slowest, 1000.0 * c.cpu / loggers, c.peakMb);
  };
  line("whole fleet, first:", first);
  line("whole fleet, repeat:", repeat);
  sims.clear();
  fs::remove_all(folder);
  return first.status == 0 && repeat.status == 0 ? 0 : 1;
}
