/*
 * Picks the exit status and the words a run ends with, from a failure code, a failed file, a lost
 * line or a signal. One switch holds the texts for the codes. The file variant calls it first and
 * then overrides the status, so the status of a case also decides whether a file error keeps that
 * case's wording. Nothing is printed here: the texts carry neither the program's name nor a
 * newline.
 */
#include "batch/outcome.h"

#include <csignal>

#include "common/failure.h"
#include "common/numbers.h"
#include "plot/plot_file.h"

namespace kx410::batch {

namespace {

std::string Code(int code) { return "(Error" + NumberText(code) + ")"; }

}  // namespace

Outcome FailureOutcome(int code, int loggingTimerMode) {
  switch (code) {
    case kLoggerNoAnswer:
      return {kExitNoAnswer,
              "the logger did not answer " + Code(code) + ": Check Baud Rate & press Wake-up Button"};
    case kDeviceTimeout:
      // With timer mode 0 a time-out is a line fault, status 4. In other modes it falls through to
      // the sleeping logger's status 3, still showing the time-out's own code.
      if (loggingTimerMode == 0)
        return {kExitLine, "Communications Failure " + Code(code) +
                               ": Check battery voltage & cable connection. Press Wake-up button."};
      [[fallthrough]];
    case kLoggerAsleep:
      return {kExitNoAnswer,
              "The Logging Timer has Shutdown " + Code(code) + ": Press Wakeup Button to Re-Activate System"};
    case kDeviceUnavailable:
      return {kExitLine, "Device Unavailable " + Code(code) + ": Ensure correct Serial Port number is chosen."};
    case kDeviceIoError: return {kExitLine, "serial device input/output error " + Code(code)};
    case kPathFileAccess:
      return {kExitFile,
              "Path/File Access Error " + Code(code) + ": Check valid Default Path & disk write-protect status."};
    case kPathNotFound: return {kExitFile, "The Default Path cannot be found " + Code(code)};
    case kFileNotFound: return {kExitFile, "file not found " + Code(code)};
    case kInputPastEnd: return {kExitFile, "the data file ends before its block is complete " + Code(code)};
    case kDiskFull: return {kExitFile, "disk full " + Code(code)};
    case kDiskNotReady: return {kExitFile, "Disk Not Ready " + Code(code)};
    default: return {kExitFailed, "Error Number" + NumberText(code) + " Detected"};
  }
}

Outcome FileFailureOutcome(int code, const std::string& path, const std::string& reason) {
  // The 0 only settles which text a time-out gets, and that text is replaced below: kDiskFull
  // keeps its words, kDeviceTimeout does not.
  Outcome o = FailureOutcome(code, 0);
  // Codes a file shares with the serial port, or has only by accident.
  if (o.status != kExitFile) o.message = "input/output error " + Code(code);
  o.status = kExitFile;
  o.message += " [" + path + (reason.empty() ? "" : ": " + reason) + "]";
  return o;
}

Outcome RemoteLinkFailed() { return {kExitLine, "Remote Link Failed: Check Modem(s) and Connections"}; }

Outcome LineLost() {
  return {kExitLine,
          "Remote Link Failed: the telephone line was lost (NO CARRIER): Check Modem(s) and Connections"};
}

Outcome Stopped(int signalNumber) {
  // Other signals get a neutral name; the status is 1, not 128 plus the number.
  const char* name = signalNumber == SIGINT    ? "SIGINT"
                     : signalNumber == SIGTERM ? "SIGTERM"
                     : signalNumber == SIGHUP  ? "SIGHUP"
                                               : "a signal";
  return {kExitFailed, std::string("stopped by ") + name};
}

}  // namespace kx410::batch
