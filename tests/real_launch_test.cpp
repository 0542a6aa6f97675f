// The platform's command line and the simulator child process.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/launch.h"

namespace kx410 {
namespace {

using Display = LaunchOptions::Display;

// Each row gives the arguments and the full set of options expected from them, so a row also pins
// the defaults of whatever it leaves out: with only --com1 /dev/ttyUSB0 given, COM2 must still
// come back as /dev/ttyS1.
TEST(LaunchOptions, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    Display display;
    std::string com1, com2;
    bool simulate;
    std::vector<std::string> simulatorArgs;
  } cases[] = {
      {{}, Display::Automatic, "/dev/ttyS0", "/dev/ttyS1", false, {}},
      {{"--display", "terminal"}, Display::Terminal, "/dev/ttyS0", "/dev/ttyS1", false, {}},
      {{"--display", "sdl", "--com1", "/dev/ttyUSB0"}, Display::Window, "/dev/ttyUSB0", "/dev/ttyS1", false, {}},
      {{"--com2", "/dev/pts/7", "--com1", "/dev/pts/6"}, Display::Automatic, "/dev/pts/6", "/dev/pts/7", false, {}},
      // Everything after --simulate belongs to the simulator, even what
      // looks like a console option.
      {{"--display", "terminal", "--simulate", "--baud", "19200", "--help"}, Display::Terminal, "/dev/ttyS0",
       "/dev/ttyS1", true, {"--baud", "19200", "--help"}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto o = ParseLaunchOptions(c.args, error);
    // Stops the test here on a refusal, since the checks below read through the optional.
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->display, c.display);
    EXPECT_EQ(o->ports.at("COM1"), c.com1);
    EXPECT_EQ(o->ports.at("COM2"), c.com2);
    EXPECT_EQ(o->simulate, c.simulate);
    EXPECT_EQ(o->simulatorArguments, c.simulatorArgs);
    EXPECT_FALSE(o->help);
  }
}

// Only a fragment of each message is compared, so the wording around it may change. An empty
// device path, as in --com2 "", has to be refused just like a missing one.
TEST(LaunchOptions, RefusedCommandLinesSayWhy) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{"--colour"}, "unknown option '--colour'"},
      {{"COM1"}, "unknown option 'COM1'"},
      {{"--display"}, "--display needs"},
      {{"--display", "vga"}, "'vga'"},
      {{"--com1"}, "--com1 needs a device path"},
      {{"--com2", ""}, "--com2 needs a device path"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a message left by the one before cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(ParseLaunchOptions(c.args, error).has_value()) << c.mentions;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(ParseLaunchOptions({"--help"}, error)->help);
  const std::string usage = LaunchUsage("kx410");
  // The last two are keys, not options: the usage text has to name them too.
  for (const char* option : {"--display", "--com1", "--com2", "--simulate", "--help", "F10", "PrintScreen"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// A stand-in for kx410-sim: a shell script that behaves as told.
class FakeSimulator : public ::testing::Test {
 protected:
  // Writes body as an executable script and returns its path. The process id and the counter keep
  // names apart between test programs running at once and between scripts of one test.
  std::string Script(const std::string& body) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("kx410-fake-sim-" + std::to_string(getpid()) + "-" + std::to_string(n_++));
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // and no longer open for writing when it is run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    made_.push_back(path);
    return path.string();
  }
  void TearDown() override {
    for (const auto& p : made_) std::filesystem::remove(p);
  }

 private:
  int n_ = 0;
  std::vector<std::filesystem::path> made_;
};

TEST_F(FakeSimulator, NamesItsDeviceAndEndsWithTheConsole) {
  // The argument 42 becomes $1, so the first line printed is /dev/pts/42; the second line must not
  // end up in the device name. With exec, sleep takes over the shell's process id, so the pid
  // checked below is that of the process that lingers.
  const std::string program = Script("echo \"/dev/pts/$1\"; echo later output; exec sleep 60");
  pid_t pid = -1;
  {
    SimulatorProcess sim(program, {"42"}, 3000);
    EXPECT_EQ(sim.device(), "/dev/pts/42");
    pid = sim.pid();
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
  }
  // A killed child that nobody has waited for would still answer here, so this proves the reaping
  // as well as the kill.
  EXPECT_NE(kill(pid, 0), 0) << "the simulator must be gone (and reaped) with the console";
}

TEST_F(FakeSimulator, FailuresToStartAreReported) {
  // Three ways to fail: the program ends without naming a device, stays silent past its 300 ms, or
  // cannot be run at all.
  EXPECT_THROW(SimulatorProcess(Script("exit 3"), {}, 3000), std::runtime_error);
  EXPECT_THROW(SimulatorProcess(Script("exec sleep 60"), {}, 300), std::runtime_error);
  EXPECT_THROW(SimulatorProcess("/nonexistent/kx410-sim", {}, 3000), std::runtime_error);
}

// In the terminal the simulator's error stream is not shown while it runs;
// when it does not start, what it said comes with the console's report.
TEST_F(FakeSimulator, WhatAQuietSimulatorSaidWhenItFailsIsReported) {
  const std::string failing = Script("echo 'kx410-sim: unknown option \"--display\"' >&2; exit 2");
  const std::string silent = Script("echo 'still thinking' >&2; exec sleep 60");
  // The first script exits by itself well within its limit; the second never does, so its short
  // limit is what ends the wait.
  for (const auto& [program, timeoutMs, said] :
       {std::tuple{failing, 3000, "unknown option \"--display\""}, std::tuple{silent, 300, "still thinking"}}) {
    try {
      SimulatorProcess sim(program, {"--display", "terminal"}, timeoutMs, true);
      // Does not leave the test, so the other script is still tried.
      ADD_FAILURE() << "the simulator started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
    }
  }
}

// Runs command through the shell and returns its standard output, or an empty string if it cannot
// be launched. The exit status is dropped, and error output is included only if the command
// redirects it.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Options after --simulate go to the simulator: a console option there is
// refused by the simulator, and the console says so.
TEST(Launch, ASimulatorThatDoesNotStartIsExplained) {
  const std::string program = std::string(KX410_BINARY_DIR) + "/kx410";
  if (!std::filesystem::exists(std::string(KX410_BINARY_DIR) + "/kx410-sim")) GTEST_SKIP() << "no kx410-sim";
  // With both display variables removed and input from /dev/null, the run depends neither on a
  // desktop nor on someone typing. 2>&1 brings the error messages into the text searched below.
  const std::string out =
      Output("cd " + std::string(KX410_SOURCE_DIR) + "/work && env -u DISPLAY -u WAYLAND_DISPLAY " + program +
             " --simulate --display terminal </dev/null 2>&1");
  EXPECT_NE(out.find("unknown option \"--display\""), std::string::npos) << out;
  EXPECT_NE(out.find("options after --simulate go to the simulator"), std::string::npos) << out;
}

}  // namespace
}  // namespace kx410
