// Reading a data file's block for the plot: header, the lines of the graph,
// the window of lines, markers, files that end too early, the geometry of the
// graph and the operator's entries.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/failure.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "plot/plot_file.h"

namespace kx410 {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KX410_SOURCE_DIR) / "tests/plot_fixtures";

std::vector<std::string> Fixture(const std::string& name) {
  DiskFiles files(kFixtures);
  const auto reader = files.OpenRead(name);
  return ReadPlotLines(*reader);
}

PlotBlock Parse(const std::string& name, const PlotSettings& settings = {}) {
  return ParsePlotBlock(Fixture(name), settings);
}

// The drawn lines of a block as "time:plottedCount" in reading order, with
// the unplotted ones as "time:-".
std::string Trace(const PlotBlock& b) {
  std::string out;
  for (const auto& l : b.lines)
    out += (out.empty() ? "" : " ") + l.time + ":" +
           (l.plottedCount ? std::to_string(l.plottedCount) : std::string("-"));
  return out;
}

TEST(PlotFile, HeaderOfABlock) {
  const PlotBlock b = Parse("site1.csv");
  ASSERT_TRUE(b.headerRead);
  const PlotHeader& h = b.header;
  EXPECT_EQ(h.serial, "415217  ");
  EXPECT_EQ(h.title, "North boundary, east");  // the comma stays inside the quotes
  EXPECT_EQ(h.start, "09:00:00 on 05/03/1995");
  EXPECT_EQ(h.stop, "17:30:00 on 05/03/1995");
  EXPECT_FLOAT_EQ(h.pre, 94.1f);
  EXPECT_FLOAT_EQ(h.post, 94.0f);
  EXPECT_EQ(h.weighting, "A");
  EXPECT_EQ(h.response, "F");
  EXPECT_EQ(h.rangeSelection, "N/A");
  EXPECT_EQ(h.interval, 5);
  EXPECT_EQ(h.intervals, 8);
}

TEST(PlotFile, MarkersRestartAndZeroLmaxAreReadButNotDrawn) {
  const PlotBlock b = Parse("site1.csv");
  EXPECT_EQ(b.end, PlotBlockEnd::Complete);
  // 9:00 (the first data line) is never read in the loop, 9:05 only gives
  // the start points; the Restart line, the line with Lmax 0 and the marker
  // are read and skipped.
  EXPECT_EQ(Trace(b), "9:10:1 9:15:- 9:20:- 9:25:2 9:30:3 9:35:4 9:40:- 9:45:5");
  // The progress line shows the count before the line is counted.
  std::vector<int> shown;
  for (const auto& l : b.lines) shown.push_back(l.shownLineNumber);
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 1, 2, 3, 4, 4}));
  EXPECT_EQ(b.lines[0].date, "5/3/1995");

  // Lmax: from the start line's 70, through the clamped 130 and 10, on.
  const auto lmax = [&](size_t i) { return std::pair(b.lines[i].from[0], b.lines[i].to[0]); };
  EXPECT_EQ(lmax(0), std::pair(70.0f, 80.0f));
  EXPECT_EQ(lmax(3), std::pair(80.0f, 45.5f));
  EXPECT_EQ(lmax(4), std::pair(45.5f, 120.0f));
  EXPECT_EQ(lmax(5), std::pair(120.0f, 20.0f));
  EXPECT_EQ(lmax(7), std::pair(20.0f, 90.0f));
  // Battery 12 lies below the scale; the samples (300) far above it.
  EXPECT_EQ(b.lines[0].to[10], 20.0f);
  EXPECT_EQ(b.lines[0].to[12], 120.0f);
}

TEST(PlotFile, WindowOfLinesAndDisabledSets) {
  PlotSettings s;
  s.intervalCount = 2;
  // Reading stops after the second drawn line although the block goes on.
  EXPECT_EQ(Trace(Parse("site1.csv", s)), "9:10:1 9:15:- 9:20:- 9:25:2");

  s.intervalCount = 200;
  s.startLine = 3;
  s.dataSetEnabled[1] = 0;
  const PlotBlock b = Parse("site1.csv", s);
  EXPECT_EQ(Trace(b), "9:10:- 9:15:- 9:20:- 9:25:- 9:30:1 9:35:2 9:40:- 9:45:3");
  // Lines before the window leave the start points as they were: the
  // window's first segment starts from the block's first values (9:05).
  EXPECT_EQ(b.lines[4].from[0], 70.0f);
  EXPECT_EQ(b.lines[4].from[2], 60.0f);
  EXPECT_EQ(b.lines[4].to[0], 120.0f);
  // A switched-off set has no segment.
  EXPECT_EQ(b.lines[4].from[1], 0.0f);
  EXPECT_EQ(b.lines[4].to[1], 0.0f);
}

