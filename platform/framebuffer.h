#pragma once
// The console's screen: 640 x 480 pixels of 16 colours with an 80 x 60 grid
// of 8 x 8 text cells over it. Every back-end shows this one framebuffer, so
// what tests read from it is what the operator sees.
//
// Text printed also records its character and colour per cell, so tests and
// the terminal back-end can read the screen as text. A filled box that covers
// a whole cell forgets that cell's text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/font.h"

namespace kx410 {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kTextRows = 60;
inline constexpr int kTextColumns = 80;

struct TextCell {
  uint8_t character = 0;  // 0: no text in this cell
  uint8_t colour = 0;
};

// The standard 16-colour PC palette, as 0xRRGGBB.
extern const std::array<uint32_t, 16> kPalette;

class Framebuffer {
 public:
  explicit Framebuffer(const Font& font);

  // Clears pixels and text to colour 0 and puts the cursor at (1, 1).
  void Clear();
  void SetTextColour(int colour) { textColour_ = static_cast<uint8_t>(colour & 15); }
  int TextColour() const { return textColour_; }
  // Rows 1..60, columns 1..80.
  void SetCursor(int row, int column) {
    row_ = row;
    column_ = column;
  }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  // Prints at the cursor in the text colour on colour 0 and moves the cursor
  // on. Cells outside the grid are not drawn.
  void Print(std::string_view text);

  // Graphics; corners inclusive, coordinates clipped to the screen.
  void Line(int x1, int y1, int x2, int y2, int colour);
  void Box(int x1, int y1, int x2, int y2, int colour);
  void FillBox(int x1, int y1, int x2, int y2, int colour);
  void SetPixel(int x, int y, int colour);

  uint8_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * kScreenWidth + x]; }
  const std::vector<uint8_t>& Pixels() const { return pixels_; }
  const TextCell& Cell(int row, int column) const;
  // The characters of a row from `column` on, `count` cells; cells without
  // text read as blanks.
  std::string TextAt(int row, int column, int count) const;
  std::string RowText(int row) const { return TextAt(row, 1, kTextColumns); }

  // Counts every change, so a back-end redraws only when something moved.
  uint64_t Generation() const { return generation_; }
  // The generation in which a text row (1..60) last changed: a back-end that
  // has shown generation G need not look again at a row whose change is not
  // above G. A change not yet counted reads as the next generation.
  uint64_t RowChanged(int row) const { return rowChanged_[static_cast<size_t>(row - 1)]; }

 private:
  void PutGlyph(int row, int column, uint8_t ch);
  // Pixel rows y1..y2 (within the screen) are about to change.
  void Touch(int y1, int y2) {
    for (int r = y1 / 8; r <= y2 / 8; ++r) rowChanged_[static_cast<size_t>(r)] = generation_ + 1;
  }

  const Font& font_;
  std::vector<uint8_t> pixels_;
  std::vector<TextCell> cells_;
  uint8_t textColour_ = 7;
  int row_ = 1;
  int column_ = 1;
  uint64_t generation_ = 0;
  std::array<uint64_t, kTextRows> rowChanged_{};
};

}  // namespace kx410
