#include "batch/export.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "common/calendar.h"
#include "common/code_page.h"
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

// Takes the file line by line, so that only the rows are kept, never the
// file itself.
class TableBuilder {
 public:
  void Add(const std::string& line) {
    Take(line);
    ++index_;
  }

  void AddTooLong() {
    Problem(index_, "longer than " + std::to_string(kMaxExportLineLength) +
                        " characters, more than any line of a data file");
    // A block header or a titles line that cannot be read leaves no block.
    if (state_ == State::Header || state_ == State::Titles) state_ = State::Outside;
    ++index_;
  }

  ExportTable Build() {
    if (state_ == State::Header) {
      Problem(banner_, "block " + std::to_string(block_.number) + " ends inside its header");
    } else if (state_ == State::Titles) {
      Problem(index_ == 0 ? 0 : index_ - 1,
              "block " + std::to_string(block_.number) + " has no column titles line");
    }
    if (table_.blocks == 0 && table_.problems.empty())
      Problem(index_ == 0 ? 0 : index_ - 1, "no block: the file holds no banner line");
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
    // The file's texts are in the logger's code page; the table is UTF-8.
    table_.rows.push_back(Cp850ToUtf8(head));
    for (const Row& row : cells_) {
      std::vector<std::string> stats(statistics_.size());
      for (const auto& [column, value] : row.values) stats[column] = value;
      std::string text = CsvField(row.time);
      for (const std::string& v : stats) field(text, v);
      field(text, row.marker);
      for (const std::string& v : row.block) field(text, v);
      table_.rows.push_back(Cp850ToUtf8(text));
    }
    table_.intervals = static_cast<int>(cells_.size());
    return table_;
  }

 private:
  // Outside a block; in a block's header lines; before its column titles
  // (empty lines are passed over); in its data lines, up to an empty line.
  enum class State { Outside, Header, Titles, Rows };

  void Take(const std::string& line) {
    if (IsBannerLine(line)) {
      if (state_ == State::Header)
        Problem(banner_, "block " + std::to_string(block_.number) + " ends inside its header");
      else if (state_ == State::Titles)
        Problem(index_, "block " + std::to_string(block_.number) + " has no column titles line");
      StartBlock();
      return;
    }
    switch (state_) {
      case State::Outside:
        if (!Clean(line).empty()) Problem(index_, "not in a block (before the first banner line)");
        return;
      case State::Header:
        headerLines_.push_back(line);
        if (headerLines_.size() < kHeaderLines) return;
        if (const auto header = ReadBlockHeader(headerLines_)) {
          block_.header = *header;
          state_ = State::Titles;
        } else {
          Problem(banner_, "block " + std::to_string(block_.number) + " ends inside its header");
          state_ = State::Outside;
        }
        return;
      case State::Titles: {
        if (line.empty()) return;
        const std::vector<std::string> titles = DataLineFields(line);
        if (titles.size() < 3 || titles[0] != "Date" || titles[1] != "Time") {
          Problem(index_, "block " + std::to_string(block_.number) + " has no column titles line");
          state_ = State::Outside;
          return;
        }
        for (size_t k = 2; k < titles.size(); ++k) block_.columnOf.push_back(Column(titles[k]));
        state_ = State::Rows;
        return;
      }
      case State::Rows:
        if (line.empty()) {
          state_ = State::Outside;
          return;
        }
        if (auto row = ReadRow(line, index_, block_)) cells_.push_back(std::move(*row));
        return;
    }
  }

  void StartBlock() {
    block_ = Block{};
    block_.number = ++table_.blocks;
    banner_ = index_;
    headerLines_.clear();
    state_ = State::Header;
  }

  // Reasons quote the file's text: UTF-8, as the table is.
  void Problem(size_t index, const std::string& reason) {
    table_.problems.push_back({index + 1, Cp850ToUtf8(reason)});
  }

  size_t Column(const std::string& name) {
    const auto it = std::find(statistics_.begin(), statistics_.end(), name);
    if (it != statistics_.end()) return static_cast<size_t>(it - statistics_.begin());
    statistics_.push_back(name);
    return statistics_.size() - 1;
  }

  std::optional<Row> ReadRow(const std::string& line, size_t index, const Block& block) {
    const std::vector<std::string> f = DataLineFields(line);
    const size_t stats = block.columnOf.size();
    if (f.size() < 3) {
      Problem(index, "not a data line");
      return std::nullopt;
    }
    Row row;
    // A row without its time is no use to whoever reads the table: the line
    // is left out, and counted with the others that are.
    row.time = IsoTimeStamp(f[0], f[1]);
    if (row.time.empty()) {
      Problem(index, "\"" + f[0] + " " + f[1] + "\" is no date and time");
      return std::nullopt;
    }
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
  std::vector<Row> cells_;
  State state_ = State::Outside;
  size_t index_ = 0;   // 0-based index of the line being taken
  size_t banner_ = 0;  // that of the current block's banner line
  Block block_;
  std::vector<std::string> headerLines_;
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

ExportTable ExportDataFile(const std::vector<std::string>& lines) {
  ExportLines reader;
  for (const std::string& line : lines) reader.Add(line);
  return reader.Finish();
}

struct ExportLines::Builder : TableBuilder {};

ExportLines::ExportLines() : builder_(std::make_unique<Builder>()) {}
ExportLines::~ExportLines() = default;
void ExportLines::Add(const std::string& line) {
  if (line.size() > kMaxExportLineLength) builder_->AddTooLong();
  else builder_->Add(line);
}
void ExportLines::AddTooLong() { builder_->AddTooLong(); }
ExportTable ExportLines::Finish() { return builder_->Build(); }

}  // namespace kx410::batch
