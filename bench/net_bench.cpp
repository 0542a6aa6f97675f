// A full buffer downloaded through a serial device server, measured beside
// the same download on the pseudo-terminal itself.
//
//   build/bench/net_bench [--baud B] [--hours H]
//
// kx410-sim --pace serves a logger whose buffer 1 is full (2047 records at
// one-minute intervals) on a pseudo-terminal, holding every byte to the
// line's rate. The console (in a window on SDL's dummy video driver) saves
// buffer 1, four times: streamed and acknowledged record by record (option
// byte 7), each on the pseudo-terminal and through ser2net on the loopback
// address with telnet(rfc2217) in front of it, where the console's port is
// rfc2217://127.0.0.1:PORT and every byte crosses two more programs and
// two TCP hops. Reported, from the Enter after the file name to the drawn
// report: the wall time against the line time of the bytes exchanged (11
// bits a byte), and for the acknowledged download the time each record's
// round trip costs more through the server than on the pseudo-terminal.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>

#include "bench/bench_support.h"
#include "platform/posix/launch.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/console.h"
#include "tests/net_support.h"

namespace fs = std::filesystem;
using namespace kx410;
using namespace kx410::bench;

namespace {

struct Figures {
  double wallSeconds = 0;
  double lineSeconds = 0;
  long records = 0;
  std::string report;
};

Figures Download(int baud, const std::string& hours, bool streamed, bool throughServer) {
  const fs::path folder = PrepareFolder("kx410-net-bench", baud);
  SimulatorProcess sim(
      ProgramFolder() + "/../kx410-sim",
      {"--baud", std::to_string(baud), "--option", streamed ? "7=0" : "7=1", "--prefill", hours + ":1", "--pace"});
  std::string port = sim.device();
  std::unique_ptr<test::Ser2net> server;
  if (throughServer) {
    const int number = test::FreeLoopbackPort();
    server = std::make_unique<test::Ser2net>(folder, "telnet(rfc2217),tcp,127.0.0.1," + std::to_string(number),
                                             sim.device(), number);
    port = "rfc2217://127.0.0.1:" + std::to_string(number);
  }
  RealPlatformOptions options;
  options.workingFolder = folder;
  options.ports = {{"COM1", port}, {"COM2", port}};
  SdlPlatform window(Font::BuiltIn(), options, SdlPlatform::WindowOptions{1, false});
  Figures fig;
  Phase phase;
  uint64_t bytes = 0;
  const Framebuffer& f = window.display();
  Script script;
  LinkAndSaveBufferOne(script, f, window.keyQueue(),
                       {.entered = [&] { phase.Start(window); },
                        .reported =
                            [&] {
                              fig.wallSeconds = phase.Seconds();
                              bytes = phase.Sent(window) + phase.Received(window);
                              fig.report = Trimmed(f.RowText(16));
                            }});
  RunInWindow(window, script, Wall::now() + std::chrono::seconds(120));
  fig.records = CsvRecords(folder / "data" / "FULL.csv");
  fig.lineSeconds = static_cast<double>(bytes) * 11.0 / baud;
  fs::remove_all(folder);
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  int baud = 19200;
  std::string hours = "36";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--baud" && i + 1 < argc) baud = std::atoi(argv[++i]);
    else if (a == "--hours" && i + 1 < argc) hours = argv[++i];
    else {
      std::cerr << "usage: net_bench [--baud B] [--hours H]\n";
      return 2;
    }
  }
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  try {
    std::cout << std::fixed;
    std::cout << "buffer 1 from kx410-sim --pace at " << baud << " baud, --prefill " << hours
              << ":1; wall time from Enter to the report against the line time of the bytes exchanged\n";
    for (const bool streamed : {true, false}) {
      const Figures pty = Download(baud, hours, streamed, false);
      const Figures net = Download(baud, hours, streamed, true);
      std::cout << (streamed ? "streamed" : "acknowledged") << " (option byte 7 = " << (streamed ? 0 : 1) << ")\n";
      for (const auto& [name, fig] :
           {std::pair{"pseudo-terminal      ", pty}, std::pair{"ser2net rfc2217      ", net}}) {
        std::cout << "  " << name << std::setprecision(3) << fig.wallSeconds << " s against " << fig.lineSeconds
                  << " s line time (" << std::setprecision(1) << fig.wallSeconds / fig.lineSeconds * 100 << " %), "
                  << fig.records << " records: " << fig.report << "\n";
      }
      if (!streamed && net.records > 0) {
        std::cout << "  added per acknowledged record through the server: " << std::setprecision(2)
                  << (net.wallSeconds - pty.wallSeconds) / static_cast<double>(net.records) * 1000 << " ms\n";
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "net_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
