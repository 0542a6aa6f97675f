// Linking to kx410-sim over a pseudo-terminal at 19200 baud, measured.
//
//   build/bench/link_bench [--seconds N] [--baud B]
//
// Reports the time from F1 to the drawn status panel beside the time the
// same link takes on the headless back-end, whose virtual clock counts the
// line time of every byte and the pauses of every exchange and nothing
// else; the live-level readouts per second while linked; and the console's
// CPU use while linked and idle, and while unlinked on the start screen.
// The window runs on SDL's dummy video driver unless SDL_VIDEODRIVER says
// otherwise, so the figures include the frame uploads.

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/posix/launch.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/console.h"
#include "sim/logger.h"

namespace fs = std::filesystem;
using namespace kx410;
using Wall = std::chrono::steady_clock;

namespace {

struct Finished {};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

fs::path FindWorkFolder() {
  for (fs::path p = ProgramFolder(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "work" / "KX410.DEF")) return p / "work";
    if (p == p.parent_path()) break;
  }
  if (fs::exists("work/KX410.DEF")) return fs::absolute("work");
  throw std::runtime_error("cannot find work/KX410.DEF above " + ProgramFolder());
}

fs::path PrepareFolder(const std::string& name, int baud) {
  const fs::path folder = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::copy(FindWorkFolder(), folder, fs::copy_options::recursive);
  fs::create_directories(folder / "data");
  std::ifstream in(folder / "KX410.DEF");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  in.close();
  if (lines.size() < 16) throw std::runtime_error("KX410.DEF is too short");
  lines[15] = std::to_string(baud) + (lines[15].ends_with("\r") ? "\r" : "");
  std::ofstream out(folder / "KX410.DEF", std::ios::trunc);
  for (const auto& l : lines) out << l << "\n";
  return folder;
}

bool Linked(const Framebuffer& f) { return f.TextAt(59, 5, 6) == "UnLink" && f.TextAt(24, 10, 7) == "Standby"; }
bool StartScreen(const Framebuffer& f) { return f.TextAt(18, 32, 18) == "(Press F1 to Link)"; }

struct Reference {
  double linkSeconds = 0;
  size_t bytes = 0;
  double lineSeconds = 0;
};

