#pragma once
// One run of kx410-batch: the command line parsed, the settings put
// together from the definitions file and the options, the command run, and
// its outcome turned into the exit status and the error stream's message.
// Everything outside the program comes in through the Environment, so a
// test runs it against the in-process simulator in virtual time.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kx410::batch {

// What a linked command asks of the serial side of its platform.
struct LinePlan {
  std::map<std::string, std::string> ports;  // COM port names to devices
  std::optional<std::string> trafficLog;     // --log: every byte both ways, with time stamps
};

// A part of the program this build does not have; the run ends with status 1.
struct NotAvailable {
  std::string what;
};

struct Environment {
  Environment(std::ostream& o, std::ostream& e) : out(o), err(e) {}
  std::ostream& out;
  std::ostream& err;
  std::filesystem::path workingFolder = std::filesystem::current_path();
  // Whether the error stream is a terminal a person watches.
  bool errorIsTerminal = false;
  // The platform of a command that talks to the logger. Throws
  // PlatformError when it cannot be made, NotAvailable for a plan it
  // cannot carry out.
  std::function<std::unique_ptr<Platform>(const LinePlan& plan)> linkPlatform;
  // The platform a plot is drawn on (nobody sees its screen).
  std::function<std::unique_ptr<Platform>()> drawingPlatform;
  // The number of a signal to end (SIGINT, SIGTERM) that has arrived, or 0,
  // for a platform that does not look for them itself.
  std::function<int()> stopSignal;
  // The serial devices of this machine with their state, for list-ports.
  std::function<std::string()> serialDevices;
  // Why standard output could not be written (the system's reason), when
  // the environment knows it.
  std::function<std::string()> outputFailure;
  // Told of the failure that ends a run (for the traffic log).
  std::function<void(int code, const std::string& detail)> failed;
};

// Runs the command of `args` (the words after the program name); returns the
// exit status.
int RunBatch(const std::vector<std::string>& args, Environment& env);

}  // namespace kx410::batch
