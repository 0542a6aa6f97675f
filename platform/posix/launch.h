#pragma once
// The platform's command line (the console proper takes no arguments) and
// the simulator child process of the demonstration mode.

#include <sys/types.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kx410 {

struct LaunchOptions {
  enum class Display { Automatic, Window, Terminal };
  Display display = Display::Automatic;
  std::map<std::string, std::string> ports{{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}};
  bool simulate = false;
  std::vector<std::string> simulatorArguments;  // everything after --simulate
  std::set<std::string> portsOnCommandLine;     // ports given by --com1/--com2
  std::string trafficLogPath;                   // --log FILE; empty: no log
  bool help = false;
  bool version = false;
  bool init = false;             // copy the working folder template here and end
  bool withAccessCodes = false;  // --init also copies the site's access codes
  bool listPorts = false;        // list the serial devices and end
};

// Reads the arguments after the program name. Returns the problem in
// `error` (and nullopt) for an unknown option or a missing value.
std::optional<LaunchOptions> ParseLaunchOptions(const std::vector<std::string>& args, std::string& error);

std::string LaunchUsage(const std::string& programName);

// The logger simulator running on a pseudo-terminal: started from the
// folder of the running program, it names its device on the first line of
// its output. Ended (SIGTERM, then SIGKILL) when this object goes.
class SimulatorProcess {
 public:
  // Throws std::runtime_error when the simulator cannot be started or does
  // not name its device within `timeoutMs`; with `quiet` its error stream
  // is kept from the screen, and what it said is part of that report.
  SimulatorProcess(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs = 5000,
                   bool quiet = false);
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Stops the simulator; returns what a quiet one wrote to its error
  // stream (its closing words: a precise simulator says how late it was).
  std::string End();

  const std::string& device() const { return device_; }
  pid_t pid() const { return pid_; }

 private:
  void Stop();
  // What a quiet simulator wrote to its error stream, as a tail for a
  // failure report ("" when there is nothing).
  std::string TakeErrors();
  std::string ReadErrors();

  pid_t pid_ = -1;
  int output_ = -1;
  int errors_ = -1;  // read end of a quiet simulator's error stream
  std::string device_;
};

// Starts `program` with `arguments`, its output and error streams written
// to the files `out` and `err` (made afresh), in `folder` when one is
// given, with this process's environment. Returns its process id; throws
// std::runtime_error when it cannot be started. The caller waits for it.
pid_t StartWithOutputs(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& out, const std::string& err, const std::string& folder = {});

// The folder of the running executable.
std::string ProgramFolder();

}  // namespace kx410
