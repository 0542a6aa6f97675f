// How a run ends: the console's failure codes as exit statuses, with the
// console's words in the message.

#include <gtest/gtest.h>

#include <csignal>

#include "batch/outcome.h"

namespace kx410::batch {
namespace {

TEST(BatchOutcome, FailureCodesAsExitStatuses) {
  const struct {
    int code;
    int timerMode;
    int status;
    const char* words;
  } cases[] = {
      {77, 0, 3, "Check Baud Rate & press Wake-up Button"},
      {78, 0, 3, "The Logging Timer has Shutdown"},
      // A device time-out with the logging timer armed: the logger switched
      // itself off, as the console tells the operator.
      {24, 2, 3, "The Logging Timer has Shutdown"},
      {24, 0, 4, "Communications Failure (Error 24)"},
      {68, 0, 4, "Device Unavailable (Error 68)"},
      {57, 0, 4, "(Error 57)"},
      {75, 0, 5, "Path/File Access Error (Error 75)"},
      {76, 0, 5, "The Default Path cannot be found (Error 76)"},
      {53, 0, 5, "file not found (Error 53)"},
      {62, 0, 5, "(Error 62)"},
      {61, 0, 5, "disk full (Error 61)"},
      {71, 0, 5, "Disk Not Ready (Error 71)"},
      {6, 0, 1, "Error Number 6 Detected"},
      {52, 0, 1, "Error Number 52 Detected"},
  };
  for (const auto& c : cases) {
    const Outcome o = FailureOutcome(c.code, c.timerMode);
    EXPECT_EQ(o.status, c.status) << "code " << c.code;
    EXPECT_NE(o.message.find(c.words), std::string::npos) << "code " << c.code << ": " << o.message;
  }
  EXPECT_EQ(RemoteLinkFailed().status, 4);
  EXPECT_EQ(RemoteLinkFailed().message, "Remote Link Failed: Check Modem(s) and Connections");
  EXPECT_EQ(Stopped(SIGTERM).status, 1);
  EXPECT_EQ(Stopped(SIGINT).message, "stopped by SIGINT");
}

}  // namespace
}  // namespace kx410::batch
