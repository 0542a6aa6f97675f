#include "screen/prompter.h"

#include <cctype>

#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/screen.h"

namespace kx410 {

void Prompter::EditField(std::string& text, int maxLength) {
  size_t echoed = 0;
  for (;;) {
    RefreshLevel();
    const int k = KeyCode(runtime_.ReadKey());
    if (k == kKeyEsc) {
      cancelFlag = 1;
      screen_.ShowMessage("", 0);
      screen_.ShowMessage("*** Operation Cancelled ***", 2);
      return;
    }
    const bool accepted = k == kKeyBackSpace || k == kKeyEnter || (k >= 32 && k <= 126);
    if (!accepted) {
      runtime_.Idle();
      continue;
    }
    if (k == kKeyEnter) return;
    if (k == kKeyBackSpace) {
      if (!text.empty()) text.pop_back();
    } else {
      text += static_cast<char>(k);
    }
    if (text.size() != echoed) {
      screen_.ShowMessage(" " + text + " ", 3);
      echoed = text.size();
    }
    if (static_cast<int>(text.size()) >= maxLength) return;
  }
}

bool Prompter::Prompt(std::string& text, int maxLength) {
  const int16_t before = cancelFlag;
  cancelFlag = 0;
  text.clear();
  EditField(text, maxLength);
  const bool escaped = cancelFlag == 1;
  if (before == 1) cancelFlag = 1;
  return escaped;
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
