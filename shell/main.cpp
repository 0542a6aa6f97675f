// The kx410 program: chooses the platform from the command line, then runs
// the console on it. The console itself takes no arguments; these options
// only say where the screen, the keys and the serial ports are.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kx410_version.h"
#include "platform/posix/install_layout.h"
#include "platform/posix/launch.h"
#include "platform/posix/port_list.h"
#include "platform/posix/ports_file.h"
#include "platform/posix/real_clock.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/terminal/terminal_platform.h"
#include "platform/traffic_log.h"
#include "shell/console.h"

namespace {

// Also returned for a bad ports file and for a missing definitions file. Console::Run uses 2 as
// well, so the status alone does not tell these cases apart.
constexpr int kExitUsage = 2;
// 3 was a missing screen font, which is built in now.
constexpr int kExitNoDisplay = 4;
constexpr int kExitNoSimulator = 5;
constexpr int kExitNoFile = 6;  // --init refused or failed, the traffic log cannot be written

// A variable that is set but empty counts as absent. The test only shows that a display is named;
// opening a window can still fail, which main deals with later.
bool GraphicalDisplayPresent() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != 0) || (wayland != nullptr && *wayland != 0);
}

// Sets up the current folder from the installed template and returns the exit status for main. A
// missing template is reported with the places searched, and an exception from the copying becomes
// a message and kExitNoFile.
int InitWorkingFolderHere(const std::filesystem::path& here, bool withAccessCodes) {
  const auto found = kx410::FindTemplateFolder(kx410::ProgramFolder());
  if (!found) {
    std::cerr << "kx410: the working folder template was not found (looked in";
    for (const auto& c : kx410::TemplateCandidates(kx410::ProgramFolder())) std::cerr << ' ' << c.string();
    std::cerr << "); reinstall the kx410 package\n";
    return kExitNoFile;
  }
  try {
    const auto made = kx410::InitWorkingFolder(*found, here, withAccessCodes);
    std::cout << "kx410: " << here.string() << " is a working folder now (from " << found->string() << "):";
    for (const auto& m : made) std::cout << ' ' << m;
    std::cout << "\nStart kx410 here. Comms (F8, then F7) sets the port, speed and path; the\n"
                 "devices behind COM1 and COM2 are set with --com1/--com2 or in ports.conf\n"
                 "(kx410 --list-ports shows them).\n";
    if (!withAccessCodes)
      std::cout << "No access codes were copied: the service functions stay locked until the\n"
                   "folder has an ACCESS.DEF (kx410 --init --with-access-codes copies the site's).\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kx410: --init: " << e.what() << '\n';
    return kExitNoFile;
  }
}

