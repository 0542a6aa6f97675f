#include "screen/screen.h"

#include <algorithm>
#include <array>

#include "common/numbers.h"
#include "shell/console.h"

namespace kx410 {

namespace {

// Function-key captions and labels on row 59.
constexpr std::array<int, 8> kCaptionColumns = {2, 12, 21, 31, 41, 51, 61, 71};
constexpr const char* kBlank = "      ";

using Labels = std::array<std::string, 8>;

}  // namespace

Screen::Screen(Console& console) : console_(console), frame_(console.display) {}

int Screen::Colour(int entry) const { return console_.settings.colourTable[entry]; }

void Screen::PrintAt(int row, int column, const std::string& text, int colour) {
  frame_.SetTextColour(colour);
  frame_.SetCursor(row, column);
  frame_.Print(text);
}

void Screen::DrawScreenFrame() {
  Framebuffer& f = frame_;
  f.Clear();
  spillLeft_ = kWindowLeftColumn;
  spillRight_ = kWindowRightColumn;
  console_.link.levelBarWidth = 0;

  // Title line, placed so that it ends at column 79; the serial number goes
  // into the eight blanks from column 73 later.
  const std::string title = "Tolvane - Control Program KX-410 " + console_.shell.programVersion +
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
    f.FillBox(cx - 13, 49, cx + 13, 151, c0);
    f.Box(cx - 15, 47, cx + 15, 153, Colour(10));
    f.Box(cx - 13, 49, cx + 13, 151, Colour(4));
  }
  f.FillBox(119, 50, 521, 65, c0);
  f.Box(117, 48, 523, 67, Colour(10));
  f.Box(119, 50, 521, 65, Colour(4));
  f.Box(226, 76, 414, 91, Colour(10));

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
  console_.tick.Suspend();
  auto& table = console_.settings.colourTable;
  table[6] = 14;
  table[7] = 14;

  const auto& options = console_.link.options;
  const bool linked = console_.shell.linkState == 1;
  const int page = console_.shell.menuPage;
  const int state = console_.link.status.loggingState;
  const bool code = console_.ServiceCodeMatches();
  const bool tape = options.optTapeAux() != 0;
  auto when = [](bool condition, const char* label) { return condition ? label : kBlank; };

  Labels labels;
  bool listed = true;
  if (state == 0 && !linked && page == 0)
    labels = {"Link  ", kBlank, kBlank, kBlank, "Plot  ", kBlank, "Reset ", "More.."};
  else if (state == 0 && !linked && page == 1)
    labels = {"     ", kBlank, "Colors", "Path  ", kBlank, kBlank, "Comms ", "More.."};
  else if (state == 0 && linked && page == 0)
    labels = {"UnLink", "Start ", "Update", when(tape, "Tape  "), "F-Wt  ",
              when(code, "Maint."), "Reset ", "More.."};
  else if (state == 0 && linked && page == 1)
    labels = {"Save  ", "Clear ", "Colors", "Path  ", "Time  ", "SysCal", "Baud  ", "More.."};
  else if (state == 0 && linked && page == 2)
    labels = {"T-On  ", "T-Off ", "A-On  ", "A-Off ", "Setup ", when(code, "T-Data"),
              when(options.optTapeAux() == 2, "T-Gain"), "More.."};
  else if (state == 0 && linked && page == 3)
    labels = {"CalOn ", "CalOff", "Decay ", "Peak  ", "Manual", kBlank, kBlank, "More.."};
  else if (state == kLoggingStateLogging && !linked && page == 0)
    labels = {"Link  ", kBlank, kBlank, kBlank, kBlank, kBlank, kBlank, "More.."};
  else if (state == kLoggingStateLogging && !linked && page == 1)
    labels = {kBlank, kBlank, "Colors", "Path  ", kBlank, kBlank, kBlank, "More.."};
  else if (state == kLoggingStateLogging && linked && page == 0)
    labels = {"UnLink", "Stop  ", "Update", when(options.optAnalogStats() == 1, " ASI  "),
              when(tape, "TTimer"), when(tape, "ATimer"), when(tape, "LTimer"), "More.."};
  else if (state == kLoggingStateLogging && linked && page == 1)
    labels = {"Save  ", kBlank, "Colors", "Path  ", kBlank, kBlank, kBlank, "More.."};
  else
    listed = false;

