#pragma once
// The settings block of the short Leq history and analog statistics
// options, and the small calculations of the measurement dialogues. Pure:
// nothing here touches the port or the screen.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx410 {

// Commands of the measurement exchanges.
enum class MeasurementCommand : uint8_t {
  Initialise = 24,  // the ASCII cancel code: clears all logged data
  StartStop = 'C',  // toggles between standby and logging
  Calibrate = 'Z',
  WriteSettings = 'i',
};

// The 16-byte settings block of "h" and "i", bytes 1..16 in wire order.
struct SettingsBlock {
  std::array<int16_t, 8> analogChannel{};  // bytes 1..8: statistic codes 0..11
  int16_t memoryRecycling = 0;  // byte 9: 1 = the logger may overwrite buffer 1
  int16_t recycledFlag = 0;     // byte 10: set by the logger once it has
  int16_t stlInterval = 0;      // byte 11: short-term Leq seconds, 0 = off
  int16_t bk2155Connected = 0;  // byte 12
  int16_t meterRangeLow = 0;    // byte 13
  int16_t meterRangeHigh = 0;   // byte 14
  int16_t byte15 = 0;           // bytes 15 and 16 go back as they came
  int16_t byte16 = 0;

  bool operator==(const SettingsBlock&) const = default;
};

inline constexpr size_t kSettingsBytes = 16;
inline constexpr int kHighestStatisticCode = 11;

// nullopt when fewer than 16 bytes are given.
std::optional<SettingsBlock> DecodeSettingsBlock(std::span<const uint8_t> bytes);
// The 16 bytes after "i".
std::vector<uint8_t> EncodeSettingsBlock(const SettingsBlock& block);

// The four-character name of an analog output statistic ("SPL ", "L10 ");
// a code without a name shows as "None", the code the set-up dialogue
// resets such a channel to.
std::string StatisticName(int code);

// The statistical intervals a measurement can use, in minutes.
bool IsStatisticalInterval(int minutes);

// Whether the logger's memory has no room for another measurement: the
// pointer on the scale of the fitted memory is beyond 2046.
bool MemoryIsFull(int16_t memoryPointer, int extendedMemory);

// The reference level of a set of live level samples (tenths of a dB): the
// level in dB of their mean amplitude, in single precision. Throws
// PlatformError 6 (numeric overflow) when that has no finite value.
float ReferenceLevel(std::span<const int16_t> samples);

}  // namespace kx410
