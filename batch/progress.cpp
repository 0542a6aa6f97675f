/*
 * Formats elapsed and remaining time, taking the rate as the average over the whole run.
 */
#include "batch/progress.h"

#include <cmath>
#include <cstdio>

namespace kx410::batch {

bool ShowsProgress(bool quiet, bool errorStreamIsTerminal) { return !quiet && errorStreamIsTerminal; }

std::string Duration(double seconds) {
  // Rounding comes before the split into fields, so 59.6 gives 1:00 and not 0:60; a negative value
  // gives 0:00.
  const long total = seconds > 0 ? std::lround(seconds) : 0;
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string DownloadProgress(int64_t received, int64_t expected, double elapsedSeconds) {
  std::string line = "records " + std::to_string(received);
  if (expected > 0) line += " of " + std::to_string(expected);
  // Keeps both divisions below from a zero divisor. With 100 of 400 in 20 s the rate is 5.0/s, and
  // 300 / 5 leaves 1:00.
  if (received <= 0 || elapsedSeconds <= 0) return line;
  const double rate = static_cast<double>(received) / elapsedSeconds;
  char text[32];
  std::snprintf(text, sizeof text, ", %.1f/s", rate);
  line += text;
  if (expected > received) line += ", " + Duration(static_cast<double>(expected - received) / rate) + " left";
  return line;
}

}  // namespace kx410::batch
