#pragma once
// The fixed screen, the menu bar and the message window: the frame every
// other subsystem draws into. It knows neither the shell nor the link: the
// menu bar shows what a small state record says, and the owner of the
// object graph says where that record comes from.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "screen/menu.h"

namespace kx410 {

class Framebuffer;
class Runtime;

// The colour numbers of the twelve colour-table entries.
using ColourTable = std::array<int16_t, 12>;

class Screen {
 public:
  // `colours` is the operator's colour table; the menu bar sets its
  // entries 6 and 7.
  Screen(Runtime& runtime, Framebuffer& frame, ColourTable& colours);

  Framebuffer& frame() { return frame_; }

  // Where the menu bar's state comes from; the page is the screen's own.
  // Without a source the bar is that of an unlinked console.
  void SetMenuSource(std::function<MenuState()> source) { menuSource_ = std::move(source); }
  // The menu page shown: 0 main, 1 more, 2 tape, 3 service.
  int MenuPage() const { return menuPage_; }
  // Turns to a page and draws its menu bar.
  void ShowMenuPage(int page) {
    menuPage_ = static_cast<int16_t>(page);
    DrawMenuBar();
  }
  // Back to the main page, shown with the next menu bar drawn (at start-up
  // and on unlinking, which redraw the whole screen).
  void ResetMenuPage() { menuPage_ = 0; }

  // Clears the screen and draws the title line, outlines, gauges, level bar,
  // ticks, captions and the menu bar.
  void DrawScreenFrame();
  // The eight function-key labels for the logging state, link and page.
  void DrawMenuBar();
  // Clears the message window and shows the maker's name and slogan.
  void ShowBanner();

  // Writes `text` into a slot of the message window; an empty text clears
  // the window. Leaves the clock tick suspended and the text colour at entry 0.
  void ShowMessage(const std::string& text, int slot);

  // Colour number of a colour-table entry.
  int Colour(int entry) const;
  // Prints `text` at (row, column) in a colour number.
  void PrintAt(int row, int column, const std::string& text, int colour);

 private:
  int16_t menuPage_ = 0;
  Runtime& runtime_;
  Framebuffer& frame_;
  ColourTable& colours_;
  std::function<MenuState()> menuSource_;
  // The leftmost and rightmost columns the window's texts have reached
  // since it was last cleared: a centred text longer than the window runs
  // over its edges, and clearing must take that part away too.
  int spillLeft_ = kWindowLeftColumn;
  int spillRight_ = kWindowRightColumn;
  static constexpr int kWindowLeftColumn = 19, kWindowRightColumn = 62;
};

}  // namespace kx410
