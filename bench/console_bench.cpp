// The console against kx410-sim --pace, a logger peer that holds every byte
// to the line's rate and answers a set time after each request, measured in
// each state an operator leaves it in.
//
//   build/bench/console_bench [--display sdl|terminal] [--seconds N] [--baud B]
//                             [--acknowledged] [--turnaround MS] [--hours H]
//
// One run: start-up to the first drawn screen; N seconds unlinked on the
// start screen; F1 to the drawn status panel; N seconds linked and idle
// (the live level running); then buffer 1, prefilled full (H hours at one
// minute, default 36: 2047 records), saved streamed (option byte 7 = 0) or,
// with --acknowledged, record by record (option byte 7 = 1). Every figure
// is printed beside its limit and their ratio.
//
// CPU is the console process's user + system time (getrusage, the same
// account as utime + stime in /proc) over the wall time of the state. The
// window runs on SDL's dummy video driver unless SDL_VIDEODRIVER says
// otherwise; the terminal display runs in a pseudo-terminal of 80 x 61
// whose output this program reads and drops, as a terminal would draw it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "platform/headless/headless.h"
#include "platform/posix/launch.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/terminal/terminal_platform.h"
#include "shell/console.h"
#include "sim/logger.h"

namespace fs = std::filesystem;
using namespace kx410;
using namespace kx410::bench;
using Wall = std::chrono::steady_clock;

namespace {

struct Options {
  std::string display = "sdl";
  double seconds = 10;
  int baud = 19200;
  bool acknowledged = false;
  double turnaroundMs = 2;
  std::string hours = "36";
};

double Since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

bool StartScreen(const Framebuffer& f) { return f.TextAt(18, 32, 18) == "(Press F1 to Link)"; }
bool Linked(const Framebuffer& f) { return f.TextAt(59, 5, 6) == "UnLink" && f.TextAt(24, 10, 7) == "Standby"; }

// The link in virtual time on the headless back-end: the line time of its
// bytes, the turnaround before each answer and the pauses the protocol
// prescribes, and nothing else.
double HeadlessLinkSeconds(const Options& o) {
  const fs::path folder = PrepareFolder("kx410-console-bench-headless", o.baud);
  HeadlessPlatform::Options ho;
  ho.workingFolder = folder;
  HeadlessPlatform platform(ho);
  sim::LoggerConfig config;
  config.baud = o.baud;
  sim::Logger logger(config);
  platform.peerSerial().Attach("COM1", &logger);
  platform.peerSerial().SetTurnaround(static_cast<Micros>(o.turnaroundMs * 1000));
  double seconds = -1;
  Micros pressed = -1;
  platform.onIdle = [&](Micros now) -> Micros {
    if (pressed < 0 && StartScreen(platform.display())) {
      platform.scriptedKeys().Push(keys::F(1));
      pressed = now;
    } else if (pressed >= 0 && Linked(platform.display())) {
      seconds = static_cast<double>(now - pressed) / 1e6;
      throw Finished{};
    }
    if (now > 120000000) throw std::runtime_error("the headless link did not finish");
    return -1;
  };
  try {
    Console console(platform);
    console.Run();
  } catch (const Finished&) {
  }
  fs::remove_all(folder);
  return seconds;
}

// Notes the end of the first Present, whichever display it is.
template <class Base>
class Timed : public Base {
 public:
  using Base::Base;
  Wall::time_point start = Wall::now();  // set before the font is loaded
  double firstDrawn = -1;                // seconds from `start`

