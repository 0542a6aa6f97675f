#pragma once
// A saved data file as one tidy table: one header row, then one row per
// statistical interval of every block in the file, in file order. Each row
// has an ISO 8601 local time stamp, every statistic under the name the
// file's own column titles give it, numbers with a "." decimal point, the
// marker a marker line stands for, and the block's header values, so a
// notebook or a spreadsheet opens it as it is. Pure: the file's lines in,
// rows out; the lines it cannot take are listed, never dropped unsaid, and
// a row is in the table with its time or not at all. Texts are UTF-8.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kx410::batch {

struct ExportProblem {
  size_t line = 0;  // 1-based line of the data file
  std::string reason;
};

struct ExportTable {
  std::vector<std::string> rows;  // the header row first, without line ends
  std::vector<ExportProblem> problems;
  int blocks = 0;     // downloads found in the file
  int intervals = 0;  // rows after the header row
};

// The longest line an export reads: the console's data file lines are
// some 150 characters long, their block headers shorter.
inline constexpr size_t kMaxExportLineLength = 4096;

// The lines of a ".csv" data file, without their line ends.
ExportTable ExportDataFile(const std::vector<std::string>& lines);

// The same, one line at a time as the file is read: only the table's rows
// are kept.
class ExportLines {
 public:
  ExportLines();
  ~ExportLines();
  void Add(const std::string& line);
  // A line longer than kMaxExportLineLength, passed over unread.
  void AddTooLong();
  ExportTable Finish();

 private:
  struct Builder;
  std::unique_ptr<Builder> builder_;
};

// "5/3/1995" and "9:05" (or "9:05:03") as "1995-03-05T09:05:00"; empty when
// they are not a calendar date and a time of day.
std::string IsoTimeStamp(const std::string& date, const std::string& time);
// The same from numbers; empty when they are not a date and a time.
std::string IsoTime(int year, int month, int day, int hour, int minute, int second);

// A field of the table: quoted (quotes doubled) when it holds a comma, a
// quote, a line end or a blank at either end.
std::string CsvField(const std::string& text);

}  // namespace kx410::batch
