// The operator's side of linking and of the clock setting: the telephone
// number and the time and date prompts, whose answers go to the link.

#include <optional>
#include <string>

#include "common/numbers.h"
#include "link/link.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "shell/console.h"

namespace kx410 {

void Console::ToggleLink() {
  link.ToggleLink([this]() -> std::optional<std::string> {
    screen.ShowMessage("", 0);
    screen.ShowMessage("Enter the Remote Telephone Number", 1);
    return prompter.EditField(25).Answer();
  });
}

void Console::SetLoggerClock() {
  Screen& s = screen;
  // A number from part of a typed text, as a decimal reader takes it.
  const auto field = [](const std::string& text, size_t from, size_t count) {
    return from < text.size() ? static_cast<int>(RoundHalfEven(ReadNumber(text.substr(from, count)))) : 0;
  };
  s.ShowMessage("", 0);
  bool send = false;
  for (bool done = false; !done;) {
    s.ShowMessage("Enter a New Time  (hh:mm)", 1);
    s.ShowMessage("<ENTER> Retains the Current Time", 2);
    const FieldEntry timeEntry = prompter.EditField(5);
    if (timeEntry.cancelled) break;
    const std::string& time = timeEntry.text;
    if (!time.empty()) {
      const int h = field(time, 0, 2), m = field(time, 3, 2);
      if (h < 0 || h > 23 || m < 0 || m > 59 || time.size() < 3 || time[2] != ':') {
        s.ShowMessage("Error - Please Try Again", 0);
        continue;
      }
      // Taken at once: the clock ticks on from it while the date is asked.
      link.TakeTypedTime(h, m);
      s.ShowMessage("", 0);
    }
    s.ShowMessage("Enter a New Date  (k:dd:mm:yyyy)", 1);
    s.ShowMessage("(k is Day of Week  ie:  Monday = 1)", 2);
    const FieldEntry dateEntry = prompter.EditField(12);
    if (dateEntry.cancelled) break;
    const std::string& date = dateEntry.text;
    if (!date.empty()) {
      const int k = field(date, 0, 1), dd = field(date, 2, 2), mm = field(date, 5, 2), yyyy = field(date, 8, 4);
      if (k < 0 || k > 7 || dd < 0 || dd > 31 || mm < 0 || mm > 12) {
        s.ShowMessage("Error - Please Try Again", 0);
        continue;
      }
      link.TakeTypedDate(k, dd, mm, yyyy);
    }
    done = send = true;
  }
  if (send) link.SetLoggerClock(link.Clock());
  s.ShowMessage("", 0);
  s.ShowMessage("", 0);
}

}  // namespace kx410