 protected:
  void Present() override {
    Base::Present();
    if (firstDrawn < 0) firstDrawn = Since(start);
  }
};

struct Phase {
  Wall::time_point wall;
  double cpu = 0;
  uint64_t steps = 0;
  void Start(uint64_t idleSteps) {
    wall = Wall::now();
    cpu = CpuSeconds();
    steps = idleSteps;
  }
  double CpuShare() const { return (CpuSeconds() - cpu) / Since(wall); }
  double StepsPerSecond(uint64_t idleSteps) const { return static_cast<double>(idleSteps - steps) / Since(wall); }
};

std::string Row(const std::string& what, double figure, const std::string& unit, double limit,
                const std::string& relation) {
  char line[256];
  std::snprintf(line, sizeof line, "  %-44s %10.3f %-3s %-2s %8.3f   ratio %6.3f\n", what.c_str(), figure,
                unit.c_str(), relation.c_str(), limit, limit != 0 ? figure / limit : 0.0);
  return line;
}

// Runs the console through the states on `window` and returns the report.
template <class Display>
std::string Drive(Display& window, const Options& o, const std::string& device, double headlessLink) {
  const Framebuffer& f = window.display();
  auto& keysIn = window.keyQueue();
  auto& serial = window.termiosSerial();
  Phase phase;
  double unlinkedCpu = 0, linkedCpu = 0, linkSeconds = 0, downloadSeconds = 0, downloadCpu = 0;
  double unlinkedSteps = 0, linkedSteps = 0, downloadSteps = 0;
  uint64_t sentAt = 0, receivedAt = 0, sent = 0, received = 0;
  Wall::time_point pressed{};
  std::string report;
  Script script;
  script
      .When(
          "the start screen", [&] { return StartScreen(f); }, [&] { phase.Start(window.idleSteps()); })
      .When(
          "unlinked for a while", [&] { return Since(phase.wall) >= o.seconds; },
          [&] {
            unlinkedCpu = phase.CpuShare();
            unlinkedSteps = phase.StepsPerSecond(window.idleSteps());
            keysIn.Push(keys::F(1));
            pressed = Wall::now();
          })
      .When(
          "linked", [&] { return Linked(f); },
          [&] {
            linkSeconds = Since(pressed);
            phase.Start(window.idleSteps());
          })
      .When(
          "linked for a while", [&] { return Since(phase.wall) >= o.seconds; },
          [&] {
            linkedCpu = phase.CpuShare();
            linkedSteps = phase.StepsPerSecond(window.idleSteps());
            keysIn.Push(keys::F(8));
            keysIn.Push(keys::F(1));
          })
      .When(
          "the buffer prompt", [&] { return RowHas(f, 15, "Select Buffer Number (1-8, 0=Dump ALL)"); },
          [&] { keysIn.Push("1"); })
      .When(
          "the name prompt", [&] { return RowHas(f, 15, "Enter a Filename for Statistical Buffer"); },
          [&] {
            for (char c : std::string("FULL\r")) keysIn.Push(std::string(1, c));
            phase.Start(window.idleSteps());
            sentAt = serial.BytesSent();
            receivedAt = serial.BytesReceived();
          })
      .When(
          "the report", [&] { return RowHas(f, 18, "Press <ENTER> to Continue .."); },
          [&] {
            downloadSeconds = Since(phase.wall);
            downloadCpu = phase.CpuShare();
            downloadSteps = phase.StepsPerSecond(window.idleSteps());
            sent = serial.BytesSent() - sentAt;
            received = serial.BytesReceived() - receivedAt;
            report = f.RowText(16);
          });
  const auto limit = Wall::now() + std::chrono::seconds(static_cast<int>(o.seconds * 2 + 120));
  window.onIdle = [&] {
    if (script.Step()) throw Finished{};
    if (Wall::now() > limit) throw std::runtime_error("stuck waiting for " + script.Waiting());
  };
  bool finished = false;
  try {
    Console console(window);
    console.Run();
  } catch (const Finished&) {
    finished = true;
  }
  if (!finished)
    throw std::runtime_error("the console ended before its script (waiting for " + script.Waiting() + ")");
  rusage u{};
  getrusage(RUSAGE_SELF, &u);

  while (!report.empty() && report.back() == ' ') report.pop_back();
  while (!report.empty() && report.front() == ' ') report.erase(0, 1);
  const double byteTime = 11.0 / o.baud;
  const double line = static_cast<double>(sent + received) * byteTime;
  // Each byte the console sends during an acknowledged download asks for an
  // answer, which the logger starts one turnaround later.
  const double protocolMinimum = line + static_cast<double>(sent) * o.turnaroundMs / 1000.0;
  std::ostringstream out;
  out << "console on the " << (o.display == "sdl" ? "window (SDL)" : "terminal (ncurses)")
      << " against kx410-sim --pace at " << o.baud << " baud, turnaround " << o.turnaroundMs << " ms, over "
      << device << "\n";
  out << "  " << std::string(44, ' ') << "     figure        limit\n";
  out << Row("start-up to the first drawn screen", window.firstDrawn * 1000, "ms", 100, "<");
  out << Row("CPU unlinked, idle (% of one core)", unlinkedCpu * 100, "%", 0.3, "<");
  out << Row("CPU linked, idle (% of one core)", linkedCpu * 100, "%", 1, "<");
  out << Row("link, F1 to the status panel (s)", linkSeconds, "s", headlessLink * 1.1, "<=");
  out << "    (limit: 1.1 x " << headlessLink << " s, the same link's line time, turnarounds and pauses)\n";
  const std::string kind = o.acknowledged ? "acknowledged" : "streamed";
  out << "  " << kind << " download: " << report << "\n";
  out << Row(kind + " download, wall / line time", downloadSeconds, "s", line, "~");
  out << "    (" << sent + received << " bytes, " << sent << " sent, at 11 bits a byte)\n";
  if (o.acknowledged) {
    out << Row("protocol minimum / wall (goal >= 0.98)", protocolMinimum, "s", downloadSeconds, ">=");
    out << "    (line time + " << sent << " turnarounds of " << o.turnaroundMs << " ms)\n";
  }
  out << Row("CPU during the " + kind + " download (%)", downloadCpu * 100, "%", 4, "<");
  char steps[160];
  std::snprintf(steps, sizeof steps, "  idle passes a second: unlinked %.0f, linked %.0f, downloading %.0f\n",
                unlinkedSteps, linkedSteps, downloadSteps);
  out << steps;
  out << Row("peak memory (MB)", static_cast<double>(u.ru_maxrss) / 1024.0, "MB", 30, "<");
  return out.str();
}

std::string RunConsole(const Options& o, double headlessLink) {
  const fs::path folder = PrepareFolder("kx410-console-bench", o.baud);
  char turnaround[32];
  std::snprintf(turnaround, sizeof turnaround, "%g", o.turnaroundMs);
  SimulatorProcess sim(ProgramFolder() + "/../kx410-sim",
                       {"--pace", "--turnaround", turnaround, "--baud", std::to_string(o.baud), "--option",
                        o.acknowledged ? "7=1" : "7=0", "--prefill", o.hours + ":1"},
                       5000, o.display == "terminal");
  RealPlatformOptions options;
  options.workingFolder = folder;
  options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
  std::string report;
  // Start-up counts from the font's loading to the end of the first
  // showing of the screen, as the program does it.
  const Wall::time_point start = Wall::now();
  if (o.display == "terminal") {
    Timed<TerminalPlatform> window(Font::Load(Font::kDefaultPath), options);
    window.start = start;
    report = Drive(window, o, sim.device(), headlessLink);
  } else {
    Timed<SdlPlatform> window(Font::Load(Font::kDefaultPath), options, SdlPlatform::WindowOptions{1, false});
    window.start = start;
    report = Drive(window, o, sim.device(), headlessLink);
  }
  fs::remove_all(folder);
  return report;
}

// The headless reference runs in a child of its own, so that its memory
// does not count for the console's.
double HeadlessLinkInChild(const Options& o) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    double s = -1;
    try {
      s = HeadlessLinkSeconds(o);
    } catch (const std::exception& e) {
      std::cerr << "console_bench: " << e.what() << "\n";
    }
    (void)!write(fds[1], &s, sizeof s);
    _exit(0);
  }
  close(fds[1]);
  double s = -1;
  if (read(fds[0], &s, sizeof s) != sizeof s) s = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  if (s < 0) throw std::runtime_error("the headless link failed");
  return s;
}

