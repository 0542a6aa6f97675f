/*
 * Works out where a message slot lands in the window and keeps the window's text as full-width
 * rows. Show gets the place from PlaceOfMessage, blanks that field and writes the text over it;
 * Lines reads the rows back. Text stays until a later Show overwrites or clears it.
 */
#include "common/message_line.h"

#include "common/numbers.h"

namespace kx410 {

std::vector<MessageLine> BannerLines() {
  return {{0, ""}, {1, "TVN Environmental Loggers"}, {3, "Quiet Facts .. Clear Choices ......"}};
}

std::optional<MessagePlace> PlaceOfMessage(int slot, int textLength) {
  struct Group {
    int first, blankColumn, blanks;
  };
  static constexpr Group kGroups[] = {{0, 19, 43}, {10, 19, 43}, {20, 19, 10},
                                      {30, 30, 9}, {40, 41, 10}, {50, 52, 10}};
  std::optional<MessagePlace> place;
  for (const Group& g : kGroups) {
    if (slot < g.first || slot > g.first + 4) continue;
    MessagePlace p{kMessageFirstRow + slot - g.first, g.blankColumn, g.blanks, g.blankColumn};
    // Centred by length: the banner's 25-character name gives 41 - 12.5 = 28.5, and the half goes
    // to the even column 28.
    if (g.first == 0) p.column = static_cast<int>(RoundHalfEven(41 - textLength / 2.0));
    place = p;
  }
  return place;
}

std::array<std::string, kMessageRows> MessageWindowText::Blank() {
  std::array<std::string, kMessageRows> rows;
  rows.fill(std::string(kColumns, ' '));
  return rows;
}

void MessageWindowText::Show(const MessageLine& line) {
  if (line.text.empty()) {
    rows_ = Blank();
    return;
  }
  const auto place = PlaceOfMessage(line.slot, static_cast<int>(line.text.size()));
  if (!place) return;
  std::string& row = rows_[static_cast<size_t>(place->row - kMessageFirstRow)];
  // Written as the screen prints: from a column (1..80), cut at the row's end.
  const auto write = [&](int column, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      const int c = column + static_cast<int>(i);
      // A centred text of more than 80 characters starts at column 0 or lower, so both ends need
      // the check.
      if (c >= 1 && c <= kColumns) row[static_cast<size_t>(c - 1)] = text[i];
    }
  };
  write(place->blankColumn, std::string(static_cast<size_t>(place->blanks), ' '));
  write(place->column, line.text);
}

std::vector<std::string> MessageWindowText::Lines() const {
  std::vector<std::string> lines;
  for (const std::string& row : rows_) {
    // Text that ran past column 61 is still in the row but is left out here.
    const std::string text = Trim(row.substr(kMessageLeftColumn - 1, kMessageWidth));
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

}  // namespace kx410
