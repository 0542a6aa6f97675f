// Setting the logger clock: "S" and the clock block, and the host's copy
// of the clock as the operator types it.

#include "link/link.h"
#include "runtime/runtime.h"

namespace kx410 {

void Link::TakeTypedTime(int hour, int minute) {
  loggerClock.second = 0;
  loggerClock.minute = static_cast<int16_t>(minute);
  loggerClock.hour = static_cast<int16_t>(hour);
}

void Link::TakeTypedDate(int weekday, int day, int month, int year) {
  loggerClock.weekday = static_cast<int16_t>(weekday);
  loggerClock.day = static_cast<int16_t>(day);
  loggerClock.month = static_cast<int16_t>(month);
  loggerClock.year = static_cast<int16_t>(year);
}

void Link::SetLoggerClock(const LoggerClock& clock) {
  loggerClock = clock;
  loggerClock.second = 0;
  ShowMessage("", 0);
  ShowMessage("Resetting the Time", 2);
  SendCommand(LoggerCommand::SetClock);
  runtime_.Delay(50, false);
  for (uint8_t b : EncodeClock(loggerClock)) SendByte(b);
}

}  // namespace kx410
