#include "plot/plot_file.h"

#include <cmath>
#include <limits>

#include "common/failure.h"
#include "common/numbers.h"
#include "platform/files.h"

namespace kx410 {

namespace {

constexpr std::string_view kBanner = "Tolvane - Environmental Logger Type KX-410 ";

// A file's figure in single precision; one beyond its range (a damaged
// file) is held at the largest single value instead of becoming infinite.
float Single(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::max();
  if (value < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// The reading ran out of lines; caught by ReadPlotBlockLines.
struct PastEnd {};

// Items of a ".csv" file read the way the data files have always been read
// back: a stream of fields separated by commas and line ends, where a number
// that is missing at the end of a line is taken from the next one. Lines are
// taken from the source one at a time as the reading reaches them; only the
// current one is held.
class ItemStream {
 public:
  explicit ItemStream(const PlotLineSource& source) : source_(source) {}

  bool AtEnd() {
    Load();
    return !have_;
  }
  size_t Line() const { return line_; }

  // From now on the block ends before the next banner line.
  void EndAtBanner() { endAtBanner_ = true; }
  // From now on the block ends before the next empty line.
  void EndAtEmptyLine() { endAtEmpty_ = true; }

  // The rest of the current line.
  std::string ReadLine() {
    Need();
    std::string rest = current_.substr(std::min(column_, current_.size()));
    NextLine();
    return rest;
  }

  // A text field: from its opening double quote to the closing one (commas
  // inside are kept), or an unquoted run to the next comma or the line end.
  std::string ReadText() {
    Need();
    const std::string& s = current_;
    SkipBlanks();
    std::string text;
    if (column_ < s.size() && s[column_] == '"') {
      const size_t close = s.find('"', column_ + 1);
      if (close == std::string::npos) {
        text = s.substr(column_ + 1);
        column_ = s.size();
      } else {
        text = s.substr(column_ + 1, close - column_ - 1);
        column_ = close + 1;
      }
      // Whatever stands between the closing quote and the comma is dropped.
      const size_t comma = s.find(',', column_);
      if (comma == std::string::npos) NextLine();
      else column_ = comma + 1;
      return text;
    }
    const size_t comma = s.find(',', column_);
    text = TrimRight(s.substr(column_, comma == std::string::npos ? std::string::npos : comma - column_));
    if (comma == std::string::npos) NextLine();
    else column_ = comma + 1;
    return text;
  }

  // A number: a token ending at a comma, a blank or the line end, valued by
  // its leading numeric part (0 without one). Sets `line` to where the token
  // stood.
  float ReadNumber(size_t& line) {
    for (;;) {
      Need();
      SkipBlanks();
      if (column_ < current_.size()) break;
      NextLine();  // missing at the end of the line: from the next one
    }
    line = line_;
    const std::string& s = current_;
    size_t end = column_;
    while (end < s.size() && s[end] != ',' && s[end] != ' ') ++end;
    const double value = kx410::ReadNumber(std::string_view(s).substr(column_, end - column_));
    column_ = end;
    SkipBlanks();
    if (column_ < s.size() && s[column_] == ',') ++column_;
    else if (column_ >= s.size()) NextLine();
    return Single(value);
  }

  // Leaves `line` if the reading still stands in it.
  void SkipRestOf(size_t line) {
    if (line_ == line) NextLine();
  }

 private:
  void Need() {
    if (AtEnd()) throw PastEnd{};
  }
  // The next line is taken from the source only when the reading gets to
  // it, so nothing after the last line drawn is read.
  void Load() {
    if (loaded_) return;
    loaded_ = true;
    have_ = !ended_ && source_(current_);
    if (have_ && endAtBanner_ && IsBannerLine(current_)) have_ = false;
    if (have_ && endAtEmpty_ && current_.empty()) have_ = false;
    // A block that has ended stays ended, whatever follows in the file.
    ended_ = !have_;
  }
  void NextLine() {
    ++line_;
    column_ = 0;
    loaded_ = false;
  }
  void SkipBlanks() {
    const std::string& s = current_;
    while (column_ < s.size() && s[column_] == ' ') ++column_;
  }

  const PlotLineSource& source_;
  std::string current_;
  bool loaded_ = false;
  bool have_ = false;
  bool ended_ = false;
  bool endAtBanner_ = false;
  bool endAtEmpty_ = false;
  size_t line_ = 0;
  size_t column_ = 0;
};

// Whole numbers of the header; the figures are never used, only kept, so an
// absurd one is held at the limit rather than overflowing.
int32_t WholeNumber(float value) {
  if (!(value > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  if (!(value < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(RoundHalfEven(value));
}

std::string LastCharacters(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

// A line's values into entries 0, 1, 2 ... 12. A line whose first three
// values are all 0 (a marker line: its marker text is three words) is not
// read further; the entries not read keep what they held.
void ReadValues(ItemStream& items, PlotValues& values) {
  for (int i = 0; i < kPlotDataSetCount; ++i) {
    size_t line = 0;
    values[static_cast<size_t>(i)] = items.ReadNumber(line);
    if (i == 2 && values[0] == 0 && values[1] == 0 && values[2] == 0) {
      items.SkipRestOf(line);
      return;
    }
  }
}

void ReadHeader(ItemStream& items, PlotHeader& h) {
  const auto text = [&items] { return HeaderValue(items.ReadLine()); };
  const auto number = [&items] { return Single(ReadNumber(HeaderValue(items.ReadLine()))); };
  // The labels are not checked: the lines are taken in the order the
  // download writes them.
  h.serial = LastCharacters(text(), 8);
  h.title = text();
  h.start = text();
  h.stop = text();
  h.pre = number();
  h.post = number();
  h.weighting = text();
  h.response = text();
  h.rangeSelection = text();
  h.interval = WholeNumber(number());
  text();  // engineering units
  h.intervals = WholeNumber(number());
}

}  // namespace

// The value of a header line: everything after its fourth field, without
// the quotes around it. A header line is taken whole rather than field by
// field, so a title that holds a double quote (written unchanged by the
// download) cannot shift the values of the lines after it.
std::string HeaderValue(const std::string& line) {
  size_t pos = 0;
  for (int field = 0; field < 4 && pos < line.size(); ++field) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos < line.size() && line[pos] == '"') {
      const size_t close = line.find('"', pos + 1);
      pos = close == std::string::npos ? line.size() : close + 1;
    }
    const size_t comma = line.find(',', pos);
    pos = comma == std::string::npos ? line.size() : comma + 1;
  }
  std::string value = line.substr(pos);
  const size_t lead = value.find_first_not_of(' ');
  value.erase(0, lead == std::string::npos ? value.size() : lead);
  if (!value.empty() && value[0] == '"') {
    const bool closed = value.size() >= 2 && value.back() == '"';
    return value.substr(1, value.size() - (closed ? 2 : 1));
  }
  return TrimRight(value);
}

bool IsFirstDataLine(const std::string& line) {
  // The date field of a data line begins with a one- or two-digit day.
  return (line.size() > 2 && line[2] == '/') || (line.size() > 3 && line[3] == '/');
}

namespace {

// The lines of a vector, one at a time.
PlotLineSource LinesOf(const std::vector<std::string>& lines) {
  return [&lines, next = size_t{0}](std::string& line) mutable {
    if (next == lines.size()) return false;
    line = lines[next++];
    return true;
  };
}

}  // namespace

std::optional<PlotHeader> ReadBlockHeader(const std::vector<std::string>& lines) {
  const PlotLineSource source = LinesOf(lines);
  ItemStream items(source);
  PlotHeader header;
  try {
    ReadHeader(items, header);
  } catch (const PastEnd&) {
    return std::nullopt;
  }
  return header;
}

std::vector<std::string> DataLineFields(const std::string& line) {
  const std::vector<std::string> one{line};
  const PlotLineSource source = LinesOf(one);
  ItemStream items(source);
  std::vector<std::string> fields;
  while (!items.AtEnd()) fields.push_back(items.ReadText());
  return fields;
}

bool IsBannerLine(std::string_view line) {
  return line.size() >= 22 && line.substr(1, 21) == kBanner.substr(0, 21);
}

PlotBlockEnd ReadPlotBlockLines(const PlotLineSource& source, const PlotSettings& settings,
                                const std::function<void(const PlotHeader&)>& onHeader,
                                const std::function<void(const PlotLine&)>& onLine) {
  ItemStream items(source);
  try {
    // The block's banner; its line is not used further. The block ends at
    // the next one.
    while (!IsBannerLine(items.ReadLine())) {
    }
    items.EndAtBanner();

    PlotHeader header;
    ReadHeader(items, header);
    onHeader(header);

    // Skip to the data; the first data line itself is not used. The block's
    // data ends at the empty line that starts the next block.
    while (!IsFirstDataLine(items.ReadLine())) {
    }
    items.EndAtEmptyLine();

    // The next line gives only the start points of the first segments.
    PlotValues previous{};
    PlotValues current{};
    items.ReadText();
    items.ReadText();
    ReadValues(items, previous);

    int32_t lineNumber = 0;
    int32_t plotted = 0;
    // The window in 32 bits: a start line near the top of the 16-bit range
    // plus the interval count must not wrap.
    const int32_t first = settings.startLine;
    const int32_t last = first + settings.intervalCount;
    do {
      PlotLine line;
      line.date = items.ReadText();
      line.time = items.ReadText();
      line.shownLineNumber = lineNumber;
      ReadValues(items, current);
      if (current[0] != 0) {
        ++lineNumber;
        if (first <= lineNumber && lineNumber <= last) {
          line.plottedCount = ++plotted;
          for (size_t i = 0; i < previous.size(); ++i) {
            if (settings.dataSetEnabled[i] != 1) continue;
            ClampSegment(settings, previous[i], current[i]);
            line.from[i] = previous[i];
            line.to[i] = current[i];
            previous[i] = current[i];
          }
        }
        // Lines outside the window leave the start points alone: a window
        // that starts later in the block still starts from its first values.
      }
      onLine(line);
    } while (plotted != settings.intervalCount && !items.AtEnd());
  } catch (const PastEnd&) {
    return PlotBlockEnd::PastEnd;
  }
  return PlotBlockEnd::Complete;
}

PlotBlock ParsePlotBlock(const std::vector<std::string>& lines, const PlotSettings& settings) {
  PlotBlock block;
  block.end = ReadPlotBlockLines(
      LinesOf(lines), settings,
      [&](const PlotHeader& h) {
        block.header = h;
        block.headerRead = true;
      },
      [&](const PlotLine& l) { block.lines.push_back(l); });
  return block;
}

void ClampSegment(const PlotSettings& s, float& previous, float& current) {
  if (previous < s.scaleMin) previous = s.scaleMin;
  if (current < s.scaleMin) current = s.scaleMin;
  if (previous > s.scaleMax) previous = s.scaleMax;
  if (current > s.scaleMax) current = s.scaleMax;
}

namespace {

// A graph coordinate as a pixel: half to the even neighbour; held inside a
// range the line drawing can walk.
int Pixel(float value, int fallback) {
  if (!std::isfinite(value)) return fallback;
  if (value < -4096.0f) value = -4096.0f;
  if (value > 4096.0f) value = 4096.0f;
  return static_cast<int>(RoundHalfEven(value));
}

int LevelY(const PlotSettings& s, float level) {
  if (s.scaleRange == 0) return 252;
  // Single precision throughout, as the graph has always been computed.
  const float y = 252.0f - (level - s.scaleMin) * 200.0f / s.scaleRange;
  return Pixel(y, 252);
}

}  // namespace

std::optional<PlotSegment> SegmentFor(const PlotSettings& s, int32_t plottedCount, float previous, float current) {
  if (s.intervalCount < 1) return std::nullopt;
  const float count = static_cast<float>(s.intervalCount);
  const float k = static_cast<float>(plottedCount);
  PlotSegment seg;
  seg.x1 = Pixel((k * 500.0f - 500.0f) / count + 60.0f, 60);
  seg.x2 = Pixel(k / count * 500.0f + 60.0f, 60);
  seg.y1 = LevelY(s, previous);
  seg.y2 = LevelY(s, current);
  return seg;
}

std::optional<double> ScaleEntryValue(int row, std::string_view text) {
  const std::string t = Trim(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digit = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') digit = true;
    else if (t[i] == '.' && !point) point = true;
    else return std::nullopt;
  }
  if (!digit) return std::nullopt;
  const double value = ReadNumber(t);
  switch (row) {
    case kScaleMaxRow:
    case kScaleMinRow:
      if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return std::nullopt;
      return static_cast<float>(value);
    case kIntervalCountRow:
    case kStartLineRow: {
      if (!(value > -40000 && value < 40000)) return std::nullopt;
      const double whole = static_cast<double>(RoundHalfEven(value));
      const double lowest = row == kIntervalCountRow ? 1 : -32768;
      if (!(whole >= lowest && whole <= 32767)) return std::nullopt;
      return whole;
    }
    default: return std::nullopt;
  }
}

std::string PlotFilePath(const std::string& dataPath, const std::string& name) {
  const std::string folder = TrimRight(dataPath);
  if (folder.empty()) throw PlatformError(kPathNotFound, "the data path is empty");
  return folder + "\\" + name + ".csv";
}

}  // namespace kx410
