// The waits and prompts the measurement dialogues share.

#include <cctype>

#include "measurement/measurement.h"
#include "shell/console.h"

namespace kx410 {

// Loops until one of the wanted codes arrives; other keys are read and dropped. With upperCase
// set, only capitals in the list can match a letter.
int Measurement::WaitForKey(std::initializer_list<int> codes, bool refreshLevel, bool upperCase) {
  Console& c = console_;
  for (;;) {
    if (refreshLevel) c.link.RefreshLiveLevel();
    int code = Screen::KeyCode(c.ReadKey());
    if (code == 0) {
      c.Idle();
      continue;
    }
    if (upperCase) code = std::toupper(code);
    for (int wanted : codes)
      if (code == wanted) return code;
  }
}

bool Measurement::Prompt(std::string& text, int maxLength) {
  int16_t& flag = console_.shell.cancelFlag;
  const int16_t before = flag;
  // Cleared so that a 1 after the edit can only come from this field.
  flag = 0;
  text.clear();
  console_.screen.EditField(text, maxLength);
  const bool escaped = flag == 1;
  // An earlier cancel stays in force, though the result reports this field alone.
  if (before == 1) flag = 1;
  return escaped;
}

}  // namespace kx410
