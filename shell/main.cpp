// The kx410 program: chooses the platform from the command line, then runs
// the console on it. The console itself takes no arguments; these options
// only say where the screen, the keys and the serial ports are.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/posix/launch.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/terminal/terminal_platform.h"
#include "shell/console.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoFont = 3;
constexpr int kExitNoDisplay = 4;
constexpr int kExitNoSimulator = 5;

bool GraphicalDisplayPresent() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

}  // namespace

int main(int argc, char** argv) {
  using kx410::LaunchOptions;
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = kx410::ParseLaunchOptions(args, error);
  if (!options) {
    std::cerr << "kx410: " << error << "\nTry 'kx410 --help' for the options.\n";
    return kExitUsage;
  }
  if (options->help) {
    std::cout << kx410::LaunchUsage("kx410");
    return 0;
  }

  std::optional<kx410::Font> font;
  try {
    font = kx410::Font::Load(kx410::Font::kDefaultPath);
  } catch (const std::exception& e) {
    std::cerr << "kx410: cannot load the screen font: " << e.what()
              << "\n(it comes with the console-data package: sudo apt-get install console-data)\n";
    return kExitNoFont;
  }

  LaunchOptions::Display display = options->display;
  if (display == LaunchOptions::Display::Automatic)
    display = GraphicalDisplayPresent() ? LaunchOptions::Display::Window : LaunchOptions::Display::Terminal;

  kx410::RealPlatformOptions platformOptions;
  platformOptions.ports = options->ports;
  std::unique_ptr<kx410::SimulatorProcess> simulator;
  if (options->simulate) {
    try {
      // In the terminal the simulator's messages would write over the screen.
      simulator = std::make_unique<kx410::SimulatorProcess>(
          kx410::ProgramFolder() + "/kx410-sim", options->simulatorArguments, 5000,
          display == LaunchOptions::Display::Terminal);
    } catch (const std::exception& e) {
      // A console option given after --simulate is the usual cause.
      std::cerr << "kx410: " << e.what() << "\n"
                << "kx410: the options after --simulate go to the simulator; put the console's own"
                   " options before it (kx410-sim --help lists the simulator's)\n";
      return kExitNoSimulator;
    }
    platformOptions.ports["COM1"] = simulator->device();
    platformOptions.ports["COM2"] = simulator->device();
  }

  std::unique_ptr<kx410::RealPlatform> platform;
  try {
    if (display == LaunchOptions::Display::Window) {
      try {
        platform = std::make_unique<kx410::SdlPlatform>(*font, platformOptions);
      } catch (const std::exception& e) {
        if (options->display == LaunchOptions::Display::Window) throw;
        std::cerr << "kx410: no window (" << e.what() << "), using the terminal\n";
      }
    }
    if (!platform) platform = std::make_unique<kx410::TerminalPlatform>(*font, platformOptions);
  } catch (const std::exception& e) {
    std::cerr << "kx410: " << e.what() << '\n';
    return kExitNoDisplay;
  }

  int status = 0;
  {
    kx410::Console console(*platform);
    status = console.Run();
  }
  platform.reset();
  return status;
}
