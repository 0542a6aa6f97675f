#pragma once
// The progress line kx410-batch keeps on a terminal's error stream while it
// links and downloads. Pure: counts and seconds in, one line of text out;
// the caller decides where it goes and rewrites it in place.

#include <cstdint>
#include <string>

namespace kx410::batch {

// Progress is shown only where a person watches: not with --quiet, and not
// when the error stream goes to a file, a pipe or a mail from cron.
bool ShowsProgress(bool quiet, bool errorStreamIsTerminal);

// "records 120 of 2047, 87.2/s, 0:22 left". Without an expected count, or
// before the first record, the parts that cannot be known are left out; a
// count beyond the expected one shows no time left.
std::string DownloadProgress(int64_t received, int64_t expected, double elapsedSeconds);

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds);

}  // namespace kx410::batch
