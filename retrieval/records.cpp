/*
 * Tells the two kinds of 19-byte record apart and decodes them without keeping any state.
 * DownloadLines::Take asks IsIntervalRecord first, then either decodes with DecodeStatRecord and
 * checks the result with IsPossibleRecord, or reads the samples with StlValues. The decoder itself
 * refuses nothing, so that order matters.
 */
#include "retrieval/records.h"

#include "common/calendar.h"
#include "common/numbers.h"

namespace kx410 {

namespace {

// The pair is compared with the raw bytes, before they are halved into dB.
struct MarkerPair {
  uint8_t lmax;
  uint8_t l1;
  IntervalMarker marker;
  std::string_view text;
};

// In the order the host tests them; the first match decides.
constexpr std::array<MarkerPair, 6> kMarkers = {{
    {0, 0, IntervalMarker::Start, "Start of Measurement"},
    {1, 2, IntervalMarker::OneShotStart, "One Shot Start"},
    {2, 3, IntervalMarker::HourlyStart, "Hourly Repeat Start"},
    {3, 4, IntervalMarker::DailyStart, "Daily Repeat Start"},
    {4, 5, IntervalMarker::WeeklyStart, "Weekly Repeat Start"},
    {5, 6, IntervalMarker::Restart, "Restart"},
}};

// Record bytes are numbered from 1 as the logger documents them.
uint8_t At(std::span<const uint8_t, kRecordSize> bytes, size_t number) { return bytes[number - 1]; }

}  // namespace

std::string_view MarkerText(IntervalMarker marker) {
  for (const MarkerPair& m : kMarkers)
    if (m.marker == marker) return m.text;
  return {};
}

std::optional<IntervalMarker> MarkerOf(uint8_t lmaxByte, uint8_t l1Byte) {
  for (const MarkerPair& m : kMarkers)
    if (m.lmax == lmaxByte && m.l1 == l1Byte) return m.marker;
  return std::nullopt;
}

// Byte 1 of a short-term Leq record with values is 101 or more, so it fails the minute test. Day 0
// and month 0 pass here and are refused later by IsPossibleRecord.
bool IsIntervalRecord(std::span<const uint8_t, kRecordSize> bytes) {
  return At(bytes, 3) <= 31 && At(bytes, 4) <= 12 && At(bytes, 2) < 24 && At(bytes, 1) < 60;
}

bool IsPossibleRecord(const StatRecord& r) {
  if (r.year < 1991 || r.year > 2090) return false;
  // The month must be checked before it indexes kDaysInMonth below.
  if (r.month < 1 || r.month > 12 || r.hour > 23 || r.minute > 59) return false;
  const bool leap = r.year % 4 == 0 && (r.year % 100 != 0 || r.year % 400 == 0);
  const int days = kDaysInMonth[static_cast<size_t>(r.month)] + (r.month == 2 && leap ? 1 : 0);
  if (r.day < 1 || r.day > days) return false;
  // Must come before the level check: Restart's bytes 5 and 6 decode to 2.5 and 3.0, an L1 above
  // Lmax.
  if (r.marker) return true;
  // levels[0] is Lmax; a level equal to it is accepted.
  for (size_t i = 1; i < r.levels.size(); ++i)
    if (r.levels[i] > r.levels[0]) return false;
  return true;
}

// Byte 200 gives 203.92 + 800 = 1003.92, returned as 1004; the whole byte range spans 800 to 1060.
int PressureFromByte(uint8_t byte) {
  // Single precision, as the host always computed it.
  const float hpa = static_cast<float>(byte) * 1.0196f + 800.0f;
  return static_cast<int>(RoundHalfEven(hpa));
}

StatRecord DecodeStatRecord(std::span<const uint8_t, kRecordSize> bytes, bool pressure) {
  StatRecord r;
  r.minute = At(bytes, 1);
  r.hour = At(bytes, 2);
  r.day = At(bytes, 3);
  r.month = At(bytes, 4);
  r.year = 1900 + At(bytes, 5);
  r.batteryOrPressure = pressure ? PressureFromByte(At(bytes, 6)) : At(bytes, 6);
  // Bytes 7 to 16 hold half decibels: 189 becomes 94.5.
  for (size_t i = 0; i < r.levels.size(); ++i) r.levels[i] = static_cast<float>(At(bytes, 7 + i)) / 2.0f;
  // Half degrees offset by 80: byte 125 is 22.5, byte 0 is -40.
  r.temperature = (static_cast<float>(At(bytes, 17)) - 80.0f) / 2.0f;
  // Low byte first: 16 and 14 make 16 + 256 * 14 = 3600.
  r.samples = At(bytes, 18) + 256 * At(bytes, 19);
  // The levels stay filled in for a marker too; a restart line prints them from L1 on.
  r.marker = MarkerOf(At(bytes, 7), At(bytes, 8));
  return r;
}

std::optional<std::array<float, kStlValuesPerRecord>> StlValues(std::span<const uint8_t, kRecordSize> bytes) {
  // Byte 1 is 100 + the short-term Leq interval in seconds.
  if (At(bytes, 1) < 101 || At(bytes, 1) > 115) return std::nullopt;
  std::array<float, kStlValuesPerRecord> values{};
  // Bytes 2 to 16 are read; the last three are ignored.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(At(bytes, 2 + i)) / 2.0f;
  return values;
}

std::string RecordDateText(const StatRecord& r) {
  return std::to_string(r.day) + "/" + std::to_string(r.month) + "/" + std::to_string(r.year);
}

std::string RecordTimeText(const StatRecord& r) { return std::to_string(r.hour) + ":" + TwoDigits(r.minute); }

// Divides the pointer span in CsvHeaderLines, so it must never be 0; any option other than 1 or 2
// falls back to 16.
int MemoryUnitsPerInterval(int extendedMemory) {
  switch (extendedMemory) {
    case 1: return 1;
    case 2: return 2;
    default: return 16;
  }
}

}  // namespace kx410
