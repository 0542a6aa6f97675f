#pragma once
// The fixed screen, the menu bar and the message window: the frame every
// other subsystem draws into, and the dialogue primitives they prompt with.

#include <string>

namespace kx410 {

class Console;
class Framebuffer;

class Screen {
 public:
  explicit Screen(Console& console);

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
  // Reads a line with echo in slot 3 while the live level keeps moving.
  // Ends on ENTER, on reaching maxLength, or on ESC (cancelFlag = 1).
  void EditField(std::string& text, int maxLength);
  // The code of a key's first character; 0 for no key.
  static int KeyCode(const std::string& key) {
    return key.empty() ? 0 : static_cast<unsigned char>(key[0]);
  }

  // Colour number of a colour-table entry.
  int Colour(int entry) const;
  // Prints `text` at (row, column) in a colour number.
  void PrintAt(int row, int column, const std::string& text, int colour);

 private:
  Console& console_;
  Framebuffer& frame_;
  // The leftmost and rightmost columns the window's texts have reached
  // since it was last cleared: a centred text longer than the window runs
  // over its edges, and clearing must take that part away too.
  int spillLeft_ = kWindowLeftColumn;
  int spillRight_ = kWindowRightColumn;
  static constexpr int kWindowLeftColumn = 19, kWindowRightColumn = 62;
};

}  // namespace kx410
