// The export of a saved data file as a tidy table: every interval of every
// block a row, statistics under the file's own column titles, markers in a
// column of their own, and every line it cannot take named.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/export.h"
#include "batch_support.h"
#include "retrieval/data_file.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

using batch::ExportDataFile;
using batch::ExportTable;

// Builds the lines of data files with the download's own writer and checks the table that
// ExportDataFile makes of them. Record gives one interval with fixed values apart from its time,
// Lmax and marker; Block puts a header before a list of such records; faulty lines are then added
// by hand. The result carries the rows, the counts of blocks and intervals, and a problem for each
// line left out. The last test runs the export command on fixture files and lets Python's csv
// module read the table.
StatRecord Record(int day, int hour, int minute, float lmax, std::optional<IntervalMarker> marker = {}) {
  StatRecord r;
  r.day = day;
  r.month = 3;
  r.year = 1995;
  r.hour = hour;
  r.minute = minute;
  r.batteryOrPressure = 88;
  r.levels = {lmax, 60.5f, 58, 56, 50, 45, 44, 43.5f, 40, 55};
  r.temperature = -2.5f;
  r.samples = 900;
  r.marker = marker;
  return r;
}

// A block as the download writes it, through the download's own writer.
std::vector<std::string> Block(const std::string& title, bool pressure, const std::vector<StatRecord>& records) {
  // These values are fixed so that the end of each expected row is known: serial, title, A, F and
  // 15.
  DataFileHeader h;
  h.version = "v1.5    ";
  h.serial = "41521799";
  h.buffer.bufferTitle = title;
  h.buffer.bufferStartTime = "9:00:00 ";
  h.buffer.bufferStartDate = "5/3/1995  ";
  h.buffer.bufferInterval = 15;
  h.buffer.bufferWeighting = 'A';
  h.buffer.bufferResponse = 'F';
  h.pressure = pressure;
  std::vector<std::string> lines = CsvHeaderLines(h);
  // The writer may give no line for a record; such a record is left out here without a failure.
  for (const StatRecord& r : records)
    if (auto line = CsvRecordLine(r, RecordDateText(r), RecordTimeText(r), {true, true})) lines.push_back(*line);
  return lines;
}

TEST(BatchExport, RowsOfEveryBlockUnderTheFilesColumnTitles) {
  std::vector<std::string> lines = Block("North gate, \"east\"", false,
                                         {Record(5, 9, 0, 0, IntervalMarker::Start), Record(5, 9, 15, 70.5f),
                                          Record(5, 9, 30, 0, IntervalMarker::Restart), Record(5, 9, 45, 71)});
  // The second block brings its own header lines in the middle of the file. The export has to
  // start anew there, with block number 2 and that block's columns.
  const std::vector<std::string> second = Block("Second", true, {Record(6, 23, 59, 80)});
  lines.insert(lines.end(), second.begin(), second.end());

  const ExportTable t = ExportDataFile(lines);
  // front() is evaluated only when the check fails, and then there is a problem to show.
  EXPECT_TRUE(t.problems.empty()) << t.problems.front().reason;
  EXPECT_EQ(t.blocks, 2);
  EXPECT_EQ(t.intervals, 5);
  // One heading serves both blocks, with Battery and Pressure side by side, and a row leaves empty
  // the column its block lacks. The value 88 therefore stands under Battery in block 1 and under
  // Pressure in block 2.
  const std::vector<std::string> expected = {
      "time,Lmax,L1,L5,L10,L50,L90,L95,L99,Lmin,Leq,Battery,Temp,Samples,Pressure,marker,block,serial,title,"
      "weighting,response,interval_min",
      "1995-03-05T09:00:00,,,,,,,,,,,,,,,Start of Measurement,1,41521799,\"North gate, \"\"east\"\"\",A,F,15",
      "1995-03-05T09:15:00,70.5,60.5,58,56,50,45,44,43.5,40,55,88,-2.5,900,,,1,41521799,\"North gate, \"\"east\"\"\",A,F,15",
      // The restart line keeps its statistics from L1 on.
      "1995-03-05T09:30:00,,60.5,58,56,50,45,44,43.5,40,55,88,-2.5,900,,Restart,1,41521799,\"North gate, \"\"east\"\"\",A,F,15",
      "1995-03-05T09:45:00,71,60.5,58,56,50,45,44,43.5,40,55,88,-2.5,900,,,1,41521799,\"North gate, \"\"east\"\"\",A,F,15",
      // The second block has a pressure column in place of the battery.
      "1995-03-06T23:59:00,80,60.5,58,56,50,45,44,43.5,40,55,,-2.5,900,88,,2,41521799,Second,A,F,15",
  };
  EXPECT_EQ(t.rows, expected);
}

