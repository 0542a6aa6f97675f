#pragma once
// The prompts of every dialogue: the input field of the message window and
// the waits for a key. While a prompt waits, the live level keeps moving
// through the refresh the owner installs (the link's, in the console).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace kx410 {

class Runtime;
class Screen;

// What an input field was left with: the text as it stood (after an ESC,
// what had been typed before it) and whether ESC ended the field.
struct FieldEntry {
  std::string text;
  bool cancelled = false;

  // The text, or nullopt when the field was left with ESC.
  std::optional<std::string> Answer() const { return cancelled ? std::nullopt : std::optional(text); }
};

// How a dialogue of several prompts was left: through to its end, or with
// an ESC at one of them (some dialogues still finish their work after one).
enum class DialogueResult { Completed, Cancelled };

class Prompter {
 public:
  Prompter(Runtime& runtime, Screen& screen) : runtime_(runtime), screen_(screen) {}

  // Run on every pass of a prompt that shows the live level.
  void SetLevelRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

  // Reads a line with echo in slot 3 while the live level keeps moving,
  // starting from `text` (which is not shown until it changes). Ends on
  // ENTER, on reaching maxLength, or on ESC, which shows
  // "*** Operation Cancelled ***".
  FieldEntry EditField(int maxLength, std::string text = {});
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