// The terminal display needs a terminal: the console runs in a child on a
// pseudo-terminal whose screen output is read here and dropped.
int RunInTerminal(const Options& o, double headlessLink) {
  int results[2];
  if (pipe(results) != 0) throw std::runtime_error("pipe failed");
  winsize size{};
  size.ws_row = kTextRows + 1;
  size.ws_col = kTextColumns;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    close(results[0]);
    setenv("TERM", "xterm-256color", 0);
    std::string text;
    int status = 0;
    try {
      text = RunConsole(o, headlessLink);
    } catch (const std::exception& e) {
      text = std::string("console_bench: ") + e.what() + "\n";
      status = 1;
    }
    (void)!write(results[1], text.data(), text.size());
    close(results[1]);
    _exit(status);
  }
  close(results[1]);
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
  }
  std::string text;
  for (ssize_t n; (n = read(results[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  std::cout << text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--display" && more) o.display = argv[++i];
    else if (a == "--seconds" && more) o.seconds = std::atof(argv[++i]);
    else if (a == "--baud" && more) o.baud = std::atoi(argv[++i]);
    else if (a == "--turnaround" && more) o.turnaroundMs = std::atof(argv[++i]);
    else if (a == "--hours" && more) o.hours = argv[++i];
    else if (a == "--acknowledged") o.acknowledged = true;
    else {
      std::cerr << "usage: console_bench [--display sdl|terminal] [--seconds N] [--baud B] [--acknowledged]\n"
                   "                     [--turnaround MS] [--hours H]\n";
      return 2;
    }
  }
  if (o.display != "sdl" && o.display != "terminal") {
    std::cerr << "console_bench: --display is sdl or terminal\n";
    return 2;
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  try {
    const double headlessLink = HeadlessLinkInChild(o);
    if (o.display == "terminal") return RunInTerminal(o, headlessLink);
    std::cout << RunConsole(o, headlessLink);
  } catch (const std::exception& e) {
    std::cerr << "console_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
