// kx410-fleet: many loggers from one fleet file, for a timer: fetches what
// is new, keeps the clocks right, and says which logger needs a visit.

#include <iostream>

#include "fleet/program.h"
#include "fleet/real_system.h"
#include "platform/posix/end_signals.h"

int main(int argc, char** argv) {
  // Blocked here, before any logger's thread starts, so that every thread
  // inherits the mask and the end signals are read, never delivered.
  kx410::EndSignals endSignals;
  kx410::fleet::FleetEnvironment env(std::cout, std::cerr);
  kx410::fleet::UseRealSystem(env, endSignals);
  return kx410::fleet::RunFleet(std::vector<std::string>(argv + 1, argv + argc), env);
}
