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

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Never blocks.
  virtual std::string ReadKey() = 0;
};

}  // namespace kx410
