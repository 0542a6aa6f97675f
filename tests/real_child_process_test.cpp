// An alert's command and the fleet's store lock on the real system: the
// command runs without a shell, with the alert in its environment, and is
// killed at its limit; a second holder of the lock is told at once.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/posix/child_process.h"
#include "platform/posix/file_lock.h"
#include "real_support.h"

namespace kx410::test {
namespace {

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RealChildProcess, RunsWithoutAShellWithTheAddedEnvironment) {
  TempFolder folder("kx410-child");
  const auto out = folder.path / "out.txt";
  // The words reach the program as they are: a ";" in one is no command.
  const ChildOutcome o = RunChild(
      {"/bin/sh", "-c", "printf '%s|%s|%s' \"$KX410_ALERT_NAME\" \"$KX410_ALERT_TEXT\" \"$1\" >" + out.string(),
       "sh", "x; touch " + (folder.path / "injected").string()},
      {{"KX410_ALERT_NAME", "north-gate"}, {"KX410_ALERT_TEXT", "battery at 12% (below 20%)"}}, 30000);
  EXPECT_TRUE(o.Succeeded()) << o.Text();
  EXPECT_EQ(Read(out), "north-gate|battery at 12% (below 20%)|x; touch " + (folder.path / "injected").string());
  EXPECT_FALSE(std::filesystem::exists(folder.path / "injected"));
}

TEST(RealChildProcess, FailuresAreReportedNotThrown) {
  const ChildOutcome failed = RunChild({"/bin/sh", "-c", "exit 3"}, {}, 30000);
  EXPECT_FALSE(failed.Succeeded());
  EXPECT_EQ(failed.Text(), "exited with status 3");
  const ChildOutcome missing = RunChild({"/no/such/notifier"}, {}, 30000);
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.Text(), "could not be started: No such file or directory");
  // A command that hangs is killed at its limit, with what it started.
  const ChildOutcome hung = RunChild({"/bin/sh", "-c", "sleep 600 & sleep 600"}, {}, 1000);
  EXPECT_TRUE(hung.timedOut);
  EXPECT_EQ(hung.Text(), "killed after 1 s");
}

TEST(RealFileLock, ASecondHolderIsToldAtOnceAndGetsItWhenTheFirstGoes) {
  TempFolder folder("kx410-child");
  const auto path = folder.path / "store.fleet-lock";
  auto first = FileLock::Take(path, {});
  ASSERT_TRUE(first);
  EXPECT_FALSE(FileLock::Take(path, {}));
  int asked = 0;
  // A waiter gives up when told to.
  EXPECT_FALSE(FileLock::Take(path, [&] { return ++asked < 3; }));
  EXPECT_EQ(asked, 3);
  first.reset();
  EXPECT_TRUE(FileLock::Take(path, {}));
}

}  // namespace
}  // namespace kx410::test
