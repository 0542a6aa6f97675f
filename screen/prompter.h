#pragma once
// The prompts of every dialogue: the input field of the message window and
// the waits for a key. While a prompt waits, the live level keeps moving
// through the refresh the owner installs (the link's, in the console).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace kx410 {

class Runtime;
class Screen;

class Prompter {
 public:
  Prompter(Runtime& runtime, Screen& screen) : runtime_(runtime), screen_(screen) {}

  // Run on every pass of a prompt that shows the live level.
  void SetLevelRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

  // 1 after ESC in an input field; the dispatcher clears it after every action.
  int16_t cancelFlag = 0;

  // Reads a line with echo in slot 3 while the live level keeps moving.
  // Ends on ENTER, on reaching maxLength, or on ESC (cancelFlag = 1).
  void EditField(std::string& text, int maxLength);
  // EditField starting empty; true when this field was left with ESC.
  // cancelFlag then is 1, and a 1 it held before is kept.
  bool Prompt(std::string& text, int maxLength);
  // Repeats { live level (with `refreshLevel`), one key } until a key with
  // one of the codes comes (compared upper-cased with `upperCase`); other
  // keys are dropped. Returns the code.
  int WaitForKey(std::initializer_list<int> codes, bool refreshLevel, bool upperCase = false);
  // Reads keys until one with a non-zero code arrives (function keys do not
  // count); the live level is not refreshed meanwhile.
  void WaitAnyKey();
  // The next key of any kind, function keys included.
  std::string NextKey();

 private:
  void RefreshLevel() {
    if (refresh_) refresh_();
  }

  Runtime& runtime_;
  Screen& screen_;
  std::function<void()> refresh_;
};

}  // namespace kx410
