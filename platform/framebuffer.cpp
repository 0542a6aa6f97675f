/*
 * Draws text and shapes into a buffer of one byte per pixel and keeps, beside it, the character
 * and colour last printed in each text cell. Drawing marks the text rows it touches with the
 * generation to come; printing, lines and fills then raise the counter, so a reader can compare
 * the marks with the generation it last showed. Text positions count from 1, pixels from 0.
 */
#include "platform/framebuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace kx410 {

const std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The font is held by reference, so it must outlive this object.
Framebuffer::Framebuffer(const Font& font)
    : font_(font),
      pixels_(static_cast<size_t>(kScreenWidth) * kScreenHeight, 0),
      cells_(static_cast<size_t>(kTextRows) * kTextColumns) {}

void Framebuffer::Clear() {
  Touch(0, kScreenHeight - 1);
  std::fill(pixels_.begin(), pixels_.end(), 0);
  std::fill(cells_.begin(), cells_.end(), TextCell{});
  row_ = 1;
  column_ = 1;
  ++generation_;
}

void Framebuffer::Print(std::string_view text) {
  for (char c : text) {
    // The cursor moves on even where nothing is drawn: text begun at column -1 shows from its
    // third character.
    if (row_ >= 1 && row_ <= kTextRows && column_ >= 1 && column_ <= kTextColumns)
      PutGlyph(row_, column_, static_cast<uint8_t>(c));
    ++column_;
  }
  ++generation_;
}

void Framebuffer::PutGlyph(int row, int column, uint8_t ch) {
  const auto& glyph = font_.Glyph(ch);
  const int x0 = (column - 1) * 8, y0 = (row - 1) * 8;
  Touch(y0, y0);
  // A clear bit paints colour 0, so a glyph replaces whatever its cell showed before.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      pixels_[static_cast<size_t>(y0 + y) * kScreenWidth + x0 + x] = (glyph[y] & (0x80 >> x)) ? textColour_ : 0;
  cells_[static_cast<size_t>(row - 1) * kTextColumns + column - 1] = {ch, textColour_};
}

void Framebuffer::SetPixel(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) return;
  Touch(y, y);
  pixels_[static_cast<size_t>(y) * kScreenWidth + x] = static_cast<uint8_t>(colour & 15);
}

void Framebuffer::Line(int x1, int y1, int x2, int y2, int colour) {
  // Bresenham; every pixel from one end to the other, both ends included.
  const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    SetPixel(x1, y1, colour);
    if (x1 == x2 && y1 == y2) break;
    // Both tests use this one value, so a step can go diagonally. From (0,0) to (4,2) the pixels
    // are (0,0), (1,1), (2,1), (3,2) and (4,2).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
  ++generation_;
}

void Framebuffer::Box(int x1, int y1, int x2, int y2, int colour) {
  Line(x1, y1, x2, y1, colour);
  Line(x1, y2, x2, y2, colour);
  Line(x1, y1, x1, y2, colour);
  Line(x2, y1, x2, y2, colour);
}

void Framebuffer::FillBox(int x1, int y1, int x2, int y2, int colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  y2 = std::min(y2, kScreenHeight - 1);
  // A box wholly beside the screen has x1 above x2 after clipping; no row is marked then, and
  // fill_n takes a count below 1 as nothing to do.
  if (x1 <= x2 && y1 <= y2) Touch(y1, y2);
  for (int y = y1; y <= y2; ++y)
    std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * kScreenWidth + x1, x2 - x1 + 1,
                static_cast<uint8_t>(colour & 15));
  // Cells wholly under the box lose their text.
  const int c1 = (x1 + 7) / 8 + 1, c2 = (x2 + 1) / 8;
  // The near edges round up and the far ones down: x from 4 to 23 gives columns 2 to 3, and column
  // 1, covered only in part, keeps its text.
  const int r1 = (y1 + 7) / 8 + 1, r2 = (y2 + 1) / 8;
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) cells_[static_cast<size_t>(r - 1) * kTextColumns + c - 1] = {};
  ++generation_;
}

const TextCell& Framebuffer::Cell(int row, int column) const {
  // Static, so the reference returned for a place outside the grid stays valid.
  static const TextCell kNone{};
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns) return kNone;
  return cells_[static_cast<size_t>(row - 1) * kTextColumns + column - 1];
}

std::string Framebuffer::TextAt(int row, int column, int count) const {
  std::string s;
  for (int c = column; c < column + count; ++c) {
    const uint8_t ch = Cell(row, c).character;
    s += ch ? static_cast<char>(ch) : ' ';
  }
  return s;
}

}  // namespace kx410
