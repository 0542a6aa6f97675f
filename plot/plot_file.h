#pragma once
// Reading one block of a ".csv" data file for the plot: the settings that
// live for the whole Plot action, the data-set table, the block's header and
// the lines of the graph. Everything here is pure: lines of text in, records
// out; the screen and the files are the caller's (plot/plot.h).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx410 {

inline constexpr int kPlotDataSetCount = 13;
// Data sets 0..11 are in the legend and can be switched off; 12 (the last
// value of a line, the number of samples) is always drawn.
inline constexpr int kPlotLegendCount = 12;

// Reading ran past the end of the file (or of the block): the code the PC
// reported for input past the end of a file.
inline constexpr int kInputPastEnd = 62;

// What the Plot action keeps from its start to its end; a redraw keeps it.
struct PlotSettings {
  std::array<int16_t, kPlotDataSetCount> dataSetEnabled{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  float scaleMax = 120;         // dB at the top edge of the graph
  float scaleMin = 20;          // dB at the bottom edge
  float scaleRange = 100;       // scaleMax - scaleMin, recomputed when the scale is edited
  int16_t intervalCount = 200;  // data lines spread over the graph width
  int16_t startLine = 0;        // number of the first data line drawn
  std::string filePath;
};

struct PlotDataSet {
  const char* name;
  int colour;  // palette number, not a colour-table entry
};

// Index = position of the value in a data line after the date and time.
inline constexpr std::array<PlotDataSet, kPlotDataSetCount> plotDataSets = {{
    {"Lmax", 3},
    {"L1", 4},
    {"L5", 5},
    {"L10", 14},
    {"L50", 10},
    {"L90", 14},
    {"L95", 5},
    {"L99", 4},
    {"LMin", 3},
    {"Leq", 9},
    {"Batt", 2},
    {"Temp", 11},
    {"Tape", 15},
}};

struct PlotHeader {
  std::string serial;  // the last 8 characters of the serial number field
  std::string title;
  std::string start;
  std::string stop;
  float pre = 0;
  float post = 0;
  std::string weighting;
  std::string response;
  std::string rangeSelection;  // read, not shown
  int32_t interval = 0;        // read, not shown
  int32_t intervals = 0;       // read, not shown
};

using PlotValues = std::array<float, kPlotDataSetCount>;

// One line read by the main loop of a draw, in file order.
struct PlotLine {
  std::string date;
  std::string time;
  int32_t shownLineNumber = 0;  // the line count shown in the progress line
  int32_t plottedCount = 0;     // 0: not drawn; else the position on the graph, from 1
  // For a drawn line, the clamped ends of each enabled data set's segment.
  PlotValues from{};
  PlotValues to{};
};

enum class PlotBlockEnd {
  Complete,  // the window is full, or the block ended after its last data line
  PastEnd,   // the file or the block ended where more was needed
};

struct PlotBlock {
  bool headerRead = false;
  PlotHeader header;
  std::vector<PlotLine> lines;
  PlotBlockEnd end = PlotBlockEnd::Complete;
};

// The line that starts a block: its characters 2 to 22 are the first 21 of
// the banner text.
bool IsBannerLine(std::string_view line);

// The lines of a file, one at a time: false at its end.
using PlotLineSource = std::function<bool(std::string& line)>;

// The value of a header line: everything after its fourth field, without
// the quotes around it.
std::string HeaderValue(const std::string& line);

// The header of a block from the 12 lines after its banner, taken in the
// order the download writes them; nullopt when the lines run out first.
std::optional<PlotHeader> ReadBlockHeader(const std::vector<std::string>& lines);

// Whether a line is a data line: its date field begins with a one- or
// two-digit day.
bool IsFirstDataLine(const std::string& line);

// The fields of one line by the reader's field rules: a quoted text runs
// to its closing quote (commas inside are kept), anything else to the next
// comma, trailing blanks dropped.
std::vector<std::string> DataLineFields(const std::string& line);

// Reads one block from the lines of a file: finds the block's banner, its
// header, skips to the data and follows the lines of the graph for the
// settings' window of lines and enabled data sets. The block ends at the end
// of the file, at an empty line after the data has started, or at the next
// block's banner. Lines are taken from `source` only as far as the reading
// needs them and none is kept, so a long file costs no more than a short
// one: the header goes to `onHeader` once read, every line of the main loop
// to `onLine` as it is read.
PlotBlockEnd ReadPlotBlockLines(const PlotLineSource& source, const PlotSettings& settings,
                                const std::function<void(const PlotHeader&)>& onHeader,
                                const std::function<void(const PlotLine&)>& onLine);

// The same for lines held in memory, gathered into one record.
PlotBlock ParsePlotBlock(const std::vector<std::string>& lines, const PlotSettings& settings);

// Clamps both ends of a segment to the scale, in the order the graph has
// always done it; the clamped values are kept by the caller.
void ClampSegment(const PlotSettings& settings, float& previous, float& current);

struct PlotSegment {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The pixel ends of the segment that ends at the `plottedCount`-th drawn
// line. A level on a scale of no range lies on the bottom edge. Nothing for
// an interval count below 1.
std::optional<PlotSegment> SegmentFor(const PlotSettings& settings, int32_t plottedCount, float previous,
                                      float current);

// Scale rows of the plot screen, edited with F2.
inline constexpr int kScaleMaxRow = 36;
inline constexpr int kScaleMinRow = 37;
inline constexpr int kIntervalCountRow = 38;
inline constexpr int kStartLineRow = 39;

// The value typed for a scale row: a decimal number (blanks around it, an
// optional sign, digits and one point) that fits its field: any level for
// the scale rows, a whole number of 1 to 32767 for the interval count and of
// -32768 to 32767 for the start line (rounded, a half to the even
// neighbour). Nothing otherwise.
std::optional<double> ScaleEntryValue(int row, std::string_view text);

// The data path without its trailing blanks, "\", the name and ".csv".
// Throws PlatformError 76 for an empty data path, which would otherwise mean
// the root of the disk.
std::string PlotFilePath(const std::string& dataPath, const std::string& name);

}  // namespace kx410