TEST(PlotFile, OnlyTheFirstBlockOfAFileIsRead) {
  const PlotBlock b = Parse("two_blocks.csv");
  EXPECT_EQ(b.end, PlotBlockEnd::Complete);
  EXPECT_EQ(b.header.title, "First run");
  // 8:00 is skipped, 8:05 is the start line; the second block's header and
  // its lines are not taken as data.
  EXPECT_EQ(Trace(b), "8:10:1 8:15:2");
  // Lines are collected only up to the second block's banner.
  const auto lines = Fixture("two_blocks.csv");
  EXPECT_TRUE(IsBannerLine(lines.back()));
  EXPECT_EQ(lines.size(), 22u);
}

TEST(PlotFile, FilesThatEndTooEarly) {
  struct Case {
    const char* file;
    bool headerRead;
    const char* trace;
  } const cases[] = {
      {"no_banner.csv", false, ""},
      {"cut_header.csv", false, ""},
      {"short_block.csv", true, ""},
      // The next block's lines do not make up for a short first block.
      {"short_then_block.csv", true, ""},
      // What was read before the cut stays; the cut line is not drawn.
      {"cut_line.csv", true, "9:10:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const PlotBlock b = Parse(c.file);
    EXPECT_EQ(b.end, PlotBlockEnd::PastEnd);
    EXPECT_EQ(b.headerRead, c.headerRead);
    EXPECT_EQ(Trace(b), c.trace);
  }
  EXPECT_EQ(ParsePlotBlock({}, {}).end, PlotBlockEnd::PastEnd);
}

TEST(PlotFile, DumpAllBlockWithNulTextsReadsLikeAnyOther) {
  const PlotBlock b = Parse("dump_all.csv");
  EXPECT_EQ(b.end, PlotBlockEnd::Complete);
  EXPECT_EQ(b.header.title, "");
  EXPECT_EQ(b.header.start, std::string(8, '\0') + " on " + std::string(10, '\0'));
  EXPECT_EQ(b.header.weighting, std::string(1, '\0'));
  EXPECT_EQ(Trace(b), "9:10:1");
}

TEST(PlotFile, FieldRules) {
  const std::vector<std::string> head = {
      "junk before the block",
      "\"Tolvane - Environmental Logger Type KX-410 \",\"v1.5    \"",
      "\"Logger Serial Number\",\"\",\"\",\"\",\"AB415217\"",
      "\"Measurement Title\",\"\",\"\",\"\",\"He said \"hi\", twice\"",
      "\"Measurement Started at\",\"\",\"\",\"\",  \"s\"",
      "\"Measurement Stopped at\",\"\",\"\",\"\",\"t\"",
      "\"Pre-Measurement Reference\",\"\",\"\",\"\",-.5",
      "\"Post-Measurement Reference\",\"\",\"\",\"\",\"x\"",
      "\"Frequency Weighting\",\"\",\"\",\"\",\"C\"",
      "\"Time Response\",\"\",\"\",\"\",\"S\"",
      "\"Range Selection\",\"\",\"\",\"\",\"N/A\"",
      "\"Statistical Interval\",\"\",\"\",\"\",15",
      "\"Engineering Units\",\"\",\"\",\"\",\"dB SPL\"",
      "\"Number of Intervals\",\"\",\"\",\"\",90.0625",
      "",
      "\"Date\",\"Time\"",
      "\"15/12/1995\",\"23:55\",1",
      "\"15/12/1995\",\"23:56\",50,50,50,50,50,50,50,50,50,50,50,50,50",
      // A line that ends early takes its last numbers from the next line.
      "\"15/12/1995\",\"23:57\",60,61,62,63,64,65,66,67,68,69,70",
      "71,72",
      "\"15/12/1995\",\"23:58\", 80 ,81,82,83,84,85,86,87,88,89,90,91,92",
      // A damaged figure far beyond any level is held at the top of the scale.
      "\"15/12/1995\",\"23:59\",1" + std::string(60, '0') + ",1,1,1,1,1,1,1,1,1,1,1,1",
  };
  const PlotBlock b = ParsePlotBlock(head, {});
  ASSERT_EQ(b.end, PlotBlockEnd::Complete);
  EXPECT_EQ(b.header.serial, "AB415217");
  // A title with double quotes and a comma inside is taken whole, and the
  // lines after it keep their values.
  EXPECT_EQ(b.header.title, "He said \"hi\", twice");
  EXPECT_EQ(b.header.start, "s");
  EXPECT_EQ(b.header.stop, "t");
  EXPECT_EQ(b.header.pre, -0.5f);
  EXPECT_EQ(b.header.post, 0.0f);  // a quoted word reads as 0
  EXPECT_EQ(b.header.intervals, 90);
  ASSERT_EQ(b.lines.size(), 3u);
  EXPECT_EQ(b.lines[2].to[0], 120.0f);
  EXPECT_EQ(b.lines[0].time, "23:57");
  EXPECT_EQ(b.lines[0].to[10], 70.0f);
  EXPECT_EQ(b.lines[0].to[12], 72.0f);
  EXPECT_EQ(b.lines[1].time, "23:58");
  EXPECT_EQ(b.lines[1].to[0], 80.0f);
  EXPECT_EQ(b.lines[1].to[12], 92.0f);
}

TEST(PlotGraph, SegmentEnds) {
  const PlotSettings s;
  struct Case {
    int plotted;
    float previous, current;
    PlotSegment expected;
  } const cases[] = {
      {1, 20, 120, {60, 252, 62, 52}},  // 62.5 rounds to the even 62
      {2, 70, 45.5f, {62, 152, 65, 201}},
      {3, 10, 130, {65, 252, 68, 52}},  // 67.5 rounds to 68; outside the scale: on the edges
      {4, 70, 70, {68, 152, 70, 152}},
      {200, 70, 70, {558, 152, 560, 152}},
  };
  for (const auto& c : cases) {
    float previous = c.previous, current = c.current;
    ClampSegment(s, previous, current);
    const auto seg = SegmentFor(s, c.plotted, previous, current);
    ASSERT_TRUE(seg);
    EXPECT_EQ(std::tuple(seg->x1, seg->y1, seg->x2, seg->y2),
              std::tuple(c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2))
        << "line " << c.plotted << " from " << c.previous << " to " << c.current;
  }
}

TEST(PlotGraph, DegenerateScalesDrawSafely) {
  PlotSettings s;
  s.scaleMax = s.scaleMin = 50;
  s.scaleRange = 0;
  float previous = 10, current = 90;
  ClampSegment(s, previous, current);
  const auto flat = SegmentFor(s, 1, previous, current);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->y1, 252);
  EXPECT_EQ(flat->y2, 252);
  // Swapped limits: every level is held at the top one.
  s.scaleMax = 20;
  s.scaleMin = 120;
  s.scaleRange = -100;
  previous = 10, current = 90;
  ClampSegment(s, previous, current);
  EXPECT_EQ(SegmentFor(s, 1, previous, current)->y2, 52);
  s.intervalCount = 0;
  EXPECT_FALSE(SegmentFor(s, 1, previous, current));
}

