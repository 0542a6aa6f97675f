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

#include <chrono>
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

  // The same link in virtual time: line time plus prescribed pauses.
  const HeadlessLinkFigures ref = HeadlessLink("kx410-bench-headless", baud);
  const double refLineSeconds = static_cast<double>(ref.bytes) *
                                static_cast<double>(ByteTime(LoggerLineSettings(baud))) / 1e6;

  const fs::path folder = PrepareFolder("kx410-bench", baud);
  // Paced, the simulator holds its bytes to the line's rate, so the link's
  // time compares with the headless line time.
  SimulatorProcess sim(ProgramFolder() + "/../kx410-sim",
                       {"--pace", "--turnaround", "0", "--baud", std::to_string(baud)});
  RealPlatformOptions options;
  options.workingFolder = folder;
  options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
  SdlPlatform window(Font::BuiltIn(), options, SdlPlatform::WindowOptions{1, false});

  Wall::time_point pressed{};
  Phase phase;
  double linkSeconds = 0, linkedCpu = 0, unlinkedCpu = 0;
  uint64_t linkedReceived = 0, linkedSent = 0, linkedIdleSteps = 0;
  int levelChanges = 0;
  std::string lastLevel;
  const Framebuffer& f = window.display();
  auto& keysIn = window.keyQueue();
  Script script;
  script.When(
      "the start screen", [&] { return StartScreen(f); },
      [&] {
        keysIn.Push(keys::F(1));
        pressed = Wall::now();
      });
  WhenLinked(script, window, pressed, linkSeconds, phase)
      .When(
          "linked for a while",
          [&] {
            // Every idle pass while linked counts the live level's changes.
            const std::string level = f.TextAt(11, 37, 6);
            if (level != lastLevel) ++levelChanges, lastLevel = level;
            return phase.Seconds() >= seconds;
          },
          [&] {
            linkedCpu = phase.CpuShare();
            linkedReceived = phase.Received(window);
            linkedSent = phase.Sent(window);
            linkedIdleSteps = phase.Steps(window);
            keysIn.Push(keys::F(1));
          })
      .When(
          "unlinked", [&] { return f.TextAt(59, 5, 6) == "Link  "; }, [&] { phase.Start(window); })
      .When(
          "unlinked for a while", [&] { return phase.Seconds() >= seconds; },
          [&] {
            unlinkedCpu = phase.CpuShare();
            keysIn.Push(keys::kEsc);
          })
      .When(
          "the quit question", [&] { return f.TextAt(16, 32, 19) == "Quit Program (Y/N)?"; },
          [&] { keysIn.Push("Y"); });
  const auto limit = Wall::now() + std::chrono::seconds(static_cast<int>(seconds * 2 + 60));
  bool done = false;
  window.onIdle = [&] {
    if (Wall::now() > limit) throw std::runtime_error("the benchmark got stuck");
    done = script.Step();
  };
  int status = 0;
  {
    Console console(window);
    status = console.Run();
  }
  fs::remove_all(folder);
  if (!done || status != 0) {
    std::cerr << "link_bench: the console did not finish its script (status " << status << ")\n";
    return 1;
  }
  std::cout << std::fixed << std::setprecision(3);
  std::cout << "link to kx410-sim at " << baud << " baud over " << sim.device() << "\n";
  std::cout << "  F1 to drawn status panel, real pty:        " << linkSeconds << " s\n";
  std::cout << "  same link, headless line time + pauses:   " << ref.seconds << " s (" << ref.bytes
            << " bytes exchanged = " << refLineSeconds << " s of line time)\n";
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
