// The console against kx410-sim --pace, a logger peer that holds every byte
// to the line's rate and answers a set time after each request, measured in
// each state an operator leaves it in.
//
//   build/bench/console_bench [--display sdl|terminal] [--seconds N] [--baud B]
//                             [--acknowledged] [--turnaround MS] [--hours H]
//                             [--kernel-timing]
//
// One run: start-up to the first drawn screen; N seconds unlinked on the
// start screen; F1 to the drawn status panel; N seconds linked and idle
// (the live level running); then buffer 1, prefilled full (H hours at one
// minute, default 36: 2047 records), saved streamed (option byte 7 = 0) or,
// with --acknowledged, record by record (option byte 7 = 1). Every figure
// is printed beside its limit and their ratio; beside them, the idle passes
// and the showings of the screen a second in each state, and the console's
// CPU time per downloaded record.
//
// The simulator runs --precise: it spins to each byte's moment and watches
// for the host's request without sleeping, so that the wall time is the
// console's and the line's, not the simulator's own wake-ups (an instrument
// answers from its UART at once). --kernel-timing leaves them in, as the
// simulator runs in the tests; the simulator's lateness is printed last.
//
// CPU is the console process's user + system time (getrusage, the same
// account as utime + stime in /proc) over the wall time of the state. The
// window runs on SDL's dummy video driver unless SDL_VIDEODRIVER says
// otherwise; the terminal display runs in a pseudo-terminal of 80 x 61
// whose output this program reads and drops, as a terminal would draw it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/posix/launch.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/terminal/terminal_platform.h"
#include "shell/console.h"

namespace fs = std::filesystem;
using namespace kx410;
using namespace kx410::bench;

namespace {

struct Options {
  std::string display = "sdl";
  double seconds = 10;
  int baud = 19200;
  bool acknowledged = false;
  bool kernelTiming = false;
  double roundTripUs = 0;  // the pseudo-terminal's own, measured before the run
  double turnaroundMs = 2;
  std::string hours = "36";
};

// Notes the end of the first Present, whichever display it is.
template <class Base>
class Timed : public Base {
 public:
  using Base::Base;
  Wall::time_point start = Wall::now();  // set before the font is loaded
  double firstDrawn = -1;                // seconds from `start`
  uint64_t shown = 0;                    // showings of the screen so far

 protected:
  void Present() override {
    Base::Present();
    ++shown;
    if (firstDrawn < 0) firstDrawn = Since(start);
  }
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
  Phase phase;
  double unlinkedCpu = 0, linkedCpu = 0, linkSeconds = 0, downloadSeconds = 0, downloadCpu = 0;
  double unlinkedSteps = 0, linkedSteps = 0, downloadSteps = 0;
  // Showings of the screen a second in each state.
  uint64_t shownAtStart = 0;
  bool linkedCounting = false;
  double unlinkedShown = 0, linkedShown = 0, downloadShown = 0;
  const auto shownPerSecond = [&] { return static_cast<double>(window.shown - shownAtStart) / phase.Seconds(); };
  const auto startPhase = [&] {
    phase.Start(window);
    shownAtStart = window.shown;
  };
  uint64_t sent = 0, received = 0;
  Wall::time_point pressed{};
  std::string report;
  Script script;
  script
      .When(
          "the start screen", [&] { return StartScreen(f); }, startPhase)
      .When(
          "unlinked for a while", [&] { return Since(phase.wall) >= o.seconds; },
          [&] {
            unlinkedCpu = phase.CpuShare();
            unlinkedSteps = phase.StepsPerSecond(window);
            unlinkedShown = shownPerSecond();
            keysIn.Push(keys::F(1));
            pressed = Wall::now();
          });
  WhenLinked(script, window, pressed, linkSeconds, phase)
      .When(
          "linked for a while",
          [&] {
            // First looked at in the idle step after the link's phase began.
            if (!linkedCounting) {
              linkedCounting = true;
              shownAtStart = window.shown;
            }
            return Since(phase.wall) >= o.seconds;
          },
          [&] {
            linkedCpu = phase.CpuShare();
            linkedSteps = phase.StepsPerSecond(window);
            linkedShown = shownPerSecond();
            AskToSave(keysIn);
          });
  SaveBufferOne(script, f, keysIn, {.entered = startPhase, .reported = [&] {
                                      downloadSeconds = phase.Seconds();
                                      downloadCpu = phase.CpuShare();
                                      downloadSteps = phase.StepsPerSecond(window);
                                      downloadShown = shownPerSecond();
                                      sent = phase.Sent(window);
                                      received = phase.Received(window);
                                      report = Trimmed(f.RowText(16));
                                    }});
  RunInWindow(window, script, Wall::now() + std::chrono::seconds(static_cast<int>(o.seconds * 2 + 120)));
  const double peakMb = PeakMegabytes();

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
    // Where the time over the minimum goes: the terminal's own round trip
    // is paid by every request whatever the console does.
    const double overUs = (downloadSeconds - protocolMinimum) / static_cast<double>(sent) * 1e6;
    char where[320];
    std::snprintf(
        where, sizeof where,
        "    (over the minimum a request: %.0f us; the pseudo-terminal's own round trip %.0f us (median),\n"
        "     the console's and the simulator's %.0f us; a console that cost nothing would reach %.3f)\n",
        overUs, o.roundTripUs, overUs - o.roundTripUs,
        protocolMinimum / (protocolMinimum + static_cast<double>(sent) * o.roundTripUs / 1e6));
    out << where;
  }
  out << Row("CPU during the " + kind + " download (%)", downloadCpu * 100, "%", 4, "<");
  // The report begins with the count of records saved.
  if (const int records = std::atoi(report.c_str()); records > 0) {
    char perRecord[160];
    std::snprintf(perRecord, sizeof perRecord, "    (%.0f us of CPU a record, %d records)\n",
                  downloadCpu * downloadSeconds * 1e6 / records, records);
    out << perRecord;
  }
  char steps[160];
  std::snprintf(steps, sizeof steps, "  idle passes a second: unlinked %.0f, linked %.0f, downloading %.0f\n",
                unlinkedSteps, linkedSteps, downloadSteps);
  out << steps;
  std::snprintf(steps, sizeof steps, "  screens shown a second: unlinked %.0f, linked %.0f, downloading %.0f\n",
                unlinkedShown, linkedShown, downloadShown);
  out << steps;
  out << Row("peak memory (MB)", peakMb, "MB", 30, "<");
  return out.str();
}

