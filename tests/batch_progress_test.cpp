// The progress line of a download, and where it is shown.

#include <gtest/gtest.h>

#include "batch/progress.h"

namespace kx410::batch {
namespace {

TEST(BatchProgress, LineForReceivedOfExpected) {
  const struct {
    int64_t received, expected;
    double seconds;
    const char* line;
  } cases[] = {
      {0, 2047, 0, "records 0 of 2047"},
      {0, 2047, 3, "records 0 of 2047"},  // no rate before the first record
      {100, 2047, 0, "records 100 of 2047"},
      // A full buffer at 19200 baud: about 89 records a second, 23 s.
      {890, 2047, 10, "records 890 of 2047, 89.0/s, 0:13 left"},
      // At 1200 baud about 6 records a second: about 6 minutes.
      {60, 2047, 10, "records 60 of 2047, 6.0/s, 5:31 left"},
      {120, 0, 10, "records 120, 12.0/s"},                // nothing expected: no time left
      {2100, 2047, 20, "records 2100 of 2047, 105.0/s"},  // more than expected
      {1, 40000, 1, "records 1 of 40000, 1.0/s, 11:06:39 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadProgress(c.received, c.expected, c.seconds), c.line);
}

TEST(BatchProgress, OnlyOnATerminalAndNotQuiet) {
  EXPECT_TRUE(ShowsProgress(false, true));
  EXPECT_FALSE(ShowsProgress(true, true));
  EXPECT_FALSE(ShowsProgress(false, false));
  EXPECT_FALSE(ShowsProgress(true, false));
}

}  // namespace
}  // namespace kx410::batch