void ListPorts(const std::map<std::string, std::string>& ports, const std::set<std::string>& onCommandLine,
               const std::optional<kx410::PortsFile>& file) {
  std::cout << "Serial devices:\n" << kx410::FormatSerialDevices(kx410::ListSerialDevices());
  std::map<std::string, std::string> sourceOf;
  for (const auto& [port, path] : ports) {
    // The command line is tested first, so a port given both there and in the ports file is
    // reported as coming from the command line.
    if (onCommandLine.contains(port)) sourceOf[port] = "command line";
    else if (file && file->ports.contains(port)) sourceOf[port] = file->path.string();
    else sourceOf[port] = "default";
  }
  std::cout << "The console's ports (KX410.DEF says which one it links on):\n"
            << kx410::FormatPortChoices(ports, sourceOf);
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
  if (options->version) {
    std::cout << "kx410 " << KX410_VERSION << '\n';
    return 0;
  }
  const std::filesystem::path here = std::filesystem::current_path();
  // Help, version and --init are answered before the ports file is looked for, so a faulty one
  // cannot block them.
  if (options->init) return InitWorkingFolderHere(here, options->withAccessCodes);

  std::optional<kx410::PortsFile> portsFile;
  try {
    portsFile = kx410::FindPortsFile(kx410::PortsFileCandidates(here));
  } catch (const kx410::PortsFileError& e) {
    std::cerr << "kx410: " << e.what() << '\n';
    return kExitUsage;
  }
  const auto ports = kx410::ResolvePortPaths(options->ports, options->portsOnCommandLine, portsFile);
  // Comes before the check for the definitions file, so the ports can be listed in a folder that
  // is not set up yet.
  if (options->listPorts) {
    ListPorts(ports, options->portsOnCommandLine, portsFile);
    return 0;
  }
  if (!std::filesystem::exists(here / kx410::kDefinitionsFileName)) {
    std::cerr << kx410::MissingDefinitionsAdvice(here, kx410::ProgramFolder(), "kx410");
    return kExitUsage;
  }
  // Declared ahead of the log that is given it, so it is destroyed after the log. The order of the
  // locals below matters in the same way: the platform gets a plain pointer to the log and must go
  // first.
  kx410::RealClock logClock;
  std::unique_ptr<kx410::TrafficLog> trafficLog;
  if (!options->trafficLogPath.empty()) {
    try {
      trafficLog = kx410::TrafficLog::OpenFile(options->trafficLogPath, logClock, "kx410 " KX410_VERSION);
    } catch (const std::exception& e) {
      std::cerr << "kx410: " << e.what() << '\n';
      return kExitNoFile;
    }
  }

  const kx410::Font font = kx410::Font::Screen();

  // A copy, because options->display must keep what was asked for: the fallback below treats an
  // explicit window differently from an automatic one. It is settled before the simulator starts,
  // which needs to know whether the terminal is the screen.
  LaunchOptions::Display display = options->display;
  if (display == LaunchOptions::Display::Automatic)
    display = GraphicalDisplayPresent() ? LaunchOptions::Display::Window : LaunchOptions::Display::Terminal;

  kx410::RealPlatformOptions platformOptions;
  platformOptions.ports = ports;
  // Null when no traffic log was asked for.
  platformOptions.trafficLog = trafficLog.get();
  // Declared outside the block so that the simulator object lives until main returns and not just
  // until its device name has been read.
  std::unique_ptr<kx410::SimulatorProcess> simulator;
  if (options->simulate) {
    try {
      const std::string program = kx410::FindCompanionProgram(kx410::ProgramFolder(), "kx410-sim");
      // Thrown into the catch below, so a missing simulator gives the same hint and exit status as
      // one that fails to start.
      if (program.empty())
        throw std::runtime_error("kx410-sim is neither beside " + kx410::ProgramFolder() + "/kx410 nor on PATH");
      // In the terminal the simulator's messages would write over the screen.
      simulator = std::make_unique<kx410::SimulatorProcess>(program, options->simulatorArguments, 5000,
                                                            display == LaunchOptions::Display::Terminal);
    } catch (const std::exception& e) {
      // A console option given after --simulate is the usual cause.
      std::cerr << "kx410: " << e.what() << "\n"
                << "kx410: the options after --simulate go to the simulator; put the console's own"
                   " options before it (kx410-sim --help lists the simulator's)\n";
      return kExitNoSimulator;
    }
    // Both ports lead to the simulator, so the console reaches it whichever of the two the
    // settings name. This replaces paths from the command line or the ports file, but only in the
    // platform's copy of the map.
    platformOptions.ports["COM1"] = simulator->device();
    platformOptions.ports["COM2"] = simulator->device();
  }

  std::unique_ptr<kx410::RealPlatform> platform;
  try {
    if (display == LaunchOptions::Display::Window) {
      try {
        platform = std::make_unique<kx410::SdlPlatform>(font, platformOptions);
      } catch (const std::exception& e) {
        // A window that was asked for by name is an error if it cannot be opened, and the outer
        // catch ends the program. With the automatic choice, platform stays null and the terminal
        // is used instead.
        if (options->display == LaunchOptions::Display::Window) throw;
        std::cerr << "kx410: no window (" << e.what() << "), using the terminal\n";
      }
    }
    if (!platform) platform = std::make_unique<kx410::TerminalPlatform>(font, platformOptions);
  } catch (const std::exception& e) {
    std::cerr << "kx410: " << e.what() << '\n';
    return kExitNoDisplay;
  }

  int status = 0;
  {
    // The console keeps references into the platform, so this inner scope ends it before the
    // platform is released.
    kx410::Console console(*platform);
    // Set before Run so that start-up failures that reach the handler are logged too. The lambda
    // refers to trafficLog, which outlives the console.
    if (trafficLog)
      console.failures.SetObserver(
          [&trafficLog](const kx410::PlatformError& e) { trafficLog->Failure("", e.code(), e.detail()); });
    status = console.Run();
  }
  // Released while the simulator and the log still exist, since the platform was given the device
  // of the one and a pointer to the other.
  platform.reset();
  // 0 after a confirmed quit, 2 after a failure, or 128 plus the signal number when asked to end
  // from outside: signal 15 gives 143.
  return status;
}