TEST(BatchExport, NumbersGetAZeroBeforeTheirPointAndDumpAllTextsLoseTheirNuls) {
  DataFileHeader h;
  h.version = "v1.5    ";
  h.serial = "41521799";
  // The title, weighting and response of this header must come out as empty fields and its
  // interval as 0. A NUL left in one of them would make the row below differ.
  h.buffer = NeverFilledHeader();
  std::vector<std::string> lines = CsvHeaderLines(h);
  StatRecord r = Record(5, 9, 5, .5f);
  r.temperature = -.5f;
  lines.push_back(*CsvRecordLine(r, RecordDateText(r), RecordTimeText(r), {}));
  // Confirms that the writer really leaves out the zero, since otherwise the export would have
  // nothing to add and the test would prove nothing.
  ASSERT_NE(lines.back().find(",.5,"), std::string::npos) << lines.back();
  const ExportTable t = ExportDataFile(lines);
  ASSERT_EQ(t.rows.size(), 2u);
  // .5 becomes 0.5 and -.5 becomes -0.5. No block has pressure here, so the table has no such
  // column: one empty field, the marker, stands between 900 and block 1.
  EXPECT_EQ(t.rows[1], "1995-03-05T09:05:00,0.5,60.5,58,56,50,45,44,43.5,40,55,88,-0.5,900,,1,41521799,,,,0");
}

TEST(BatchExport, LinesItCannotTakeAreNamedNotDropped) {
  std::vector<std::string> lines = Block("T", false, {Record(5, 9, 0, 70), Record(5, 9, 15, 71)});
  const size_t first = lines.size() - 2;           // 0-based index of the first data line
  lines.push_back("\"5/3/1995\",\"9:30\",72,60");  // cut short
  lines.push_back("\"5/3/1995\",\"9:45\",73,x,58,56,50,45,44,43.5,40,55,88,-2.5,900");
  lines.push_back("\"0/3/1995\",\"10:00\",74,60.5,58,56,50,45,44,43.5,40,55,88,-2.5,900");  // day 0
  lines.push_back("\"5/3/1995\",\"10:15\",\"Coffee break\"");
  const ExportTable t = ExportDataFile(lines);
  ASSERT_EQ(t.problems.size(), 4u);
  // Problems count lines from 1. The first data line has index first, the cut line follows two
  // good ones at first + 2, and so its number is first + 3.
  EXPECT_EQ(t.problems[0].line, first + 3);
  // The 15 are date, time, ten levels, battery, temperature and samples; the cut line has date,
  // time and two levels.
  EXPECT_EQ(t.problems[0].reason, "4 fields where the block's lines have 15");
  EXPECT_EQ(t.problems[1].reason, "\"x\" is no number");
  EXPECT_EQ(t.problems[2].reason, "\"0/3/1995 10:00\" is no date and time");
  // A line with text in its third field is judged as a marker line, not as one with too few
  // fields.
  EXPECT_EQ(t.problems[3].reason, "\"Coffee break\" is no marker");
  // A line is in the table with a time or not at all: each problem is a
  // line left out, so the count of problems is the count of lines missing.
  EXPECT_EQ(t.intervals, 2);
  EXPECT_EQ(t.rows.back().rfind("1995-03-05T09:15:00,71,", 0), 0u) << t.rows.back();
  for (const std::string& row : t.rows) EXPECT_NE(row.rfind(",", 0), 0u) << "a row without its time: " << row;

  // Text without any block must yield a problem, so that an empty table is not mistaken for a good
  // export.
  const ExportTable none = ExportDataFile({"a,b", ""});
  EXPECT_EQ(none.blocks, 0);
  EXPECT_FALSE(none.problems.empty());
  std::vector<std::string> cut = Block("T", false, {});
  // Leaves only the first six lines of the header.
  cut.resize(6);
  EXPECT_EQ(ExportDataFile(cut).problems.at(0).reason, "block 1 ends inside its header");
}

