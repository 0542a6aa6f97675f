/*
 * Draws the fixed picture, the function-key bar and the message window into the framebuffer,
 * placing text by cells of 8 by 8 pixels counted from 1 and lines and boxes by pixels counted from
 * 0. DrawScreenFrame clears everything and draws the bar through DrawMenuBar. Bar and messages
 * both suspend the clock tick while they draw, but only the bar switches it on again. ShowMessage
 * records how far its texts reach so that a later clearing can remove them whole.
 */
#include "screen/screen.h"

#include <algorithm>
#include <array>

#include "common/calendar.h"
#include "common/message_line.h"
#include "common/numbers.h"
#include "platform/framebuffer.h"
#include "runtime/runtime.h"

namespace kx410 {

namespace {

// Function-key captions and labels on row 59.
constexpr std::array<int, 8> kCaptionColumns = {2, 12, 21, 31, 41, 51, 61, 71};

}  // namespace

Screen::Screen(Runtime& runtime, Framebuffer& frame, ColourTable& colours)
    : runtime_(runtime), frame_(frame), colours_(colours) {}

// The table is read at each call, so a changed entry shows with the next drawing; `entry` is not
// range-checked and must be 0 to 11.
int Screen::Colour(int entry) const { return colours_[entry]; }

void Screen::PrintAt(int row, int column, const std::string& text, int colour) {
  frame_.SetTextColour(colour);
  frame_.SetCursor(row, column);
  frame_.Print(text);
}

void Screen::DrawScreenFrame() {
  Framebuffer& f = frame_;
  f.Clear();
  // The clear has wiped any overlong message too; stale limits would make the next empty message
  // blank cells beside the window.
  spillLeft_ = kWindowLeftColumn;
  spillRight_ = kWindowRightColumn;

  // Title line, placed so that it ends at column 79; the serial number goes
  // into the eight blanks from column 73 later.
  const std::string title = std::string("Tolvane - Control Program KX-410 ") + kProgramVersion +
                            " - Logger S/N:" + std::string(8, ' ');
  PrintAt(2, 80 - static_cast<int>(title.size()), title, Colour(3));
  PrintAt(24, 10, std::string(17, ' '), Colour(8));

  const int c0 = Colour(0);
  f.Box(0, 0, 639, 22, c0);
  f.Box(2, 2, 637, 20, c0);
  f.Box(0, 0, 639, 479, c0);
  f.Box(2, 453, 637, 477, c0);
  for (int column = 0; column < 2; ++column)
    for (int top : {195, 259, 323, 387}) f.Box(column * 320, top, column * 320 + 319, top + 64, c0);

  f.Box(138, 98, 502, 152, Colour(10));
  f.Box(140, 100, 500, 150, Colour(10));

  for (int cx : {50, 590}) {
    // Fill and inner outline share the same corners, so the outline has to come after the fill or
    // it would be painted over.
    f.FillBox(cx - 13, 49, cx + 13, 151, c0);
    f.Box(cx - 15, 47, cx + 15, 153, Colour(10));
    f.Box(cx - 13, 49, cx + 13, 151, Colour(4));
  }
  f.FillBox(119, 50, 521, 65, c0);
  f.Box(117, 48, 523, 67, Colour(10));
  f.Box(119, 50, 521, 65, Colour(4));
  f.Box(226, 76, 414, 91, Colour(10));

  // Ten ticks, one for each scale number, 40 pixels per 10 dB: 30 stands at x = 140, 70 at 300 and
  // 120 at 500.
  for (int x = 140; x <= 500; x += 40) {
    f.Line(x, 50, x, 45, Colour(10));
    f.Line(x, 65, x, 70, Colour(10));
  }
  for (int cx : {50, 590})
    for (int y = 50; y <= 150; y += 25) {
      f.Line(cx - 15, y, cx - 18, y, Colour(10));
      f.Line(cx + 15, y, cx + 18, y, Colour(10));
    }

  PrintAt(5, 4, "Battery", c0);
  PrintAt(5, 72, "Memory", c0);
  const std::array<const char*, 10> scale = {"30", "40", "50", "60", "70", "80", "90", "100", "110", "120"};
  const std::array<int, 10> scaleColumns = {18, 23, 28, 33, 38, 43, 48, 52, 57, 62};
  for (size_t i = 0; i < scale.size(); ++i) PrintAt(5, scaleColumns[i], scale[i], c0);
  PrintAt(13, 12, "%", c0);
  PrintAt(13, 70, "%", c0);

  for (int k = 0; k < 8; ++k) {
    std::string key = "F";
    key += std::to_string(k + 1);
    key += '-';
    PrintAt(59, kCaptionColumns[k], key, c0);
  }
  DrawMenuBar();

  PrintAt(11, 32, "SPL =       dB ( )", c0);
  PrintAt(24, 2, "Status:", c0);
  PrintAt(24, 27, "Temp:", c0);
  PrintAt(24, 41, "Time:", c0);
  PrintAt(24, 58, "Date:", c0);
}

void Screen::DrawMenuBar() {
  runtime_.tick.Suspend();
  colours_[6] = 14;
  colours_[7] = 14;
  MenuState state = menuSource_ ? menuSource_() : MenuState{};
  state.page = menuPage_;
  if (const std::optional<MenuLabels> labels = MenuBarLabels(state)) {
    const int page = state.page;
    const int colour = page == 0 ? colours_[6] : page == 1 ? colours_[7] : 14;
    // A label starts right after its three-character caption: F8's caption is at column 71, its
    // six-character label at 74 to 79.
    for (int k = 0; k < 8; ++k) PrintAt(59, kCaptionColumns[k] + 3, (*labels)[k], colour);
  }
  // This switches delivery on even if it was off before the bar was drawn, and runs a tick that
  // fell due meanwhile.
  runtime_.ResumeTick();
}

void Screen::ShowBanner() {
  for (const MessageLine& line : BannerLines()) ShowMessage(line.text, line.slot);
}

void Screen::ShowMessage(const std::string& text, int slot) {
  runtime_.tick.Suspend();
  frame_.SetTextColour(Colour(3));
  if (text.empty()) {
    // Text rows 14 to 18 are pixel rows 104 to 143. Cells a long text
    // covered beside the window (columns 18 and 63 hold both outlines) are
    // blanked whole, then the outlines drawn again.
    if (spillLeft_ < kWindowLeftColumn) frame_.FillBox(8 * (spillLeft_ - 1), 104, 143, 143, 0);
    // Column 63 begins at pixel 496; with a text that reached column 70, the blanking ends at
    // pixel 559.
    if (spillRight_ > kWindowRightColumn) frame_.FillBox(496, 104, 8 * spillRight_ - 1, 143, 0);
    if (spillLeft_ < kWindowLeftColumn || spillRight_ > kWindowRightColumn)
      frame_.Box(138, 98, 502, 152, Colour(10));
    spillLeft_ = kWindowLeftColumn;
    spillRight_ = kWindowRightColumn;
    frame_.Box(140, 100, 500, 150, Colour(10));
    frame_.FillBox(141, 101, 499, 149, 0);
  } else {
    frame_.Box(140, 100, 500, 150, Colour(10));
    if (const auto place = PlaceOfMessage(slot, static_cast<int>(text.size()))) {
      frame_.SetCursor(place->row, place->blankColumn);
      // The blanks wipe the slot's earlier text and must go before the new one, which is printed
      // over them.
      frame_.Print(std::string(static_cast<size_t>(place->blanks), ' '));
      frame_.SetCursor(place->row, place->column);
      frame_.Print(text);
      const int column = place->column;
      const int end = column + static_cast<int>(text.size()) - 1;
      // The limits only widen until the window is cleared, so they cover all lines shown: 50
      // characters from column 16 end at 65 and set 16 and 65. Clamping to 1 and 80 keeps the
      // later blanking on the screen.
      if (column < spillLeft_) spillLeft_ = std::max(column, 1);
      if (end > spillRight_) spillRight_ = std::min(end, 80);
    }
  }
  frame_.SetTextColour(Colour(0));
}

}  // namespace kx410
