#pragma once
// How a run of kx410-batch ends: its exit status and the message on the
// error stream, in the console's words where it has them. Pure: a failure
// code in, a status and a text out.

#include <string>

namespace kx410::batch {

enum ExitStatus : int {
  kExitDone = 0,
  kExitFailed = 1,  // anything else
  kExitUsage = 2,
  kExitNoAnswer = 3,  // the logger did not answer, or has gone to sleep
  kExitLine = 4,      // the serial port or the modem failed
  kExitFile = 5,      // a file could not be written or read
};

struct Outcome {
  int status = kExitDone;
  std::string message;  // empty when done
};

// A failure code of the console (a platform failure or one it raises
// itself, 77 and 78). `loggingTimerMode` is the logger's, as last read: a
// device time-out while the logging timer is armed means the logger has
// switched itself off under its timer, as the console tells the operator.
Outcome FailureOutcome(int code, int loggingTimerMode);

// A file that could not be opened, read or written (PlatformError::OfFile):
// always kExitFile, whatever its code, so that a script that retries a
// port problem never retries a disk problem; the message gives the
// console's words for the code, then the path and the system's reason.
Outcome FileFailureOutcome(int code, const std::string& path, const std::string& reason);

// The modem did not connect (NO CARRIER, no answer, or the dialling gave up).
Outcome RemoteLinkFailed();

// The modem lost the telephone line in the middle of the run (NO CARRIER).
Outcome LineLost();

// The run was ended by SIGINT, SIGTERM or SIGHUP.
Outcome Stopped(int signalNumber);

}  // namespace kx410::batch
