#pragma once
// One line of the message window: the text and the slot it is shown in;
// where each slot stands in the window, and the window's text as a row of
// lines, for a program that keeps it without drawing it.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kx410 {

struct MessageLine {
  int slot = 0;
  std::string text;
  bool operator==(const MessageLine&) const = default;
};

// The maker's name and slogan the window shows when nothing else is to be
// said: the window cleared, then two lines.
std::vector<MessageLine> BannerLines();

// The window holds text rows 14 to 18, columns 19 to 61.
inline constexpr int kMessageFirstRow = 14;
inline constexpr int kMessageRows = 5;
inline constexpr int kMessageLeftColumn = 19;
inline constexpr int kMessageWidth = 43;

// Where a slot's text goes: its row, the field blanked before it is
// written (from blankColumn, `blanks` wide) and the column it starts at.
struct MessagePlace {
  int row = 0;
  int blankColumn = 0;
  int blanks = 0;
  int column = 0;
};
// Slots 0-4 are centred on rows 14-18; 10-14 start at column 19, 20-24
// too (a narrower field), 30-34 at column 30, 40-44 at 41 and 50-54 at 52.
// nullopt for a slot that is none of these (nothing is written).
std::optional<MessagePlace> PlaceOfMessage(int slot, int textLength);

// The window's text as the console's screen shows it: each line written
// over what its row held, an empty text clearing all of it.
class MessageWindowText {
 public:
  void Show(const MessageLine& line);
  // Its five lines as they stand, blanks trimmed, empty lines left out.
  std::vector<std::string> Lines() const;

 private:
  static constexpr int kColumns = 80;
  std::array<std::string, kMessageRows> rows_ = Blank();
  static std::array<std::string, kMessageRows> Blank();
};

}  // namespace kx410