std::string RunConsole(const Options& o, double headlessLink) {
  const fs::path folder = PrepareFolder("kx410-console-bench", o.baud);
  char turnaround[32];
  std::snprintf(turnaround, sizeof turnaround, "%g", o.turnaroundMs);
  std::vector<std::string> args{"--pace",
                                "--turnaround",
                                turnaround,
                                "--baud",
                                std::to_string(o.baud),
                                "--option",
                                o.acknowledged ? "7=1" : "7=0",
                                "--prefill",
                                o.hours + ":1"};
  // The logger keeps to its schedule to the microsecond unless the bench is
  // asked to leave the simulator's timing to the kernel's wake-ups.
  if (!o.kernelTiming) args.push_back("--precise");
  SimulatorProcess sim(ProgramFolder() + "/../kx410-sim", args, 5000, o.display == "terminal");
  RealPlatformOptions options;
  options.workingFolder = folder;
  options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
  std::string report;
  // Start-up counts from the font's loading to the end of the first
  // showing of the screen, as the program does it.
  const Wall::time_point start = Wall::now();
  if (o.display == "terminal") {
    Timed<TerminalPlatform> window(Font::BuiltIn(), options);
    window.start = start;
    report = Drive(window, o, sim.device(), headlessLink);
  } else {
    Timed<SdlPlatform> window(Font::BuiltIn(), options, SdlPlatform::WindowOptions{1, false});
    window.start = start;
    report = Drive(window, o, sim.device(), headlessLink);
  }
  fs::remove_all(folder);
  // A precise simulator's closing words: how late its bytes were.
  if (const std::string said = sim.End(); !said.empty()) report += "  " + said + "\n";
  return report;
}

// The link in virtual time on the headless back-end: the line time of its
// bytes, the turnaround before each answer and the pauses the protocol
// prescribes, and nothing else. It runs in a child of its own, so that its
// memory does not count for the console's.
double HeadlessLinkInChild(const Options& o) {
  const double s = InChild("console_bench", [&] {
    return HeadlessLink("kx410-console-bench-headless", o.baud, static_cast<Micros>(o.turnaroundMs * 1000))
        .seconds;
  });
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

// The pseudo-terminal's own round trip, without a console: a child in the
// console's place blocks in poll on the terminal side and answers each
// byte at once; this side, in the precise simulator's place, sends a byte
// one turnaround after the last answer and watches for the answer without
// sleeping, as the simulator does. The median in microseconds: what every
// acknowledged record costs over the protocol minimum even if the console
// did nothing at all.
double PtyRoundTripMicros(double turnaroundMs, int samples) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("posix_openpt failed");
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(master);
    for (uint8_t c = 0;;) {
      pollfd p{slave, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0 || read(slave, &c, 1) != 1 || c == 'q') _exit(0);
      if (write(slave, &c, 1) != 1) _exit(1);
    }
  }
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::vector<double> trips;
  for (int i = 0; i < samples; ++i) {
    const timespec pause{0, static_cast<long>(turnaroundMs * 1e6)};
    nanosleep(&pause, nullptr);
    uint8_t c = '}';
    const Wall::time_point sentAt = Wall::now();
    if (write(master, &c, 1) != 1) break;
    bool answered = false;
    // Asked for its count rather than read: a read that finds nothing
    // waits for the terminal's pending hand-over and sleeps through it.
    while (!answered && Since(sentAt) < 1.0) {
      int waiting = 0;
      answered = ioctl(master, FIONREAD, &waiting) == 0 && waiting > 0 && read(master, &c, 1) == 1;
    }
    if (!answered) break;
    trips.push_back(Since(sentAt) * 1e6);
  }
  const uint8_t quit = 'q';
  (void)!write(master, &quit, 1);
  waitpid(pid, nullptr, 0);
  close(master);
  if (trips.empty()) throw std::runtime_error("the pseudo-terminal did not answer");
  std::nth_element(trips.begin(), trips.begin() + static_cast<std::ptrdiff_t>(trips.size() / 2), trips.end());
  return trips[trips.size() / 2];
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
    else if (a == "--kernel-timing") o.kernelTiming = true;
    else {
      std::cerr << "usage: console_bench [--display sdl|terminal] [--seconds N] [--baud B] [--acknowledged]\n"
                   "                     [--turnaround MS] [--hours H] [--kernel-timing]\n";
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
    if (o.acknowledged) o.roundTripUs = PtyRoundTripMicros(o.turnaroundMs, 1000);
    if (o.display == "terminal") return RunInTerminal(o, headlessLink);
    std::cout << RunConsole(o, headlessLink);
  } catch (const std::exception& e) {
    std::cerr << "console_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
