#pragma once
// The fleet on the real system: files on disk, each logger's own termios
// port and traffic log, the SQLite store, the host's UTC clock and the end
// signals. The program uses it whole; the tests that run the fleet against
// simulated loggers use it with their own clock.

#include "fleet/program.h"
#include "platform/posix/end_signals.h"

namespace kx410::fleet {

// Fills every part of `env` with the real one. `signals` (made before any
// thread starts, and outliving the run) is read between loggers.
void UseRealSystem(FleetEnvironment& env, EndSignals& signals);

}  // namespace kx410::fleet
