#pragma once
// The test seam that stands for a logger which has answered: the records a
// linked logger would have given the console, put in place without the
// exchanges. It serves tests of what the console does with those records
// (the menu bar, the clock display, the failure handler, the panel and
// the gauges) where the exchanges that fetch them are beside the point;
// tests of the exchanges link to the simulator or the fake logger instead.

#include <cstddef>
#include <cstdint>

#include "link/link.h"

namespace kx410::test {

class AnsweredLogger {
 public:
  explicit AnsweredLogger(Link& link) : link_(link) {}

  // A logger has answered (or, with false, none has).
  AnsweredLogger& Linked(bool linked = true) {
    link_.linkState = linked ? 1 : 0;
    return *this;
  }
  AnsweredLogger& Status(const LoggerStatus& status) {
    link_.status = status;
    return *this;
  }
  AnsweredLogger& LoggingState(int state) {
    link_.status.loggingState = static_cast<int16_t>(state);
    return *this;
  }
  AnsweredLogger& LoggingTimerMode(int mode) {
    link_.status.loggingTimerMode = static_cast<int16_t>(mode);
    return *this;
  }
  AnsweredLogger& CurrentBuffer(int buffer, int16_t memoryPointer) {
    link_.status.currentBuffer = static_cast<int16_t>(buffer);
    link_.status.memoryPointer = memoryPointer;
    return *this;
  }
  // One of the option bytes, 0..9.
  AnsweredLogger& Option(size_t byte, int value) {
    link_.options.optionByte.at(byte) = static_cast<int16_t>(value);
    return *this;
  }
  AnsweredLogger& Header(int buffer, const BufferHeader& header) {
    link_.headers.at(static_cast<size_t>(buffer)) = header;
    return *this;
  }
  AnsweredLogger& Clock(const LoggerClock& clock) {
    link_.loggerClock = clock;
    return *this;
  }
  AnsweredLogger& LiveLevel(int16_t tenths) {
    link_.liveLevel = tenths;
    return *this;
  }
  AnsweredLogger& TimerRecord(size_t index, const kx410::TimerRecord& record) {
    link_.loggingTimer.at(index) = record;
    return *this;
  }

 private:
  Link& link_;
};

}  // namespace kx410::test
