#pragma once
#include <string>

namespace kx410 {

// Key texts as the console reads them: "" when no key is waiting, one
// character for ordinary keys (ESC is "\x1b", ENTER "\r", BackSpace "\b"),
// and two characters, a 0 and the key code, for function and cursor keys.
namespace keys {
inline std::string Extended(unsigned char code) { return std::string(1, '\0') + static_cast<char>(code); }
inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";
inline const std::string kBackSpace = "\b";
inline std::string F(int n) {  // F1..F10 are codes 59..68, F11 133, F12 134
  return Extended(static_cast<unsigned char>(n <= 10 ? 58 + n : 122 + n));
}
inline const std::string kUp = Extended(72);
inline const std::string kDown = Extended(80);
inline const std::string kLeft = Extended(75);
inline const std::string kRight = Extended(77);
}  // namespace keys

// The code of a key's first character (0 for no key, and the 0 of a
// function key), and the codes the prompts answer to.
inline int KeyCode(const std::string& key) { return key.empty() ? 0 : static_cast<unsigned char>(key[0]); }
enum KeyCodes : int { kKeyBackSpace = 8, kKeyEnter = 13, kKeyEsc = 27 };

// The second character of a function or cursor key; -1 for any other key.
inline int ExtendedCode(const std::string& key) {
  return key.size() == 2 && key[0] == '\0' ? static_cast<unsigned char>(key[1]) : -1;
}
enum ExtendedKeyCodes : int {
  kKeyF1 = 59, kKeyF2 = 60, kKeyF3 = 61, kKeyF4 = 62, kKeyF5 = 63, kKeyF6 = 64, kKeyF7 = 65,
  kKeyF8 = 66, kKeyF12 = 134, kKeyUp = 72, kKeyDown = 80,
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Never blocks.
  virtual std::string ReadKey() = 0;
};

}  // namespace kx410
