// A full buffer downloaded from kx410-sim over a pseudo-terminal, measured.
//
//   build/bench/download_bench [--baud B] [--hours H] [--streamed] [--unpaced]
//
// kx410-sim serves a logger whose buffer 1 is prefilled with H hours
// (default 36) at one-minute intervals, more than standard memory holds,
// so the buffer is full: 2047 records. The console links with F1, turns to
// page 1 with F8 and saves buffer 1 with F1, acknowledged record by record
// (option byte 7 = 1). Reported, from the Enter after the file name to the
// drawn report: the wall time, the line time of the bytes that crossed the
// line in both directions (11 bits a byte: start, 8 data, 2 stop bits), and
// the console's CPU use. The window runs on SDL's dummy video driver unless
// SDL_VIDEODRIVER says otherwise, as in link_bench.
//
// A pseudo-terminal has no baud rate: bytes cross it as soon as they are
// written. kx410-sim runs with --pace, holding every byte to the line's
// rate and answering 2 ms after each request, as a cable and a logger
// would. With --unpaced it answers a command (and an acknowledgement) at
// once, so the acknowledged download is bounded by the two programs and
// measures the console's own speed.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "platform/posix/launch.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/console.h"

namespace fs = std::filesystem;
using namespace kx410;
using namespace kx410::bench;

namespace {

struct Figures {
  double linkSeconds = 0;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t idleSteps = 0;
  std::string report;
};

}  // namespace

int main(int argc, char** argv) {
  int baud = 19200;
  std::string hours = "36";
  bool streamed = false;
  bool paced = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--streamed") streamed = true;
    else if (a == "--unpaced") paced = false;
    else if (a == "--baud" && i + 1 < argc) baud = std::atoi(argv[++i]);
    else if (a == "--hours" && i + 1 < argc) hours = argv[++i];
    else {
      std::cerr << "usage: download_bench [--baud B] [--hours H] [--streamed] [--unpaced]\n";
      return 2;
    }
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);

  try {
    const fs::path folder = PrepareFolder("kx410-download-bench", baud);
    std::vector<std::string> simArgs = {"--baud",    std::to_string(baud), "--option", streamed ? "7=0" : "7=1",
                                        "--prefill", hours + ":1"};
    if (paced) simArgs.push_back("--pace");
    SimulatorProcess sim(ProgramFolder() + "/../kx410-sim", simArgs);
    RealPlatformOptions options;
    options.workingFolder = folder;
    options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
    SdlPlatform window(Font::BuiltIn(), options, SdlPlatform::WindowOptions{1, false});

    Figures fig;
    Wall::time_point pressed{};
    Phase phase;
    const Framebuffer& f = window.display();
    Script script;
    LinkAndSaveBufferOne(script, f, window.keyQueue(),
                         {.pressed = [&] { pressed = Wall::now(); },
                          .linked = [&] { fig.linkSeconds = Since(pressed); },
                          .entered = [&] { phase.Start(window); },
                          .reported =
                              [&] {
                                fig.wallSeconds = phase.Seconds();
                                fig.cpuSeconds = phase.Cpu();
                                fig.sent = phase.Sent(window);
                                fig.received = phase.Received(window);
                                fig.idleSteps = phase.Steps(window);
                                fig.report = Trimmed(f.RowText(16));
                              }});
    RunInWindow(window, script, Wall::now() + std::chrono::seconds(90));
    const long rows = CsvRecords(folder / "data" / "FULL.csv");
    fs::remove_all(folder);

    const uint64_t bytes = fig.sent + fig.received;
    const double line = static_cast<double>(bytes) * 11.0 / baud;
    std::cout << std::fixed << std::setprecision(3);
    std::cout << "download of buffer 1 from kx410-sim at " << baud << " baud over " << sim.device()
              << (streamed ? ", streamed (option byte 7 = 0)" : ", acknowledged (option byte 7 = 1)")
              << ", --prefill " << hours << ":1" << (paced ? ", --pace" : ", unpaced") << "\n";
    std::cout << "  console's report:                 " << fig.report << " (" << rows
              << " data rows in FULL.csv)\n";
    std::cout << "  F1 to linked (for reference):     " << fig.linkSeconds << " s\n";
    std::cout << "  bytes exchanged:                  " << bytes << " (" << fig.sent << " sent, " << fig.received
              << " received)\n";
    std::cout << "  line time at 11 bits a byte:      " << line << " s\n";
    std::cout << "  wall time, Enter to report:       " << fig.wallSeconds << " s (" << std::setprecision(1)
              << fig.wallSeconds / line * 100 << " % of the line time)\n";
    std::cout << std::setprecision(3);
    std::cout << "  console CPU during the download:  " << fig.cpuSeconds << " s = " << std::setprecision(2)
              << fig.cpuSeconds / fig.wallSeconds * 100 << " % of one core\n";
    std::cout << std::setprecision(0);
    std::cout << "  idle passes during the download:  " << static_cast<double>(fig.idleSteps) / fig.wallSeconds
              << " /s\n";
  } catch (const std::exception& e) {
    std::cerr << "download_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