  if (listed) {
    const int colour = page == 0 ? table[6] : page == 1 ? table[7] : 14;
    for (int k = 0; k < 8; ++k) PrintAt(59, kCaptionColumns[k] + 3, labels[k], colour);
  }
  if (console_.tick.SwitchOn()) console_.ClockTick();
}

void Screen::ShowBanner() {
  ShowMessage("", 0);
  ShowMessage("TVN Environmental Loggers", 1);
  ShowMessage("Quiet Facts .. Clear Choices ......", 3);
}

void Screen::ShowMessage(const std::string& text, int slot) {
  console_.tick.Suspend();
  frame_.SetTextColour(Colour(3));
  if (text.empty()) {
    // Text rows 14 to 18 are pixel rows 104 to 143. Cells a long text
    // covered beside the window (columns 18 and 63 hold both outlines) are
    // blanked whole, then the outlines drawn again.
    if (spillLeft_ < kWindowLeftColumn) frame_.FillBox(8 * (spillLeft_ - 1), 104, 143, 143, 0);
    if (spillRight_ > kWindowRightColumn) frame_.FillBox(496, 104, 8 * spillRight_ - 1, 143, 0);
    if (spillLeft_ < kWindowLeftColumn || spillRight_ > kWindowRightColumn)
      frame_.Box(138, 98, 502, 152, Colour(10));
    spillLeft_ = kWindowLeftColumn;
    spillRight_ = kWindowRightColumn;
    frame_.Box(140, 100, 500, 150, Colour(10));
    frame_.FillBox(141, 101, 499, 149, 0);
  } else {
    frame_.Box(140, 100, 500, 150, Colour(10));
    // Slot groups: first slot, column and width of the blanked field; the
    // centred group places its text by length.
    struct Group {
      int first, blankColumn, blanks;
    };
    static constexpr Group kGroups[] = {{0, 19, 43}, {10, 19, 43}, {20, 19, 10},
                                        {30, 30, 9}, {40, 41, 10}, {50, 52, 10}};
    int row = 0, blankColumn = 0, blanks = 0, column = 0;
    for (const Group& g : kGroups) {
      if (slot < g.first || slot > g.first + 4) continue;
      row = 14 + slot - g.first;
      blankColumn = column = g.blankColumn;
      blanks = g.blanks;
      if (g.first == 0)
        column = static_cast<int>(RoundHalfEven(41 - static_cast<int>(text.size()) / 2.0));
    }
    if (row != 0) {
      frame_.SetCursor(row, blankColumn);
      frame_.Print(std::string(static_cast<size_t>(blanks), ' '));
      frame_.SetCursor(row, column);
      frame_.Print(text);
      const int end = column + static_cast<int>(text.size()) - 1;
      if (column < spillLeft_) spillLeft_ = std::max(column, 1);
      if (end > spillRight_) spillRight_ = std::min(end, 80);
    }
  }
  frame_.SetTextColour(Colour(0));
}

void Screen::EditField(std::string& text, int maxLength) {
  size_t echoed = 0;
  for (;;) {
    console_.link.RefreshLiveLevel();
    const int k = KeyCode(console_.ReadKey());
    if (k == 27) {
      console_.shell.cancelFlag = 1;
      ShowMessage("", 0);
      ShowMessage("*** Operation Cancelled ***", 2);
      return;
    }
    const bool accepted = k == 8 || k == 13 || (k >= 32 && k <= 126);
    if (!accepted) {
      console_.Idle();
      continue;
    }
    if (k == 13) return;
    if (k == 8) {
      if (!text.empty()) text.pop_back();
    } else {
      text += static_cast<char>(k);
    }
    if (text.size() != echoed) {
      ShowMessage(" " + text + " ", 3);
      echoed = text.size();
    }
    if (static_cast<int>(text.size()) >= maxLength) return;
  }
}

}  // namespace kx410
