#pragma once
// One line of the message window: the text and the slot it is shown in.

#include <string>

namespace kx410 {

struct MessageLine {
  int slot = 0;
  std::string text;
  bool operator==(const MessageLine&) const = default;
};

}  // namespace kx410
