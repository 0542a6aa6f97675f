// The standalone simulator, run for real on its pseudo-terminal, and its
// command line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_options.h"

extern char** environ;

namespace kx410::sim {
namespace {

const std::string kBinary = std::string(KX410_BINARY_DIR) + "/kx410-sim";

struct Child {
  pid_t pid = -1;
  int out = -1;  // its stdout
  int err = -1;  // its stderr
};

Child Spawn(const std::vector<std::string>& args) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  std::vector<std::string> all{kBinary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, kBinary.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

// Reads from fd until `enough` says so or the time runs out.
template <typename Enough>
std::string ReadUntil(int fd, int timeoutMs, Enough enough) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!enough(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The device path the simulator prints on its first line; empty when it
// printed none within 5 s.
std::string DevicePath(const Child& sim) {
  const std::string first = ReadUntil(sim.out, 5000,
                                      [](const std::string& s) { return s.find('\n') != std::string::npos; });
  return first.find('\n') == std::string::npos ? std::string() : first.substr(0, first.find('\n'));
}

int WaitExit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {  // up to 5 s
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

void SetLine(int fd, speed_t speed) {
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD | CSTOPB;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

std::string Ask(int fd, const std::string& request, size_t length, int timeoutMs = 2000) {
  tcflush(fd, TCIFLUSH);
  EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  return ReadUntil(fd, timeoutMs, [&](const std::string& s) { return s.size() >= length; });
}

TEST(SimPty, RealTimeSessionOnThePseudoTerminal) {
  // One file for each run: other builds' suites may run this test at the same time.
  const std::string transcript = testing::TempDir() + "sim_pty_transcript_" + std::to_string(getpid()) + ".txt";
  Child sim = Spawn({"--baud", "4800", "--prefill", "1:15", "--serial", "12-34-56", "--transcript", transcript});
  const std::string path = DevicePath(sim);
  ASSERT_FALSE(path.empty()) << "no device path printed";
  EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  SetLine(fd, B4800);
  const std::string status = Ask(fd, std::string("\x05|A"), 16);
  ASSERT_EQ(status.size(), 16u);
  EXPECT_EQ(status[0], 2);  // one prefilled buffer
  const std::string options = Ask(fd, "D", 16);
  ASSERT_EQ(options.size(), 16u);
  EXPECT_EQ(options.substr(13), std::string("\x0c\x22\x38"));
  const std::string download = Ask(fd, "G", 5 * 20 + 1, 3000);
  EXPECT_EQ(download.size(), 5u * 20 + 1);
  EXPECT_EQ(download.back(), '<');

  // At another rate the logger hears nothing.
  SetLine(fd, B9600);
  EXPECT_TRUE(Ask(fd, std::string("\x05|A"), 16, 500).empty());
  close(fd);

  kill(sim.pid, SIGTERM);
  EXPECT_EQ(WaitExit(sim.pid), 0);
  close(sim.out);
  close(sim.err);

  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  unlink(transcript.c_str());
  EXPECT_NE(text.str().find("host>logger 41 A"), std::string::npos);
  EXPECT_NE(text.str().find("logger>host 3C <"), std::string::npos);
}

// Precise (spinning to each moment rather than sleeping to it), the logger
// must still never answer sooner than the line allows, and says at the end
// how late it was.
TEST(SimPty, PacedLineHoldsEveryByteToItsRate) {
  for (const bool precise : {false, true}) {
    SCOPED_TRACE(precise ? "precise" : "timed wake-ups");
    std::vector<std::string> args{"--baud", "4800", "--prefill", "1:15", "--pace", "--turnaround", "5"};
    if (precise) args.push_back("--precise");
    Child sim = Spawn(args);
    const std::string path = DevicePath(sim);
    ASSERT_FALSE(path.empty()) << "no device path printed";
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    SetLine(fd, B4800);
    // 11 bits a byte at 4800 baud; the request's bytes travel first, then
    // the turnaround, then the answer's. Only lower bounds: a busy machine
    // can make it later, never sooner.
    constexpr double kByteMs = 11 * 1000.0 / 4800;
    const auto timed = [&](const std::string& request, size_t length) {
      const auto start = std::chrono::steady_clock::now();
      const std::string got = Ask(fd, request, length, 5000);
      EXPECT_EQ(got.size(), length) << request;
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_GE(timed(std::string("\x05|A"), 16), (3 + 16) * kByteMs + 5);
    // A streamed buffer: five records and the end byte back to back.
    EXPECT_GE(timed("G", 5 * 20 + 1), (1 + 5 * 20 + 1) * kByteMs + 5);
    close(fd);
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(WaitExit(sim.pid), 0);
    const std::string said = ReadUntil(sim.err, 2000,
                                       [](const std::string& t) { return t.find('\n') != std::string::npos; });
    if (precise) EXPECT_NE(said.find(" bytes to the host, late by "), std::string::npos) << said;
    else EXPECT_EQ(said, "");
    close(sim.out);
    close(sim.err);
  }
}

// Strict, the standalone logger misses a status write whose payload follows
// its "B" at once, and takes one that leaves it time (far more than the
// 200 ms it needs, so that a busy machine does not make it look too soon).
TEST(SimPty, StrictLoggerMissesAStatusWriteSentWithoutItsPause) {
  Child sim = Spawn({"--strict"});
  const std::string path = DevicePath(sim);
  ASSERT_FALSE(path.empty()) << "no device path printed";
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  SetLine(fd, B9600);
  std::string status = Ask(fd, std::string("\x05|A"), 16);
  ASSERT_EQ(status.size(), 16u);
  std::string payload = status + "\xff";
  payload[1] = 30;  // the statistical interval
  ASSERT_NE(status[1], 30);
  const std::string together = "B" + payload;
  ASSERT_EQ(write(fd, together.data(), together.size()), static_cast<ssize_t>(together.size()));
  status = Ask(fd, std::string("\x05|A"), 16);
  ASSERT_EQ(status.size(), 16u);
  EXPECT_NE(status[1], 30);
  ASSERT_EQ(write(fd, "B", 1), 1);
  // The pause the logger needs, with a wide margin, and well inside the two
  // seconds after which it gives up waiting for the payload.
  usleep(1000000);
  ASSERT_EQ(write(fd, payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
  status = Ask(fd, std::string("\x05|A"), 16);
  ASSERT_EQ(status.size(), 16u);
  EXPECT_EQ(status[1], 30);
  close(fd);
  kill(sim.pid, SIGTERM);
  EXPECT_EQ(WaitExit(sim.pid), 0);
  close(sim.out);
  close(sim.err);
}

// The last line of the simulator's open report, once it holds `text`
// (waited for up to a minute: the machine may be busy).
std::string ReportSays(const std::string& path, const std::string& text) {
  std::string last;
  for (int i = 0; i < 3000; ++i) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) last = line;
    if (last.find(text) != std::string::npos) return last;
    usleep(20000);
  }
  ADD_FAILURE() << "the report never said \"" << text << "\"; its last line: " << last;
  return last;
}

TEST(SimPty, ReportsTheOpensOfItsTerminalAndTheMostAtOnce) {
  const std::string report = testing::TempDir() + "sim_pty_opens_" + std::to_string(getpid()) + ".txt";
  Child sim = Spawn({"--open-report", report});
  const std::string path = DevicePath(sim);
  ASSERT_FALSE(path.empty()) << "no device path printed";
  const std::string me = std::to_string(getpid());

  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  ReportSays(report, " open 1 (processes " + me + "), most at once 1, opened 1 time");
  // Children that hold the terminal until their pipe is closed: one with
  // the descriptor it inherited (the same open, no second opener), one
  // with an open of its own.
  auto holder = [&](bool opensItsOwn, int& release) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[1]);
      if (opensItsOwn && open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) < 0) _exit(1);
      char c;
      while (read(p[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(p[0]);
    release = p[1];
    return pid;
  };
  int releaseSharing = -1, releaseOwn = -1;
  const pid_t sharing = holder(false, releaseSharing);
  // The report names the processes lowest first.
  auto processes = [](std::vector<pid_t> pids) {
    std::sort(pids.begin(), pids.end());
    std::string text;
    for (const pid_t p : pids) text += (text.empty() ? "" : " ") + std::to_string(p);
    return "(processes " + text + ")";
  };
  ReportSays(report, " open 1 " + processes({getpid(), sharing}) + ", most at once 1,");
  const pid_t own = holder(true, releaseOwn);
  ReportSays(report, " open 2 " + processes({getpid(), sharing, own}) + ", most at once 2, opened 2 times");

  close(releaseSharing);
  close(releaseOwn);
  EXPECT_EQ(WaitExit(sharing), 0);
  EXPECT_EQ(WaitExit(own), 0);
  ReportSays(report, " open 1 (processes " + me + "), most at once 2,");
  close(fd);
  ReportSays(report, " open 0, most at once 2, opened 2 times");

  kill(sim.pid, SIGTERM);
  EXPECT_EQ(WaitExit(sim.pid), 0);
  close(sim.out);
  close(sim.err);
  unlink(report.c_str());
}

TEST(SimPty, BadOptionsExitWithAMessage) {
  Child sim = Spawn({"--baud", "300"});
  const std::string err = ReadUntil(sim.err, 5000,
                                    [](const std::string& s) { return s.find('\n') != std::string::npos; });
  EXPECT_NE(err.find("--baud"), std::string::npos) << err;
  EXPECT_NE(WaitExit(sim.pid), 0);
  close(sim.out);
  close(sim.err);
}

TEST(SimOptions, ParsesTheConfiguration) {
  const SimOptions o = ParseOptions({"--baud",
                                     "19200",
                                     "--options",
                                     "1,1,0,0,2,0,0,1",
                                     "--option",
                                     "9=4",
                                     "--serial",
                                     "93-45-06",
                                     "--prefill",
                                     "2",
                                     "--prefill",
                                     "1.5:5:10",
                                     "--start",
                                     "2027-03-05 14:30:00",
                                     "--accel=60",
                                     "--modem",
                                     "--modem-result",
                                     "no-carrier",
                                     "--fault",
                                     "ignore:AT",
                                     "--fault",
                                     "corrupt:3",
                                     "--fault",
                                     "drop-line:30",
                                     "--transcript",
                                     "t.txt",
                                     "--pace",
                                     "--turnaround",
                                     "3.5"});
  EXPECT_EQ(o.logger.baud, 19200);
  EXPECT_EQ(o.logger.options.optionByte, (std::array<uint8_t, 10>{1, 1, 0, 0, 2, 0, 0, 1, 0, 4}));
  EXPECT_EQ(o.logger.options.serial, (std::array<uint8_t, 3>{93, 45, 6}));
  ASSERT_EQ(o.logger.prefill.size(), 2u);
  EXPECT_EQ(o.logger.prefill[1].statInterval, 5);
  EXPECT_EQ(o.logger.prefill[1].stlSeconds, 10);
  EXPECT_EQ(o.logger.start.weekday, 5);  // a Friday
  EXPECT_EQ(o.logger.start.hour, 14);
  EXPECT_DOUBLE_EQ(o.logger.timeScale, 60.0);
  EXPECT_TRUE(o.modem);
  EXPECT_EQ(o.modemConfig.outcome, DialOutcome::NoCarrier);
  EXPECT_EQ(o.logger.faults.ignoredCommands, (std::set<uint8_t>{'A', 'T'}));
  EXPECT_EQ(o.logger.faults.corruptRecordEvery, 3);
  EXPECT_EQ(o.modemConfig.dropLineAfter, 30'000'000);
  EXPECT_EQ(o.transcriptPath, "t.txt");
  EXPECT_TRUE(o.pacing.on);
  EXPECT_EQ(o.pacing.turnaround, 3500);
  EXPECT_FALSE(ParseOptions({}).pacing.on);
}

TEST(SimOptions, RejectsBadOptions) {
  const std::vector<std::vector<std::string>> bad = {
      {"--baud", "14400"},
      {"--baud"},
      {"--options", "1,2,x"},
      {"--serial", "1-2"},
      {"--prefill", "2:7"},
      {"--start", "2027-13-01 00:00:00"},
      {"--fault", "sideways"},
      {"--accel", "0"},
      {"--frobnicate"},
      {"--modem-result", "maybe"},
      {"--pace=1"},
      {"--turnaround", "-1"},
      {"--listen", "127.0.0.1:0", "--open-report", "opens.txt"},
      {"--precise"},
  };
  for (const auto& args : bad) EXPECT_THROW(ParseOptions(args), std::invalid_argument) << args[0];
}

}  // namespace
}  // namespace kx410::sim
