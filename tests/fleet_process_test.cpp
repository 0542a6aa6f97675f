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

namespace kx410::test {
namespace {

const std::string kFleet = KX410_FLEET_PROGRAM;
const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";

// Starts kx410-fleet in `folder` with its output streams into files there.
pid_t Start(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  return StartProgram(kFleet, folder, args, true);
}

std::string Logger(const std::string& name, const std::string& port) {
  return "[[logger]]\nname = \"" + name + "\"\nport = \"" + port + "\"\n";
}

TEST(FleetProcess, ABadFleetFileIsRefusedWithItsLinesBeforeAnythingIsDialled) {
  TempFolder folder("kx410-fleet");
  // The port would fail if it were opened: nothing may be.
  folder.Write("fleet.toml",
               "[alerts]\nbattery_below_percent = 200\n" + Logger("a", "/dev/no-such-port") + "speed = 9600\n");
  EXPECT_EQ(WaitForExit(Start(folder.path, {"sync"})), 2);
  EXPECT_EQ(ReadWhole(folder.path / "err.txt"),
            "kx410-fleet: " + (folder.path / "fleet.toml").string() +
                ":2: alerts.battery_below_percent: must be a whole number from 1 to 100\n" +
                (folder.path / "fleet.toml").string() + ":6: logger[1].speed: unknown key\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path / "kx410.sqlite"));
  // No fleet file at all.
  EXPECT_EQ(WaitForExit(Start(folder.path, {"--fleet", "other.toml", "check"})), 2);
  EXPECT_NE(ReadWhole(folder.path / "err.txt").find("other.toml: No such file or directory"), std::string::npos)
      << ReadWhole(folder.path / "err.txt");
}

TEST(FleetProcess, ASecondSyncWithNoWaitEndsAtOnceWithFour) {
  TempFolder folder("kx410-fleet");
  folder.Write("fleet.toml", "store = \"noise.sqlite\"\n" + Logger("a", "/dev/no-such-port"));
  // The first sync's lock, held here.
  const auto lock = FileLock::Take(folder.path / "noise.sqlite.fleet-lock", {});
  ASSERT_TRUE(lock);
  EXPECT_EQ(WaitForExit(Start(folder.path, {"--no-wait", "sync"})), 4);
  EXPECT_EQ(ReadWhole(folder.path / "err.txt"), "kx410-fleet: another sync of this fleet is running (it holds " +
                                                    (folder.path / "noise.sqlite.fleet-lock").string() +
                                                    "); not waiting for it (--no-wait)\n");
  EXPECT_EQ(ReadWhole(folder.path / "out.txt"), "");
}

TEST(FleetProcess, AFailingAlertCommandIsReportedAndTheSyncGoesOn) {
  TempFolder folder("kx410-fleet");
  SimulatorProcess low(kSim, {"--battery", "12"}, 5000, true);
  folder.Write("fleet.toml",
               "[alerts]\nbattery_below_percent = 20\ncommand = [\"/bin/sh\", \"-c\", \"exit 3\"]\n" +
                   Logger("low", low.device()));
  EXPECT_EQ(WaitForExit(Start(folder.path, {"--quiet", "sync"})), 0) << ReadWhole(folder.path / "err.txt");
  EXPECT_EQ(ReadWhole(folder.path / "err.txt"),
            "kx410-fleet: the alert command for low (battery raised) exited with status 3\n");
  EXPECT_NE(ReadWhole(folder.path / "out.txt").find("low   "), std::string::npos)
      << ReadWhole(folder.path / "out.txt");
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
      n += ReadWhole(f.path()).find(" COM1 > ") != std::string::npos;
    return n;
  };
  while (opened() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(opened(), 2) << "the links did not begin";
  ASSERT_EQ(kill(fleet, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(fleet), 1);
  const std::string table = ReadWhole(folder.path / "out.txt");
  // Each logger ended by the signal, not by its own time-outs.
  EXPECT_NE(table.find("first   -       ended by signal 15"), std::string::npos) << table;
  EXPECT_NE(table.find("second  -       ended by signal 15"), std::string::npos) << table;
  EXPECT_NE(ReadWhole(folder.path / "err.txt").find("kx410-fleet: stopped by SIGTERM\n"), std::string::npos)
      << ReadWhole(folder.path / "err.txt");
  // And each port was given back.
  for (const auto& f : std::filesystem::directory_iterator(folder.path / "logs"))
    EXPECT_NE(ReadWhole(f.path()).find(" COM1 closed"), std::string::npos) << ReadWhole(f.path());
}

}  // namespace
}  // namespace kx410::test
