#pragma once
// Command-line options of the standalone simulator, kx410-sim.

#include <string>
#include <vector>

#include "sim/logger.h"
#include "sim/modem.h"

namespace kx410::sim {

struct SimOptions {
  LoggerConfig logger;
  bool modem = false;
  ModemConfig modemConfig;
  std::string transcriptPath;  // empty: no transcript
  bool startGiven = false;     // false: the logger clock starts at the host's time
  bool help = false;
  bool version = false;
};

// Throws std::invalid_argument with a message naming the bad option.
SimOptions ParseOptions(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace kx410::sim
