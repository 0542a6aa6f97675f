// Setting the logger clock: the operator's time and date, then "S" and the
// clock block.

#include "common/numbers.h"
#include "link/link.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"

namespace kx410 {

void Link::SetLoggerClock() {
  LoggerClock& clock = loggerClock;
  // A number from part of a typed text, as a decimal reader takes it.
  const auto field = [](const std::string& text, size_t from, size_t count) {
    return from < text.size() ? static_cast<int>(RoundHalfEven(ReadNumber(text.substr(from, count)))) : 0;
  };
  ShowMessage("", 0);
  bool send = false;
  for (bool done = false; !done;) {
    ShowMessage("Enter a New Time  (hh:mm)", 1);
    ShowMessage("<ENTER> Retains the Current Time", 2);
    const FieldEntry timeEntry = prompter_.EditField(5);
    if (timeEntry.cancelled) break;
    const std::string& time = timeEntry.text;
    if (!time.empty()) {
      const int h = field(time, 0, 2), m = field(time, 3, 2);
      if (h < 0 || h > 23 || m < 0 || m > 59 || time.size() < 3 || time[2] != ':') {
        ShowMessage("Error - Please Try Again", 0);
        continue;
      }
      clock.second = 0;
      clock.minute = static_cast<int16_t>(m);
      clock.hour = static_cast<int16_t>(h);
      ShowMessage("", 0);
    }
    ShowMessage("Enter a New Date  (k:dd:mm:yyyy)", 1);
    ShowMessage("(k is Day of Week  ie:  Monday = 1)", 2);
    const FieldEntry dateEntry = prompter_.EditField(12);
    if (dateEntry.cancelled) break;
    const std::string& date = dateEntry.text;
    if (!date.empty()) {
      const int k = field(date, 0, 1), dd = field(date, 2, 2), mm = field(date, 5, 2), yyyy = field(date, 8, 4);
      if (k < 0 || k > 7 || dd < 0 || dd > 31 || mm < 0 || mm > 12) {
        ShowMessage("Error - Please Try Again", 0);
        continue;
      }
      clock.weekday = static_cast<int16_t>(k);
      clock.day = static_cast<int16_t>(dd);
      clock.month = static_cast<int16_t>(mm);
      clock.year = static_cast<int16_t>(yyyy);
    }
    done = send = true;
  }
  if (send) SetLoggerClock(clock);
  ShowMessage("", 0);
  ShowMessage("", 0);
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
