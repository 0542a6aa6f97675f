#pragma once
// What status and clock print: the logger's records as the console read
// them, as lines for a person and as one JSON object with stable names and
// units for monitoring scripts. Pure.

#include <optional>
#include <string>
#include <vector>

#include "batch/json.h"
#include "link/records.h"
#include "platform/clock.h"

namespace kx410::batch {

struct LoggerReport {
  std::string serial;
  LoggerClock clock;
  LoggerStatus status;
  LoggerOptions options;
  BufferHeaders headers;
  int baud = 0;
};

// The buffers that hold a finished measurement: 1 up to the one before the
// current buffer (the current one is still being filled while logging).
std::vector<int> FinishedBuffers(const LoggerStatus& status);

// Interval records a buffer holds by its header: the memory it spans over
// the memory units per record of the logger's memory option.
int IntervalCount(const BufferHeader& header, const LoggerOptions& options);

// The logger clock as "2026-12-22T09:00:05"; empty when it holds no date.
std::string LoggerClockText(const LoggerClock& clock);

// Seconds the logger clock is ahead of the PC's (negative: behind);
// nullopt when the logger clock holds no date.
std::optional<long long> ClockDifference(const LoggerClock& logger, const CalendarTime& pc);

std::vector<std::string> StatusLines(const LoggerReport& report);
Json StatusJson(const LoggerReport& report);

}  // namespace kx410::batch
