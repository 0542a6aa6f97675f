#pragma once
// Program-wide state of the shell: the life cycle's variables, set up by
// start-up and owned by the shell.

#include <array>
#include <cstdint>
#include <string>

namespace kx410 {

struct LoggerClock {
  int16_t second = 0;
  int16_t minute = 0;
  int16_t hour = 0;
  int16_t weekday = 0;  // 1 = Monday .. 7 = Sunday, 0 = none
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;  // four digits
};

struct ShellState {
  std::string programVersion = "v1.5    ";  // fixed 8 characters
  std::array<int16_t, 13> daysInMonth{};
  std::array<std::string, 8> weekdayName{};  // fixed 10 characters each
  int16_t linkState = 0;                     // 1 while a logger has answered
  int16_t menuPage = 0;                      // 0..3
  int16_t liveLevel = 0;                     // tenths of a decibel
  LoggerClock loggerClock;
  int16_t cancelFlag = 0;  // 1 after ESC in a prompt; cleared after every action
};

}  // namespace kx410
