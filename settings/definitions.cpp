/*
 * Turns the operator's settings file into a Settings and back, with a line's position alone
 * deciding what it means. Reading first collects the lines and checks their length and count, then
 * picks the items out through Item and, for numbers, Number, so a file that fails a check throws
 * before any Settings is returned. The reader and the writer must keep the same order and text
 * widths, or a saved file would come back with items in the wrong fields.
 */
#include "settings/definitions.h"

#include <vector>

#include "common/failure.h"
#include "common/numbers.h"

namespace kx410 {

namespace {

// A line longer than this cannot come from the console or from a careful
// hand edit; it is taken as a damaged file.
constexpr size_t kLongestLine = 255;
constexpr int kLineCount = 19;

std::string Where(int line) { return std::string(kDefinitionsFileName) + " line " + std::to_string(line); }

// The item of one line: a quoted text without its quotes, or an unquoted run
// up to a comma with blanks at both ends dropped.
std::string Item(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '"') {
    // Without a closing quote the rest of the line is taken. Otherwise the start i + 1 and the
    // length end - i - 1 leave out both quotes: "AB" at the line's start gives 1 and 2. Blanks
    // inside the quotes are kept.
    const size_t end = line.find('"', i + 1);
    return line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  return Trim(line.substr(i, line.find(',', i) - i));
}

int16_t Number(const std::string& line, int lineNo, const char* what) {
  const std::string item = Item(line);
  size_t i = 0;
  if (i < item.size() && (item[i] == '-' || item[i] == '+')) ++i;
  bool digits = i < item.size();
  for (size_t j = i; j < item.size(); ++j) digits = digits && item[j] >= '0' && item[j] <= '9';
  // The limit of seven characters keeps stol from overflowing and still leaves room for a sign and
  // a leading zero: -032768 passes, 00000001 does not. An empty item or a lone sign counts as
  // having no digits.
  if (!digits || item.size() > 7)
    throw DefinitionsError(Where(lineNo) + ": " + what + " must be a whole number, found \"" + VisibleText(item) +
                           "\"");
  const long v = std::stol(item);
  if (v < -32768 || v > 32767)
    throw DefinitionsError(Where(lineNo) + ": " + what + " " + item + " is out of range");
  return static_cast<int16_t>(v);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

Settings ReadDefinitionsFile(TextFiles& files) {
  std::vector<std::string> lines;
  {
    auto in = files.OpenSettings(kDefinitionsFileName);
    // Stops at the last line needed, so whatever follows it in the file is ignored.
    while (static_cast<int>(lines.size()) < kLineCount && !in->AtEnd()) {
      lines.push_back(in->ReadLine());
      if (lines.back().size() > kLongestLine)
        throw DefinitionsError(Where(static_cast<int>(lines.size())) + " is longer than " +
                               std::to_string(kLongestLine) + " characters");
    }
  }
  if (static_cast<int>(lines.size()) < kLineCount)
    throw DefinitionsError(std::string(kDefinitionsFileName) + " ends after line " + std::to_string(lines.size()) +
                           "; it needs " + std::to_string(kLineCount) + " lines (" +
                           Where(static_cast<int>(lines.size()) + 1) + " is missing)");
  Settings s;
  s.dataPath = FitText(Item(lines[0]), 32);
  // Checked but not stored: the line must hold a number, and the writer puts 0 there.
  Number(lines[1], 2, "the reserved item");
  s.serviceCode = FitText(Item(lines[2]), 3);
  for (int i = 0; i < 12; ++i)
    s.colourTable[i] = Number(lines[3 + i], 4 + i, ("colour entry " + std::to_string(i)).c_str());
  s.pcBaudRate = Number(lines[15], 16, "the baud rate");
  s.comPortName = FitText(Item(lines[16]), 4);
  s.commPath = FitText(Item(lines[17]), 5);
  s.dialProtocol = FitText(Item(lines[18]), 5);
  return s;
}

void WriteDefinitionsFile(TextFiles& files, const Settings& s) {
  auto out = files.OpenWrite(kDefinitionsFileName);
  out->WriteLine(Quoted(FitText(s.dataPath, 32)));
  out->WriteLine("0");
  out->WriteLine(Quoted(FitText(s.serviceCode, 3)));
  for (int16_t c : s.colourTable) out->WriteLine(std::to_string(c));
  out->WriteLine(std::to_string(s.pcBaudRate));
  out->WriteLine(Quoted(FitText(s.comPortName, 4)));
  out->WriteLine(Quoted(FitText(s.commPath, 5)));
  out->WriteLine(Quoted(FitText(s.dialProtocol, 5)));
  out->Close();
}

}  // namespace kx410
