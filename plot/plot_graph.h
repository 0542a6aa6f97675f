#pragma once
// The plot screen: frame and title bar, function keys, the graph area with
// its grid and level labels, the legend, the header values of the file and
// the segments that join consecutive data lines. Geometry is in
// plot/plot_file.h; this only draws.

#include <cstdint>
#include <string>

#include "plot/plot_file.h"

namespace kx410 {

class Screen;

// Rows and columns of the plot screen that the key loop writes to as well.
inline constexpr int kPlotMessageRow = 41;
inline constexpr int kLegendFirstRow = 9;
inline constexpr int kLegendColumn = 74;
inline constexpr int kScaleFirstRow = 36;
inline constexpr int kScaleValueColumn = 54;
inline constexpr int kPlotValueColour = 14;

// Clears the screen and draws the empty plot screen for `settings`: the
// legend follows the enabled flags, the level labels the scale.
void DrawPlotScreen(Screen& screen, const PlotSettings& settings);

// The header values of the file, the file path and the settings values.
void PrintPlotHeader(Screen& screen, const PlotHeader& header, const PlotSettings& settings);

// The name of legend entry `index` in its colour, or blanks when switched off.
void PrintLegendEntry(Screen& screen, int index, bool enabled);

// "###.#" for the levels, "####" for the line counts.
std::string ScaleText(float value);
std::string CountText(int value);

// One segment of data set `set` ending at the `plottedCount`-th drawn line;
// both ends are clamped to the scale first.
void DrawSegment(Screen& screen, const PlotSettings& settings, int set, int32_t plottedCount,
                 float previous, float current);

}  // namespace kx410
