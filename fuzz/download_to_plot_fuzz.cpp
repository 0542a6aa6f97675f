// What a download writes, the plot reads back: any header the link can
// decode and any records the logger can send are turned into a ".csv" block
// by the download's writer, written through the platform's files, and read
// by the plot; the header's texts and figures, and every data line's date,
// time and values, come back as they were written.
//
// Input: one byte of options (pressure, short Leq history, marker and
// restart lines, "Dump ALL"), a header reply (title, 13, fixed part), then
// 19-byte records.

#include <limits>
#include <vector>

#include "fuzz_support.h"
#include "common/numbers.h"
#include "link/codec.h"
#include "platform/files.h"
#include "plot/plot_file.h"
#include "retrieval/data_file.h"

using namespace kx410;

namespace {

// One ".csv" data line as written: its date, time and, for a measurement,
// the thirteen figures in file order.
struct Written {
  std::string date;
  std::string time;
  bool measurement = false;
  PlotValues values{};
};

// A control character in a text the logger sends reaches the file as it
// came, and a line feed there splits the header line; what such a character
// becomes in the file is for the writer to settle. Headers holding one are
// left out until it does.
bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 32 || c == 127) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> bytes = fuzz::Bytes(data, size);
  const uint8_t flags = bytes[0];
  DownloadLines::Options options;
  options.pressure = flags & 1;
  options.stlHistory = flags & 2;
  options.access = {static_cast<bool>(flags & 4), static_cast<bool>(flags & 8)};
  const bool dumpAll = flags & 16;

  size_t pos = 1;
  std::string title;
  while (pos < size && title.size() < kTitleLength) {
    const uint8_t b = bytes[pos++];
    if (b == 13) break;
    title += static_cast<char>(b);
  }
  DataFileHeader header;
  header.version = "v1.5    ";
  header.serial = "415217  ";
  header.pressure = options.pressure;
  header.buffer = NeverFilledHeader();
  if (!dumpAll) {
    const auto decoded = DecodeHeaderFixedPart(bytes.subspan(pos), false, title);
    if (decoded) {
      header.buffer = *decoded;
      pos += kHeaderFixedPart;
    }
  }
  const BufferHeader& b = header.buffer;
  if (!dumpAll && (HasControl(b.bufferTitle) || HasControl(std::string{b.bufferWeighting, b.bufferResponse})))
    return 0;

  std::vector<std::string> csv = CsvHeaderLines(header);
  std::vector<Written> written;
  DownloadLines lines(options);
  int32_t intervals = 0;
  for (; pos + kRecordSize <= size; pos += kRecordSize) {
    const std::span<const uint8_t, kRecordSize> record(bytes.data() + pos, kRecordSize);
    const DownloadLines::Output out = lines.Take(record);
    if (out.kind == DownloadLines::Kind::Interval) ++intervals;
    FUZZ_CHECK(out.csv.size() <= 1);
    if (out.csv.empty()) continue;
    csv.push_back(out.csv[0]);
    const StatRecord r = DecodeStatRecord(record, options.pressure);
    Written w{RecordDateText(r), RecordTimeText(r), !r.marker, {}};
    for (size_t i = 0; i < r.levels.size(); ++i) w.values[i] = r.levels[i];
    w.values[10] = static_cast<float>(r.batteryOrPressure);
    w.values[11] = r.temperature;
    w.values[12] = static_cast<float>(r.samples);
    written.push_back(w);
  }
  FUZZ_CHECK(lines.recordCount() == intervals);

  const fuzz::ScratchFolder& folder = fuzz::Scratch();
  DiskFiles files(folder.path());
  {
    auto out = files.OpenWrite("SAVED.csv");
    for (const std::string& line : csv) out->WriteLine(line);
    out->Close();
  }
  std::vector<std::string> read;
  {
    auto in = files.OpenRead("SAVED.csv");
    read = ReadPlotLines(*in);
  }
  FUZZ_CHECK(read == csv);

  // No clamping, and a window wide enough for every line.
  PlotSettings settings;
  settings.scaleMin = -std::numeric_limits<float>::max();
  settings.scaleMax = std::numeric_limits<float>::max();
  settings.intervalCount = 32767;
  const PlotBlock block = ParsePlotBlock(read, settings);
  FUZZ_CHECK(block.headerRead);
  if (!dumpAll) {
    FUZZ_CHECK(block.header.serial == header.serial);
    FUZZ_CHECK(block.header.title == b.bufferTitle);
    FUZZ_CHECK(block.header.start == b.bufferStartTime + " on " + b.bufferStartDate);
    FUZZ_CHECK(block.header.stop == b.bufferStopTime + " on " + b.bufferStopDate);
    FUZZ_CHECK(block.header.pre == Single(b.bufferPreRef / 10.0f));
    FUZZ_CHECK(block.header.post == Single(b.bufferPostRef / 10.0f));
    FUZZ_CHECK(block.header.weighting == std::string(1, b.bufferWeighting));
    FUZZ_CHECK(block.header.response == std::string(1, b.bufferResponse));
    FUZZ_CHECK(block.header.interval == b.bufferInterval);
  }

  // The plot skips the first data line and takes the second as the start
  // of its segments; every later line is one of the block's lines. With
  // fewer than three the reading runs past the end of the block.
  if (written.size() < 3) {
    FUZZ_CHECK(block.end == PlotBlockEnd::PastEnd && block.lines.empty());
    return 0;
  }
  FUZZ_CHECK(block.end == PlotBlockEnd::Complete);
  FUZZ_CHECK(block.lines.size() == written.size() - 2);
  int32_t plotted = 0;
  for (size_t i = 0; i < block.lines.size(); ++i) {
    const PlotLine& line = block.lines[i];
    const Written& w = written[i + 2];
    FUZZ_CHECK(line.date == w.date);
    FUZZ_CHECK(line.time == w.time);
    const bool drawn = w.measurement && w.values[0] != 0;
    FUZZ_CHECK((line.plottedCount != 0) == drawn);
    if (!drawn) continue;
    FUZZ_CHECK(line.plottedCount == ++plotted);
    FUZZ_CHECK(line.to == w.values);
  }
  return 0;
}
