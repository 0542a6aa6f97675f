#pragma once
// The console's presenter: draws what the link reports into the screen's
// message window, as the console has always shown it.

#include "link/link_events.h"

namespace kx410 {

class Screen;

class ScreenPresenter : public LinkEvents {
 public:
  explicit ScreenPresenter(Screen& screen) : screen_(screen) {}
  void Message(const MessageLine& line) override;
  void Banner() override;

 private:
  Screen& screen_;
};

}  // namespace kx410
