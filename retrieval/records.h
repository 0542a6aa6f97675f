#pragma once
// The logger's download records, decoded. Every record arrives as ">" and
// 19 bytes; it is an interval record (statistics of one interval, or a
// marker standing for an event) or a short-term Leq record. Pure: nothing
// here touches the port, the screen or a file.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kx410 {

inline constexpr size_t kRecordSize = 19;  // after the lead byte
inline constexpr uint8_t kRecordLead = '>';
inline constexpr uint8_t kDownloadEnd = '<';
inline constexpr size_t kStlValuesPerRecord = 15;

// Events the logger writes into a buffer as interval records whose Lmax and
// L1 bytes form a fixed pair.
enum class IntervalMarker { Start, OneShotStart, HourlyStart, DailyStart, WeeklyStart, Restart };

// The text a marker line carries in the data file.
std::string_view MarkerText(IntervalMarker marker);

// The marker for an (Lmax byte, L1 byte) pair, tested in the logger's order;
// nullopt for a measurement.
std::optional<IntervalMarker> MarkerOf(uint8_t lmaxByte, uint8_t l1Byte);

// Bytes 1..4 (minute, hour, day, month) within range make an interval
// record; anything else is a short-term Leq record.
bool IsIntervalRecord(std::span<const uint8_t, kRecordSize> bytes);

// One interval record, decoded.
struct StatRecord {
  int minute = 0;
  int hour = 0;
  int day = 0;
  int month = 0;
  int year = 1900;            // 1900 + byte 5
  int batteryOrPressure = 0;  // the battery byte, or hPa with the pressure option
  // Lmax, L1, L5, L10, L50, L90, L95, L99, Lmin, Leq in dB (steps of 0.5).
  std::array<float, 10> levels{};
  float temperature = 0;  // degrees Celsius
  int32_t samples = 0;
  std::optional<IntervalMarker> marker;

  bool operator==(const StatRecord&) const = default;
};

// Decodes an interval record; with `pressure` byte 6 is a barometric
// pressure reading, otherwise the battery.
StatRecord DecodeStatRecord(std::span<const uint8_t, kRecordSize> bytes, bool pressure);

// Whether an interval record can be what the logger measured: its stamp a
// real date and time within the years the logger's clock can hold (1991 to
// 2090, the window its headers are read in), and, for a measurement, no
// level above the interval's maximum. A record garbled on the line, or read
// out of step with the stream, fails this more often than not; markers
// carry no levels to check.
bool IsPossibleRecord(const StatRecord& r);

// Pressure from its byte: byte * 1.0196 + 800 hPa, to the nearest integer.
int PressureFromByte(uint8_t byte);

// The 15 values of a short-term Leq record (bytes 2..16, in dB) when byte 1
// lies between 101 and 115; nullopt for a record that carries nothing to
// save.
std::optional<std::array<float, kStlValuesPerRecord>> StlValues(std::span<const uint8_t, kRecordSize> bytes);

// "5/3/1995" and "9:05": no blanks, no leading zeros but the minute's.
std::string RecordDateText(const StatRecord& r);
std::string RecordTimeText(const StatRecord& r);

// Logger memory units per interval record: 1 or 2 with the extended memory
// options 1 and 2, otherwise 16.
int MemoryUnitsPerInterval(int extendedMemory);

}  // namespace kx410
