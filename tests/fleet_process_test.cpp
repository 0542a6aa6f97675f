// kx410-fleet as a timer runs it: a bad fleet file refused before anything
// is dialled, a second sync of one fleet told at once with --no-wait, and
// SIGTERM ending every link of a running sync the orderly way.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/posix/file_lock.h"
#include "platform/posix/launch.h"
#include "real_support.h"

extern char** environ;

namespace kx410::test {
namespace {

const std::string kFleet = KX410_FLEET_PROGRAM;
const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts kx410-fleet in `folder` with its output streams into files there.
pid_t Start(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, (folder / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (folder / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  std::vector<std::string> all{kFleet};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, kFleet.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Logger(const std::string& name, const std::string& port) {
  return "[[logger]]\nname = \"" + name + "\"\nport = \"" + port + "\"\n";
}

TEST(FleetProcess, ABadFleetFileIsRefusedWithItsLinesBeforeAnythingIsDialled) {
  TempFolder folder("kx410-fleet");
  // The port would fail if it were opened: nothing may be.
  folder.Write("fleet.toml",
               "[alerts]\nbattery_below_percent = 200\n" + Logger("a", "/dev/no-such-port") + "speed = 9600\n");
  EXPECT_EQ(Wait(Start(folder.path, {"sync"})), 2);
  EXPECT_EQ(Read(folder.path / "err.txt"),
            "kx410-fleet: " + (folder.path / "fleet.toml").string() +
                ":2: alerts.battery_below_percent: must be a whole number from 1 to 100\n" +
                (folder.path / "fleet.toml").string() + ":6: logger[1].speed: unknown key\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path / "kx410.sqlite"));
  // No fleet file at all.
  EXPECT_EQ(Wait(Start(folder.path, {"--fleet", "other.toml", "check"})), 2);
  EXPECT_NE(Read(folder.path / "err.txt").find("other.toml: No such file or directory"), std::string::npos)
      << Read(folder.path / "err.txt");
}

TEST(FleetProcess, ASecondSyncWithNoWaitEndsAtOnceWithFour) {
  TempFolder folder("kx410-fleet");
  folder.Write("fleet.toml", "store = \"noise.sqlite\"\n" + Logger("a", "/dev/no-such-port"));
  // The first sync's lock, held here.
  const auto lock = FileLock::Take(folder.path / "noise.sqlite.fleet-lock", {});
  ASSERT_TRUE(lock);
  EXPECT_EQ(Wait(Start(folder.path, {"--no-wait", "sync"})), 4);
  EXPECT_EQ(Read(folder.path / "err.txt"), "kx410-fleet: another sync of this fleet is running (it holds " +
                                               (folder.path / "noise.sqlite.fleet-lock").string() +
                                               "); not waiting for it (--no-wait)\n");
  EXPECT_EQ(Read(folder.path / "out.txt"), "");
}

TEST(FleetProcess, AFailingAlertCommandIsReportedAndTheSyncGoesOn) {
  TempFolder folder("kx410-fleet");
  SimulatorProcess low(kSim, {"--battery", "12"}, 5000, true);
  folder.Write("fleet.toml",
               "[alerts]\nbattery_below_percent = 20\ncommand = [\"/bin/sh\", \"-c\", \"exit 3\"]\n" +
                   Logger("low", low.device()));
  EXPECT_EQ(Wait(Start(folder.path, {"--quiet", "sync"})), 0) << Read(folder.path / "err.txt");
  EXPECT_EQ(Read(folder.path / "err.txt"),
            "kx410-fleet: the alert command for low (battery raised) exited with status 3\n");
  EXPECT_NE(Read(folder.path / "out.txt").find("low   "), std::string::npos) << Read(folder.path / "out.txt");
}

TEST(FleetProcess, SigtermEndsEveryLinkTheOrderlyWay) {
  TempFolder folder("kx410-fleet");
  // Two loggers that never answer: their baud searches run until the end.
  SimulatorProcess first(kSim, {"--fault", "silent"}, 5000, true);
  SimulatorProcess second(kSim, {"--fault", "silent"}, 5000, true);
  folder.Write("fleet.toml", Logger("first", first.device()) + Logger("second", second.device()));
  const pid_t fleet = Start(folder.path, {"--log-dir", "logs", "sync"});
  // Both links have begun once each traffic log has its port opened.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto opened = [&] {
    int n = 0;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder.path / "logs", ec))
      n += Read(f.path()).find(" COM1 > ") != std::string::npos;
    return n;
  };
  while (opened() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(opened(), 2) << "the links did not begin";
  ASSERT_EQ(kill(fleet, SIGTERM), 0);
  EXPECT_EQ(Wait(fleet), 1);
  const std::string table = Read(folder.path / "out.txt");
  // Each logger ended by the signal, not by its own time-outs.
  EXPECT_NE(table.find("first   -       ended by signal 15"), std::string::npos) << table;
  EXPECT_NE(table.find("second  -       ended by signal 15"), std::string::npos) << table;
  EXPECT_NE(Read(folder.path / "err.txt").find("kx410-fleet: stopped by SIGTERM\n"), std::string::npos)
      << Read(folder.path / "err.txt");
  // And each port was given back.
  for (const auto& f : std::filesystem::directory_iterator(folder.path / "logs"))
    EXPECT_NE(Read(f.path()).find(" COM1 closed"), std::string::npos) << Read(f.path());
}

}  // namespace
}  // namespace kx410::test
