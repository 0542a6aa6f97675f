/*
 * Reads the operator's keys by polling through Runtime, sleeping in its idle step when no usable
 * key has come, and echoes typed text through Screen's message window.
 */
#include "screen/prompter.h"

#include <cctype>
#include <utility>

#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/screen.h"

namespace kx410 {

FieldEntry Prompter::EditField(int maxLength, std::string text) {
  size_t echoed = 0;
  for (;;) {
    RefreshLevel();
    const int k = KeyCode(runtime_.ReadKey());
    if (k == kKeyEsc) {
      screen_.ShowMessage("", 0);
      screen_.ShowMessage("*** Operation Cancelled ***", 2);
      return {std::move(text), true};
    }
    const bool accepted = k == kKeyBackSpace || k == kKeyEnter || (k >= 32 && k <= 126);
    if (!accepted) {
      runtime_.Idle();
      continue;
    }
    if (k == kKeyEnter) return {std::move(text), false};
    if (k == kKeyBackSpace) {
      if (!text.empty()) text.pop_back();
    } else {
      text += static_cast<char>(k);
    }
    if (text.size() != echoed) {
      // The added blanks keep the argument from being empty: erasing the last character passes two
      // blanks, where an empty text would make ShowMessage clear the whole window.
      screen_.ShowMessage(" " + text + " ", 3);
      echoed = text.size();
    }
    if (static_cast<int>(text.size()) >= maxLength) return {std::move(text), false};
  }
}

int Prompter::WaitForKey(std::initializer_list<int> codes, bool refreshLevel, bool upperCase) {
  for (;;) {
    if (refreshLevel) RefreshLevel();
    int code = KeyCode(runtime_.ReadKey());
    if (code == 0) {
      runtime_.Idle();
      continue;
    }
    if (upperCase) code = std::toupper(code);
    // A key not in the list leads straight to the next read without an idle step, so keys already
    // waiting are used up at once.
    for (int wanted : codes)
      if (code == wanted) return code;
  }
}

void Prompter::WaitAnyKey() {
  while (KeyCode(runtime_.ReadKey()) == 0) runtime_.Idle();
}

std::string Prompter::NextKey() {
  for (;;) {
    std::string key = runtime_.ReadKey();
    if (!key.empty()) return key;
    runtime_.Idle();
  }
}

}  // namespace kx410