TEST(PlotSettingsEntry, ValuesTypedForTheScaleRows) {
  struct Case {
    int row;
    std::string text;
    std::optional<double> value;
  } const cases[] = {
      {kScaleMaxRow, "100", 100},        {kScaleMaxRow, " 85.5 ", 85.5},
      {kScaleMinRow, "-5", -5},          {kScaleMinRow, ".5", 0.5},
      {kScaleMaxRow, "abc", std::nullopt}, {kScaleMaxRow, "1e3", std::nullopt},
      {kScaleMaxRow, "1.2.3", std::nullopt}, {kScaleMaxRow, "-", std::nullopt},
      {kScaleMaxRow, "", std::nullopt},  {kIntervalCountRow, "12.5", 12},
      {kIntervalCountRow, "13.5", 14},   {kIntervalCountRow, "0", std::nullopt},
      {kIntervalCountRow, "32767", 32767}, {kIntervalCountRow, "40000", std::nullopt},
      {kStartLineRow, "-1", -1},         {kStartLineRow, "32768", std::nullopt},
      {kStartLineRow, "99999999999999999999999", std::nullopt},
      {kScaleMaxRow, "1" + std::string(60, '0'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleEntryValue(c.row, c.text), c.value) << c.row << " '" << c.text << "'";
}

TEST(PlotFileName, NamesThatCannotLeaveTheDataFolder) {
  for (const char* good : {"SITE1", "north_2", "a"}) EXPECT_TRUE(IsValidDataFileName(good)) << good;
  for (const char* bad : {"..", "../x", "..\\x", "a/b", "C:X", "a b", "x.csv"})
    EXPECT_FALSE(IsValidDataFileName(bad)) << bad;
  EXPECT_EQ(PlotFilePath("data      ", "SITE1"), "data\\SITE1.csv");
  try {
    PlotFilePath("    ", "SITE1");
    ADD_FAILURE() << "an empty data path must not mean the root of the disk";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), kPathNotFound);
  }
}

}  // namespace
}  // namespace kx410