// The same link in virtual time: line time plus prescribed pauses.
Reference HeadlessLink(int baud) {
  const fs::path folder = PrepareFolder("kx410-bench-headless", baud);
  HeadlessPlatform::Options o;
  o.workingFolder = folder;
  HeadlessPlatform platform(o);
  sim::LoggerConfig config;
  config.baud = baud;
  sim::Logger logger(config);
  platform.peerSerial().Attach("COM1", &logger);
  Reference r;
  Micros pressed = -1;
  platform.onIdle = [&](Micros now) -> Micros {
    if (pressed < 0 && StartScreen(platform.display())) {
      platform.scriptedKeys().Push(keys::F(1));
      pressed = now;
    } else if (pressed >= 0 && Linked(platform.display())) {
      r.linkSeconds = static_cast<double>(now - pressed) / 1e6;
      r.bytes = platform.peerSerial().Transcript().size();
      r.lineSeconds = static_cast<double>(r.bytes) * static_cast<double>(ByteTime(LoggerLineSettings(baud))) / 1e6;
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
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int baud = 19200;
  double seconds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--baud") baud = std::atoi(argv[i + 1]);
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);

  const Reference ref = HeadlessLink(baud);

  const fs::path folder = PrepareFolder("kx410-bench", baud);
  // Paced, the simulator holds its bytes to the line's rate, so the link's
  // time compares with the headless line time.
  SimulatorProcess sim(ProgramFolder() + "/../kx410-sim",
                       {"--pace", "--turnaround", "0", "--baud", std::to_string(baud)});
  RealPlatformOptions options;
  options.workingFolder = folder;
  options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
  SdlPlatform window(Font::Load(Font::kDefaultPath), options, SdlPlatform::WindowOptions{1, false});

  enum { Start, Linking, LinkedIdle, Unlinking, UnlinkedIdle, Quitting, Done } step = Start;
  Wall::time_point t0{}, phaseStart{};
  double linkSeconds = 0, cpuAtPhase = 0, linkedCpu = 0, unlinkedCpu = 0;
  uint64_t receivedAtPhase = 0, sentAtPhase = 0, linkedReceived = 0, linkedSent = 0, idleStepsAt = 0,
           linkedIdleSteps = 0;
  int levelChanges = 0;
  std::string lastLevel;
  const auto limit = Wall::now() + std::chrono::seconds(static_cast<int>(seconds * 2 + 60));
  const auto elapsed = [&] { return std::chrono::duration<double>(Wall::now() - phaseStart).count(); };
  window.onIdle = [&] {
    const Framebuffer& f = window.display();
    if (Wall::now() > limit) throw std::runtime_error("the benchmark got stuck");
    switch (step) {
      case Start:
        if (StartScreen(f)) {
          window.keyQueue().Push(keys::F(1));
          t0 = Wall::now();
          step = Linking;
        }
        break;
      case Linking:
        if (Linked(f)) {
          linkSeconds = std::chrono::duration<double>(Wall::now() - t0).count();
          phaseStart = Wall::now();
          cpuAtPhase = CpuSeconds();
          receivedAtPhase = window.termiosSerial().BytesReceived();
          sentAtPhase = window.termiosSerial().BytesSent();
          idleStepsAt = window.idleSteps();
          step = LinkedIdle;
        }
        break;
      case LinkedIdle: {
        const std::string level = f.TextAt(11, 37, 6);
        if (level != lastLevel) ++levelChanges, lastLevel = level;
        if (elapsed() >= seconds) {
          linkedCpu = (CpuSeconds() - cpuAtPhase) / elapsed();
          linkedReceived = window.termiosSerial().BytesReceived() - receivedAtPhase;
          linkedSent = window.termiosSerial().BytesSent() - sentAtPhase;
          linkedIdleSteps = window.idleSteps() - idleStepsAt;
          window.keyQueue().Push(keys::F(1));
          step = Unlinking;
        }
        break;
      }
      case Unlinking:
        if (f.TextAt(59, 5, 6) == "Link  ") {
          phaseStart = Wall::now();
          cpuAtPhase = CpuSeconds();
          step = UnlinkedIdle;
        }
        break;
      case UnlinkedIdle:
        if (elapsed() >= seconds) {
          unlinkedCpu = (CpuSeconds() - cpuAtPhase) / elapsed();
          window.keyQueue().Push(keys::kEsc);
          step = Quitting;
        }
        break;
      case Quitting:
        if (f.TextAt(16, 32, 19) == "Quit Program (Y/N)?") {
          window.keyQueue().Push("Y");
          step = Done;
        }
        break;
      case Done: break;
    }
  };
  int status = 0;
  {
    Console console(window);
    status = console.Run();
  }
  fs::remove_all(folder);
  if (step != Done || status != 0) {
    std::cerr << "link_bench: the console did not finish its script (status " << status << ")\n";
    return 1;
  }
  std::cout << std::fixed << std::setprecision(3);
  std::cout << "link to kx410-sim at " << baud << " baud over " << sim.device() << "\n";
  std::cout << "  F1 to drawn status panel, real pty:        " << linkSeconds << " s\n";
  std::cout << "  same link, headless line time + pauses:   " << ref.linkSeconds << " s (" << ref.bytes
            << " bytes exchanged = " << ref.lineSeconds << " s of line time)\n";
  std::cout << std::setprecision(1);
  std::cout << "  live level while linked, " << seconds << " s:        " << linkedSent / seconds << " requests/s, "
            << linkedReceived / 2.0 / seconds << " readouts/s (2-byte replies), " << levelChanges / seconds
            << " changes of the shown figure/s\n";
  std::cout << "  idle passes while linked:                  " << linkedIdleSteps / seconds << " /s\n";
  std::cout << std::setprecision(2);
  std::cout << "  CPU while linked and idle:                 " << linkedCpu * 100 << " % of one core\n";
  std::cout << "  CPU while unlinked on the start screen:    " << unlinkedCpu * 100 << " % of one core\n";
  return 0;
}