TEST(BatchExport, TimeStampsAndFields) {
  // The day comes first: 5/3 is 5 March. Day, month and hour are filled up to two digits.
  EXPECT_EQ(batch::IsoTimeStamp("5/3/1995", "9:05"), "1995-03-05T09:05:00");
  EXPECT_EQ(batch::IsoTimeStamp("31/12/2026", "23:59"), "2026-12-31T23:59:00");
  EXPECT_EQ(batch::IsoTimeStamp("29/2/2024", "0:00"), "2024-02-29T00:00:00");
  // 2026 is no leap year, and 30 February is refused even in 2000, which is one. Such a date gives
  // an empty string and is not carried over into March.
  EXPECT_EQ(batch::IsoTimeStamp("29/2/2026", "0:00"), "");
  EXPECT_EQ(batch::IsoTimeStamp("30/2/2000", "10:00"), "");
  EXPECT_EQ(batch::IsoTimeStamp("31/4/2026", "0:00"), "");
  EXPECT_EQ(batch::IsoTimeStamp("5/13/1995", "9:05"), "");
  EXPECT_EQ(batch::IsoTimeStamp("5/3/1995", "24:00"), "");
  // The year needs four digits; 95 is not taken as 1995.
  EXPECT_EQ(batch::IsoTimeStamp("5/3/95", "9:05"), "");
  EXPECT_EQ(batch::CsvField("plain"), "plain");
  EXPECT_EQ(batch::CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(batch::CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  // A leading blank brings quotes too, though the field has no comma or quote in it.
  EXPECT_EQ(batch::CsvField(" pad"), "\" pad\"");
}

TEST(BatchExport, TheProgramWritesATableACsvReaderTakesAsItIs) {
  const auto folder = MakeTempFolder();
  std::filesystem::copy_file(std::filesystem::path(KX410_SOURCE_DIR) / "tests/plot_fixtures/two_blocks.csv",
                             folder / "data/two.csv");
  const BatchResult r = RunBatchIn(folder, {"export", "data/two.csv", "--out", "two.tidy.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Eight rows are the heading and seven intervals, each as long as the heading. x[1:14] covers
  // the thirteen columns from Lmax to Samples; float fails on an empty field, so every one of them
  // must be filled.
  const std::string check =
      "python3 -c 'import csv,sys; rows=list(csv.reader(open(sys.argv[1]))); "
      "assert len(rows) == 8, rows; assert all(len(x) == len(rows[0]) for x in rows); "
      "assert rows[0][:3] == [\"time\",\"Lmax\",\"L1\"]; assert rows[5][0] == \"1995-03-12T10:00:00\", rows[5]; "
      "[float(v) for x in rows[1:] for v in x[1:14]]' " +
      (folder / "two.tidy.csv").string();
  EXPECT_EQ(std::system(check.c_str()), 0);

  // To standard output; a file with unreadable lines says which and ends 1.
  std::ofstream(folder / "data/cut.csv", std::ios::binary)
      << std::ifstream(std::filesystem::path(KX410_SOURCE_DIR) / "tests/plot_fixtures/cut_line.csv").rdbuf();
  const BatchResult cut = RunBatchIn(folder, {"export", "data/cut.csv"});
  EXPECT_EQ(cut.status, 1);
  // The lines that could be read are still printed, and the complaints go to standard error, so
  // they do not mix with the table.
  EXPECT_NE(cut.out.find("time,Lmax"), std::string::npos);
  EXPECT_NE(cut.err.find("data/cut.csv line "), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find("are not in the export"), std::string::npos) << cut.err;

  const BatchResult missing = RunBatchIn(folder, {"export", "data/none.csv"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_NE(missing.err.find("data/none.csv: file not found (Error 53)"), std::string::npos) << missing.err;
  // The folder named by --out is not created; its absence is a file error like the missing input,
  // with 76 in place of 53.
  const BatchResult unwritable = RunBatchIn(folder, {"export", "data/two.csv", "--out", "no/such/dir/x.csv"});
  EXPECT_EQ(unwritable.status, 5);
  EXPECT_NE(unwritable.err.find("(Error 76)"), std::string::npos) << unwritable.err;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kx410::test
