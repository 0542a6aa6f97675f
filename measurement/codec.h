#pragma once
// The small calculations and texts of the measurement dialogues. Pure:
// nothing here touches the port or the screen. (The settings block they
// edit is a link record, with its codec in link/codec.h.)

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx410 {

inline constexpr int kHighestStatisticCode = 11;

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
