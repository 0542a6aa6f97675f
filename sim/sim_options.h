#pragma once
// Command-line options of the standalone simulator, kx410-sim.

#include <string>
#include <vector>

#include "sim/logger.h"
#include "sim/modem.h"
#include "sim/pty_server.h"

namespace kx410::sim {

struct SimOptions {
  LoggerConfig logger;
  bool modem = false;
  ModemConfig modemConfig;
  std::string transcriptPath;  // empty: no transcript
  std::string openReportPath;  // --open-report FILE; empty: none
  bool startGiven = false;     // false: the logger clock starts at the host's time
  bool help = false;
  Pacing pacing;  // --pace, --turnaround
  bool version = false;
  std::string listen;    // --listen HOST:PORT; empty: a pseudo-terminal
  bool rfc2217 = false;  // --rfc2217: the TCP port speaks Telnet's COM-PORT option
};

// Throws std::invalid_argument with a message naming the bad option.
SimOptions ParseOptions(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace kx410::sim
