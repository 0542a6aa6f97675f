// The console told to end from outside (hang-up, terminate, interrupt) in
// the middle of a download: kx410 runs in a tmux terminal against kx410-sim
// on a pseudo-terminal, and the test sends the signal.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/launch.h"
#include "real_support.h"

namespace kx410 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test::Shell;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitUntil(const std::function<bool()>& ok, int seconds = 20) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The device's line settings and whether it is held for exclusive use, as
// another program opening it finds them.
struct DeviceState {
  termios settings{};
  int exclusive = -1;
};
DeviceState ReadDevice(const std::string& path) {
  DeviceState d;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return d;
  tcgetattr(fd, &d.settings);
  ioctl(fd, TIOCGEXCL, &d.exclusive);
  close(fd);
  return d;
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return true;
  return state == "Z" || state == "X";
}

struct Case {
  const char* legend;
  int signal;
  bool ownSimulator;  // --simulate: the console starts and ends kx410-sim itself
};

class EndedBySignal : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    if (!fs::exists(fs::path(KX410_BINARY_DIR) / "kx410-sim")) GTEST_SKIP() << "kx410-sim is not built";
    folder_ = fs::temp_directory_path() /
              ("kx410-signal-" + std::to_string(getpid()) + "-" + std::to_string(GetParam().signal));
    test::CopyWorkFolder(folder_);
    tmux_.emplace("kx410-signal-" + std::to_string(getpid()), folder_);
  }
  void TearDown() override {
    tmux_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string Tmux() const { return tmux_->Command(); }
  void Keys(const std::string& keys) { Shell(Tmux() + " send-keys " + keys); }
  bool ScreenHas(const std::string& text) {
    return WaitUntil([&] { return Shell(Tmux() + " capture-pane -p").find(text) != std::string::npos; });
  }

  // Runs the console in the terminal; the terminal's settings are kept
  // before it starts and after it ends.
  void Start(const std::string& ports) {
    const std::string program = std::string(KX410_BINARY_DIR) + "/kx410";
    std::ofstream(folder_ / "run.sh") << "cd " << folder_.string() << "\nstty -g > stty-before\n"
                                      << "export LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0:handle_segv=0\n"
                                      << "sh -c 'echo $$ > kx410.pid; exec " << program << " --display terminal "
                                      << ports << " 2> kx410.log'\n"
                                      << "echo $? > exit-status\nstty -g > stty-after\nsleep 60\n";
    Shell(Tmux() + " new-session -d -x 80 -y 61 \"sh " + (folder_ / "run.sh").string() + "\"");
  }
  std::string ExitStatus() {
    std::string status = test::WaitForLines(folder_ / "exit-status");
    while (!status.empty() && status.back() == '\n') status.pop_back();
    return status.empty() ? "(still running)" : status;
  }

  fs::path folder_;
  std::optional<test::TmuxServer> tmux_;
};

// The lines already received stay in the data file, whole; the port is
// left as it was found, the terminal as it was, and a simulator the
// console started has ended with it. A crash cannot unwind, but it still
// puts the port and the terminal back before it takes its course.
TEST_P(EndedBySignal, MidDownloadKeepsTheLinesAndRestoresPortAndTerminal) {
  const Case c = GetParam();
  const std::vector<std::string> simArgs = {"--prefill", "30:1"};
  std::unique_ptr<SimulatorProcess> sim;
  DeviceState before;
  if (c.ownSimulator) {
    std::string args;
    for (const auto& a : simArgs) args += " " + a;
    Start("--simulate" + args);
  } else {
    sim = std::make_unique<SimulatorProcess>(std::string(KX410_BINARY_DIR) + "/kx410-sim", simArgs, 5000, true);
    before = ReadDevice(sim->device());
    Start("--com1 " + sim->device());
  }
  ASSERT_TRUE(ScreenHas("(Press F1 to Link)")) << ReadAll(folder_ / "kx410.log");
  Keys("F1");
  ASSERT_TRUE(ScreenHas("Standby"));
  Keys("F8");
  Keys("F1");
  ASSERT_TRUE(ScreenHas("Select Buffer Number"));
  Keys("1");
  ASSERT_TRUE(ScreenHas("Enter a Filename"));
  Keys("SIGDATA Enter");
  const fs::path csv = folder_ / "data" / "SIGDATA.csv";
  ASSERT_TRUE(WaitUntil([&] {
    std::error_code ec;
    return fs::file_size(csv, ec) > 5000 && !ec;
  })) << ReadAll(folder_ / "kx410.log");

  pid_t simulator = -1;
  const pid_t console = static_cast<pid_t>(std::stol(test::WaitForLines(folder_ / "kx410.pid")));
  if (c.ownSimulator)
    simulator = static_cast<pid_t>(std::atol(Shell("pgrep -P " + std::to_string(console)).c_str()));
  ASSERT_EQ(kill(console, c.signal), 0);
  EXPECT_EQ(ExitStatus(), std::to_string(128 + c.signal)) << ReadAll(folder_ / "kx410.log");

  const std::string data = ReadAll(csv);
  ASSERT_GE(data.size(), 2u);
  EXPECT_EQ(data.substr(data.size() - 2), "\r\n") << "the file ends inside a line";
  EXPECT_GT(std::count(data.begin(), data.end(), '\n'), 16 + 50);
  // The script writes the terminal's settings after the exit status: each
  // file is read once it is whole.
  const std::string sttyBefore = test::WaitForLines(folder_ / "stty-before");
  ASSERT_FALSE(sttyBefore.empty());
  EXPECT_EQ(test::WaitForLines(folder_ / "stty-after"), sttyBefore);
  // The terminal shows the shell's screen again, with its cursor.
  EXPECT_EQ(test::ShellLine(Tmux() + " display-message -p '#{alternate_on} #{cursor_flag}'"), "0 1")
      << "(alternate screen, cursor shown)";
  if (c.ownSimulator) {
    ASSERT_GT(simulator, 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessGone(simulator); }, 5)) << "kx410-sim still runs";
  } else {
    const DeviceState after = ReadDevice(sim->device());
    EXPECT_EQ(after.exclusive, 0) << "still held for exclusive use";
    EXPECT_EQ(after.settings.c_cflag, before.settings.c_cflag);
    EXPECT_EQ(after.settings.c_iflag, before.settings.c_iflag);
    EXPECT_EQ(after.settings.c_lflag, before.settings.c_lflag);
    EXPECT_EQ(cfgetospeed(&after.settings), cfgetospeed(&before.settings));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         ::testing::Values(Case{"hangup", SIGHUP, false}, Case{"terminate", SIGTERM, false},
                                           Case{"interrupt", SIGINT, true}, Case{"crash", SIGSEGV, false},
                                           Case{"abort", SIGABRT, false}),
                         [](const auto& info) { return std::string(info.param.legend); });

}  // namespace
}  // namespace kx410
