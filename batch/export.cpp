#include "batch/export.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "common/calendar.h"
#include "common/numbers.h"
#include "plot/plot_file.h"
#include "retrieval/records.h"

namespace kx410::batch {

namespace {

// The block header lines between the banner and the column titles.
constexpr size_t kHeaderLines = 12;

// The columns every row ends with, after the statistics and the marker.
const std::array<const char*, 6> kBlockColumns = {"block",     "serial",   "title",
                                                  "weighting", "response", "interval_min"};

// The texts the logger's events stand as in marker lines, Restart aside: its
// line keeps the statistics, with the marker text in the Lmax column.
std::optional<std::string> MarkerLineText(const std::string& field) {
  for (const IntervalMarker m : {IntervalMarker::Start, IntervalMarker::OneShotStart, IntervalMarker::HourlyStart,
                                 IntervalMarker::DailyStart, IntervalMarker::WeeklyStart})
    if (field == MarkerText(m)) return field;
  return std::nullopt;
}

// A texts from the logger: never-filled header texts hold NUL bytes, and
// fixed-width ones trailing blanks.
std::string Clean(const std::string& text) {
  std::string s;
  for (const char c : text)
    if (c != '\0') s += c;
  return Trim(s);
}

// A number field as the data files write it (45.5, 94, .5, -2.5), with a
// zero before a leading point; nullopt for anything else.
std::optional<std::string> Number(const std::string& field) {
  size_t i = 0;
  std::string out;
  if (i < field.size() && field[i] == '-') {
    out += '-';
    ++i;
  }
  bool digits = false, point = false;
  for (size_t k = i; k < field.size(); ++k) {
    const char c = field[k];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
      if (!digits) out += '0';
    } else {
      return std::nullopt;
    }
    out += c;
  }
  if (!digits || out.back() == '.') return std::nullopt;
  return out;
}

// Whole number of a date or time part, or -1.
int Part(const std::string& text) {
  if (text.empty() || text.size() > 4) return -1;
  int v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// One row before the table's columns are all known.
struct Row {
  std::string time;
  std::vector<std::pair<size_t, std::string>> values;  // statistic, number
  std::string marker;
  std::vector<std::string> block;  // the values of kBlockColumns
};

struct Block {
  int number = 0;
  PlotHeader header;
  std::vector<size_t> columnOf;  // table column of each statistic of the block
};

class TableBuilder {
 public:
  ExportTable Build(const std::vector<std::string>& lines) {
    std::vector<Row> cells;
    size_t i = 0;
    while (i < lines.size()) {
      if (IsBannerLine(lines[i])) {
        i = ReadBlock(lines, i, cells);
      } else {
        if (!Clean(lines[i]).empty()) Problem(i, "not in a block (before the first banner line)");
        ++i;
      }
    }
    if (table_.blocks == 0 && table_.problems.empty())
      Problem(lines.empty() ? 0 : lines.size() - 1, "no block: the file holds no banner line");
    // Appended piece by piece: GCC 12 at -O2 takes "," + a temporary for
    // an overlapping copy (-Wrestrict).
    const auto field = [](std::string& text, const std::string& value) {
      text += ',';
      text += CsvField(value);
    };
    std::string head = "time";
    for (const std::string& name : statistics_) field(head, name);
    head += ",marker";
    for (const char* c : kBlockColumns) {
      head += ',';
      head += c;
    }
    table_.rows.push_back(head);
    for (const Row& row : cells) {
      std::vector<std::string> stats(statistics_.size());
      for (const auto& [column, value] : row.values) stats[column] = value;
      std::string text = CsvField(row.time);
      for (const std::string& v : stats) field(text, v);
      field(text, row.marker);
      for (const std::string& v : row.block) field(text, v);
      table_.rows.push_back(text);
    }
    table_.intervals = static_cast<int>(cells.size());
    return table_;
  }

 private:
  void Problem(size_t index, std::string reason) { table_.problems.push_back({index + 1, std::move(reason)}); }

  size_t Column(const std::string& name) {
    const auto it = std::find(statistics_.begin(), statistics_.end(), name);
    if (it != statistics_.end()) return static_cast<size_t>(it - statistics_.begin());
    statistics_.push_back(name);
    return statistics_.size() - 1;
  }

  // Reads the block whose banner stands at `banner`; returns the index of
  // the line after it.
  size_t ReadBlock(const std::vector<std::string>& lines, size_t banner, std::vector<Row>& cells) {
    Block block;
    block.number = ++table_.blocks;
    size_t i = banner + 1;
    std::vector<std::string> headerLines;
    while (i < lines.size() && headerLines.size() < kHeaderLines && !IsBannerLine(lines[i]))
      headerLines.push_back(lines[i++]);
    const auto header = ReadBlockHeader(headerLines);
    if (!header || headerLines.size() < kHeaderLines) {
      Problem(banner, "block " + std::to_string(block.number) + " ends inside its header");
      return i;
    }
    block.header = *header;
    while (i < lines.size() && lines[i].empty()) ++i;
    const std::vector<std::string> titles = i < lines.size() ? DataLineFields(lines[i])
                                                             : std::vector<std::string>{};
    if (titles.size() < 3 || titles[0] != "Date" || titles[1] != "Time") {
      Problem(std::min(i, lines.size() - 1),
              "block " + std::to_string(block.number) + " has no column titles line");
      return i;
    }
    for (size_t k = 2; k < titles.size(); ++k) block.columnOf.push_back(Column(titles[k]));
    for (++i; i < lines.size() && !lines[i].empty() && !IsBannerLine(lines[i]); ++i) {
      if (auto row = ReadRow(lines[i], i, block)) cells.push_back(std::move(*row));
    }
    return i;
  }

  std::optional<Row> ReadRow(const std::string& line, size_t index, const Block& block) {
    const std::vector<std::string> f = DataLineFields(line);
    const size_t stats = block.columnOf.size();
    if (f.size() < 3) {
      Problem(index, "not a data line");
      return std::nullopt;
    }
    Row row;
    row.time = IsoTimeStamp(f[0], f[1]);
    if (row.time.empty())
      Problem(index, "\"" + f[0] + " " + f[1] + "\" is no date and time; the row has no time stamp");
    size_t firstValue = 2;  // field of the first statistic
    size_t firstStat = 0;   // the statistic it belongs to
    if (f.size() == 3) {
      const auto marker = MarkerLineText(f[2]);
      if (!marker) {
        Problem(index, "\"" + f[2] + "\" is no marker");
        return std::nullopt;
      }
      row.marker = *marker;
      firstValue = f.size();
    } else if (f[2] == MarkerText(IntervalMarker::Restart)) {
      // The restart line has its marker text in the Lmax column.
      row.marker = f[2];
      firstValue = 3;
      firstStat = 1;
    }
    if (firstValue < f.size() && f.size() - firstValue + firstStat != stats) {
      Problem(index,
              std::to_string(f.size()) + " fields where the block's lines have " + std::to_string(stats + 2));
      return std::nullopt;
    }
    for (size_t k = firstValue; k < f.size(); ++k) {
      const auto n = Number(f[k]);
      if (!n) {
        Problem(index, "\"" + f[k] + "\" is no number");
        return std::nullopt;
      }
      row.values.emplace_back(block.columnOf[firstStat + k - firstValue], *n);
    }
    const PlotHeader& h = block.header;
    row.block = {std::to_string(block.number), Clean(h.serial),   Clean(h.title),
                 Clean(h.weighting),           Clean(h.response), std::to_string(h.interval)};
    return row;
  }

  ExportTable table_;
  std::vector<std::string> statistics_;
};

}  // namespace

std::string IsoTimeStamp(const std::string& date, const std::string& time) {
  const std::vector<std::string> d = Split(Trim(date), '/');
  const std::vector<std::string> t = Split(Trim(time), ':');
  if (d.size() != 3 || (t.size() != 2 && t.size() != 3) || d[2].size() != 4) return {};
  for (size_t k = 1; k < t.size(); ++k)
    if (t[k].size() != 2) return {};
  return IsoTime(Part(d[2]), Part(d[1]), Part(d[0]), Part(t[0]), Part(t[1]), t.size() == 3 ? Part(t[2]) : 0);
}

std::string IsoTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 0 || year > 9999 || month < 1 || month > 12) return {};
  if (day < 1 || day > DaysInMonth(year, month)) return {};
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

std::string CsvField(const std::string& text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                     (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

ExportTable ExportDataFile(const std::vector<std::string>& lines) { return TableBuilder().Build(lines); }

}  // namespace kx410::batch
