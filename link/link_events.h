#pragma once
// What the link reports while it works, for whoever presents it: the
// console draws it into its message window, a script's program prints it.
// The link says what happened, never where on a screen it goes.

#include "screen/message_line.h"

namespace kx410 {

class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  // One line of the message window; an empty text clears its slot.
  virtual void Message(const MessageLine& line) = 0;
  // The message window cleared, showing the maker's name and slogan.
  virtual void Banner() = 0;
};

}  // namespace kx410
