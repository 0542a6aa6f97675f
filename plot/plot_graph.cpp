/*
 * Paints the plot screen in steps that build on one another. DrawPlotScreen clears the frame and
 * lays down titles, key captions, grid and legend; PrintPlotHeader then writes the values of the
 * file and the settings into the places left for them; DrawSegment adds one piece of a graph line
 * at a time. No state is kept here: the picture lives in the screen's framebuffer, so clearing
 * must come first and later steps draw over earlier ones.
 */
#include "plot/plot_graph.h"

#include <array>

#include "common/calendar.h"
#include "common/numbers.h"
#include "platform/framebuffer.h"
#include "screen/screen.h"

namespace kx410 {

namespace {

constexpr int kGraphColour = 7;
constexpr int kGridColour = 15;

}  // namespace

std::string ScaleText(float value) { return FormatField(value, 3, 1); }
std::string CountText(int value) { return FormatField(value, 4, 0); }

void PrintLegendEntry(Screen& screen, int index, bool enabled) {
  const PlotDataSet& set = plotDataSets[static_cast<size_t>(index)];
  // Entries stand on every second row: index 0 on row 9, index 11 on row 31.
  const int row = kLegendFirstRow + 2 * index;
  // The blanks of the other branch are four wide, as long as the longest name, so they wipe out
  // any entry.
  if (enabled) screen.PrintAt(row, kLegendColumn, set.name, set.colour);
  else screen.PrintAt(row, kLegendColumn, "    ", kPlotValueColour);
}

void DrawPlotScreen(Screen& screen, const PlotSettings& settings) {
  Framebuffer& f = screen.frame();
  f.Clear();

  screen.PrintAt(2, 3,
                 std::string("Tolvane - KX-410 Display Utility ") + kProgramVersion +
                     " - Logger S/N:       ",
                 screen.Colour(3));
  const int c0 = screen.Colour(0);
  f.Box(0, 0, 639, 22, c0);
  f.Box(2, 2, 637, 20, c0);
  f.Box(0, 0, 639, 349, c0);
  f.Box(0, 333, 639, 349, c0);
  f.Line(0, 346, 639, 346, c0);

  constexpr std::array<int, 8> kCaptionColumns = {2, 12, 21, 31, 41, 51, 61, 71};
  for (size_t k = 0; k < kCaptionColumns.size(); ++k) {
    std::string key = "F";
    key += std::to_string(k + 1);
    key += '-';
    screen.PrintAt(59, kCaptionColumns[k], key, c0);
  }
  const std::array<const char*, 8> labels = {"Data  ", "Scale ", "      ", "      ",
                                             "Redraw", "      ", "      ", "Exit  "};
  // A key text such as "F1-" takes three columns, so its label starts three further on.
  for (size_t k = 0; k < labels.size(); ++k)
    screen.PrintAt(59, kCaptionColumns[k] + 3, labels[k], screen.Colour(6));

  // The fill has to come before the outline and the grid, or it would cover them.
  f.FillBox(60, 252, 560, 52, kGraphColour);
  f.Box(60, 252, 560, 52, kGridColour);
  for (int k = 0; k <= 10; ++k) f.Line(55, 252 - 20 * k, 560, 252 - 20 * k, kGridColour);
  for (int k = 0; k <= 10; ++k) f.Line(60 + 50 * k, 256, 60 + 50 * k, 52, kGridColour);

  screen.PrintAt(5, 13, "Measurement:  ", c0);
  screen.PrintAt(6, 13, "Filename   : ", c0);
  screen.PrintAt(5, 2, "dB( , , )", c0);
  screen.PrintAt(7, 2, ScaleText(settings.scaleMax), c0);
  // One tenth of the scale, to match the ten grid divisions: 120 down to 20 gives 10.0.
  screen.PrintAt(15, 2, ScaleText((settings.scaleMax - settings.scaleMin) / 10), c0);
  screen.PrintAt(17, 2, "dB/DIV", c0);
  screen.PrintAt(32, 2, ScaleText(settings.scaleMin), c0);

  f.Box(570, 52, 630, 252, kGridColour);
  for (int i = 0; i < kPlotLegendCount; ++i)
    if (settings.dataSetEnabled[static_cast<size_t>(i)] == 1) PrintLegendEntry(screen, i, true);

  screen.PrintAt(36, 2, "Start Time :", c0);
  screen.PrintAt(37, 2, "Stop Time  :", c0);
  screen.PrintAt(38, 2, "Pre-Ref    :          dB", c0);
  screen.PrintAt(39, 2, "Post-Ref   :          dB", c0);
  screen.PrintAt(36, 40, "Scale Max :", c0);
  screen.PrintAt(37, 40, "Scale Min :", c0);
  screen.PrintAt(38, 40, "Intervals :", c0);
  screen.PrintAt(39, 40, "Start     :", c0);
}

void PrintPlotHeader(Screen& screen, const PlotHeader& h, const PlotSettings& settings) {
  const int c = kPlotValueColour;
  screen.PrintAt(2, 74, h.serial.substr(0, 6), c);
  screen.PrintAt(5, 28, h.title, c);
  screen.PrintAt(36, 15, h.start, c);
  screen.PrintAt(37, 15, h.stop, c);
  screen.PrintAt(38, 15, PrintedNumber(h.pre), c);
  screen.PrintAt(39, 15, PrintedNumber(h.post), c);
  // The two letters go into the first gaps of "dB( , , )", which starts at column 2 and so has its
  // gaps at columns 5, 7 and 9. An empty text prints nothing, as substr(0, 1) of it is empty too.
  screen.PrintAt(5, 5, h.weighting.substr(0, 1), c);
  screen.PrintAt(5, 7, h.response.substr(0, 1), c);
  screen.PrintAt(6, 28, settings.filePath, c);
  screen.PrintAt(36, kScaleValueColumn, ScaleText(settings.scaleMax), c);
  screen.PrintAt(37, kScaleValueColumn, ScaleText(settings.scaleMin), c);
  screen.PrintAt(38, kScaleValueColumn, CountText(settings.intervalCount), c);
  screen.PrintAt(39, kScaleValueColumn, CountText(settings.startLine), c);
}

void DrawSegment(Screen& screen, const PlotSettings& settings, int set, int32_t plottedCount,
                 float previous, float current) {
  // Clamps this function's own copies; the caller's values are not changed.
  ClampSegment(settings, previous, current);
  const auto seg = SegmentFor(settings, plottedCount, previous, current);
  if (!seg) return;
  screen.frame().Line(seg->x1, seg->y1, seg->x2, seg->y2,
                       plotDataSets[static_cast<size_t>(set)].colour);
}

}  // namespace kx410
