// A ".csv" file as any disk can hold it, read for the plot: the reader
// returns a block (complete, or ended past the end), never throws, and
// every segment it hands the graph lies on the scale and on the screen.

#include <cmath>
#include <vector>

#include "fuzz_support.h"
#include "common/failure.h"
#include "platform/files.h"
#include "plot/plot_file.h"

using namespace kx410;

namespace {

void Check(const std::vector<std::string>& lines, const PlotSettings& settings) {
  const PlotBlock block = ParsePlotBlock(lines, settings);
  int32_t plotted = 0;
  for (const PlotLine& line : block.lines) {
    if (line.plottedCount == 0) continue;
    FUZZ_CHECK(line.plottedCount == ++plotted);
    FUZZ_CHECK(plotted <= settings.intervalCount);
    for (size_t i = 0; i < line.to.size(); ++i) {
      if (settings.dataSetEnabled[i] != 1) continue;
      for (float v : {line.from[i], line.to[i]}) FUZZ_CHECK(v >= settings.scaleMin && v <= settings.scaleMax);
      const auto seg = SegmentFor(settings, line.plottedCount, line.from[i], line.to[i]);
      FUZZ_CHECK(seg.has_value());
      for (int p : {seg->x1, seg->x2, seg->y1, seg->y2}) FUZZ_CHECK(p >= -4096 && p <= 4096);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& folder = fuzz::Scratch();
  folder.Put("PLOT.csv", fuzz::Bytes(data, size));
  DiskFiles files(folder.path());
  std::vector<std::string> lines;
  {
    auto reader = files.OpenRead("PLOT.csv");
    lines = ReadPlotLines(*reader);
  }
  // The settings a Plot starts with, and a narrow window later in the
  // block on a narrow scale with some data sets switched off.
  const PlotSettings first;
  Check(lines, first);
  PlotSettings narrow;
  narrow.scaleMin = 50;
  narrow.scaleMax = 60;
  narrow.scaleRange = 10;
  narrow.intervalCount = 3;
  narrow.startLine = 5;
  for (size_t i = 0; i < narrow.dataSetEnabled.size(); i += 2) narrow.dataSetEnabled[i] = 0;
  Check(lines, narrow);

  // The first line as typed into each scale row.
  if (!lines.empty())
    for (int row : {kScaleMaxRow, kScaleMinRow, kIntervalCountRow, kStartLineRow})
      if (const auto v = ScaleEntryValue(row, lines[0])) FUZZ_CHECK(std::isfinite(*v));
  return 0;
}
