#include "retrieval/data_file.h"

#include "common/numbers.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

// The two banners differ by their trailing blanks, as they always have.
constexpr const char* kCsvBanner = "Tolvane - Environmental Logger Type KX-410 ";
constexpr const char* kDatBanner = "Tolvane - Environmental Logger Type KX-410  ";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A label line: the label, three empty texts, then the value field.
std::string LabelLine(const char* label, const std::string& valueField) {
  return Quoted(label) + ",\"\",\"\",\"\"," + valueField;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += fields[i];
  }
  return line;
}

// Lines common to both blocks: serial number to range selection.
void AddDescription(std::vector<std::string>& lines, const DataFileHeader& h) {
  const BufferHeader& b = h.buffer;
  lines.push_back(LabelLine("Logger Serial Number", Quoted(h.serial)));
  lines.push_back(LabelLine("Measurement Title", Quoted(b.bufferTitle)));
  lines.push_back(LabelLine("Measurement Started at", Quoted(b.bufferStartTime + " on " + b.bufferStartDate)));
  lines.push_back(LabelLine("Measurement Stopped at", Quoted(b.bufferStopTime + " on " + b.bufferStopDate)));
  lines.push_back(LabelLine("Pre-Measurement Reference", DataNumber(Single(b.bufferPreRef / 10.0f))));
  lines.push_back(LabelLine("Post-Measurement Reference", DataNumber(Single(b.bufferPostRef / 10.0f))));
  lines.push_back(LabelLine("Frequency Weighting", Quoted(std::string(1, b.bufferWeighting))));
  lines.push_back(LabelLine("Time Response", Quoted(std::string(1, b.bufferResponse))));
  lines.push_back(LabelLine("Range Selection", Quoted("N/A")));
}

// Levels as number fields, from `first` (0 = Lmax) to Leq, then battery or
// pressure, temperature and samples.
void AddFigures(std::vector<std::string>& fields, const StatRecord& r, size_t first) {
  for (size_t i = first; i < r.levels.size(); ++i) fields.push_back(DataNumber(r.levels[i]));
  fields.push_back(DataNumber(r.batteryOrPressure));
  fields.push_back(DataNumber(r.temperature));
  fields.push_back(DataNumber(r.samples));
}

}  // namespace

BufferHeader NeverFilledHeader() {
  BufferHeader h;
  h.bufferTitle.clear();
  h.bufferStartTime = std::string(8, '\0');
  h.bufferStartDate = std::string(10, '\0');
  h.bufferStopTime = std::string(8, '\0');
  h.bufferStopDate = std::string(10, '\0');
  h.bufferWeighting = '\0';
  h.bufferResponse = '\0';
  h.bufferSetting3 = '\0';
  return h;
}

std::string DataNumber(double value) { return NumberDigits(value); }

std::vector<std::string> CsvHeaderLines(const DataFileHeader& h) {
  const BufferHeader& b = h.buffer;
  std::vector<std::string> lines;
  lines.emplace_back();
  lines.push_back(Quoted(kCsvBanner) + "," + Quoted(h.version));
  AddDescription(lines, h);
  lines.push_back(LabelLine("Statistical Interval", DataNumber(b.bufferInterval)));
  lines.push_back(LabelLine("Engineering Units", Quoted("dB SPL")));
  // The pointer difference is a 16-bit quantity on the logger; the division
  // is not rounded (a partly written last record shows as a fraction).
  const auto span = static_cast<int16_t>(b.bufferEndPtr - b.bufferStartPtr);
  lines.push_back(LabelLine("Number of Intervals", DataNumber(Single(static_cast<float>(span) /
                                                                     static_cast<float>(h.unitsPerInterval)))));
  lines.emplace_back();
  lines.push_back(Join({"\"Date\"", "\"Time\"", "\"Lmax\"", "\"L1\"", "\"L5\"", "\"L10\"", "\"L50\"", "\"L90\"",
                        "\"L95\"", "\"L99\"", "\"Lmin\"", "\"Leq\"", h.pressure ? "\"Pressure\"" : "\"Battery\"",
                        "\"Temp\"", "\"Samples\""}));
  return lines;
}

std::vector<std::string> DatHeaderLines(const DataFileHeader& h) {
  std::vector<std::string> lines;
  lines.push_back(Quoted(kDatBanner) + "," + Quoted(h.version));
  AddDescription(lines, h);
  lines.push_back(LabelLine("Short Term Leq Interval", DataNumber(h.stlInterval)));
  lines.push_back(LabelLine("Engineering Units", Quoted("dB SPL")));
  lines.emplace_back();
  lines.push_back("\"Date\",\"Time\",\"Sample\",\"Leq\"");
  return lines;
}

std::optional<std::string> CsvRecordLine(const StatRecord& r, const std::string& date, const std::string& time,
                                         DataAccess access) {
  std::vector<std::string> fields = {Quoted(date), Quoted(time)};
  if (!r.marker) {
    AddFigures(fields, r, 0);
    return Join(fields);
  }
  // Marker lines are for the maker's and the service engineers' eyes: only
  // the access codes see them, and only the service code sees restarts.
  const bool service = access.restarts;
  const bool markers = access.markers;
  fields.push_back(Quoted(std::string(MarkerText(*r.marker))));
  if (*r.marker == IntervalMarker::Restart) {
    if (!service) return std::nullopt;
    AddFigures(fields, r, 1);  // the marker text stands in the Lmax column
    return Join(fields);
  }
  if (!markers) return std::nullopt;
  return Join(fields);
}

std::vector<std::string> StlLines(const std::array<float, kStlValuesPerRecord>& values, const std::string& date,
                                  const std::string& time, int32_t& sampleNumber) {
  static const std::string kNulText = Quoted(std::string(1, '\0'));
  std::vector<std::string> lines;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string stamp = i == 0 ? Quoted(date) + "," + Quoted(time) : kNulText + "," + kNulText;
    lines.push_back(stamp + "," + DataNumber(sampleNumber) + "," + DataNumber(values[i]));
    ++sampleNumber;
  }
  return lines;
}

DownloadLines::Output DownloadLines::Take(std::span<const uint8_t, kRecordSize> bytes) {
  Output out;
  if (IsIntervalRecord(bytes)) {
    const StatRecord r = DecodeStatRecord(bytes, options_.pressure);
    if (!IsPossibleRecord(r)) {
      out.kind = Kind::Unreadable;
      ++unreadable_;
      return out;
    }
    ++readable_;
    out.kind = Kind::Interval;
    ++recordCount_;
    date_ = RecordDateText(r);
    time_ = RecordTimeText(r);
    if (auto line = CsvRecordLine(r, date_, time_, options_.access)) out.csv.push_back(std::move(*line));
    return out;
  }
  ++readable_;
  // Without the short Leq history option such a record has nowhere to go.
  if (!options_.stlHistory) return out;
  out.kind = Kind::ShortTermLeq;
  ++stlCount_;
  if (const auto values = StlValues(bytes)) out.dat = StlLines(*values, date_, time_, sampleNumber_);
  return out;
}

}  // namespace kx410
