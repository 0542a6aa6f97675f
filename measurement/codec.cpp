#include "measurement/codec.h"

#include <cmath>

#include "common/bytes.h"
#include "common/numbers.h"
#include "common/failure.h"

namespace kx410 {

std::string StatisticName(int code) {
  static constexpr const char* kNames[] = {"None", "LMax", " L1 ", " L5 ", "L10 ", "L50",
                                           "L90",  "L95",  "L99",  "LMin", "Leq",  "SPL"};
  if (code < 0 || code > kHighestStatisticCode) code = 0;
  return FitText(kNames[code], 4);
}

bool IsStatisticalInterval(int minutes) {
  for (int valid : {1, 2, 3, 4, 5, 6, 10, 15, 20, 30, 60})
    if (minutes == valid) return true;
  return false;
}

bool MemoryIsFull(int16_t memoryPointer, int extendedMemory) {
  // The pointer counts in units of the fitted memory; on this scale every
  // memory holds 2047 records.
  const float divisor = extendedMemory == 1 ? 8.0f : extendedMemory == 2 ? 4.0f : 16.0f;
  const int64_t d = RoundHalfEven(std::fabs(static_cast<float>(memoryPointer) / divisor));
  return d < 0 || d > 2046;
}

float ReferenceLevel(std::span<const int16_t> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (int16_t level : samples) sum += std::pow(10.0f, static_cast<float>(level) / 200.0f);
  // 8.685888 is 20 / ln 10 as the instrument's single precision holds it.
  const float reference = std::log(sum / static_cast<float>(samples.size())) * 8.685888f;
  // A garbled sample of 770 dB or more overflows the sum; samples far below
  // the range make it vanish, and the logarithm of 0 has no value either.
  if (!std::isfinite(reference)) throw PlatformError(kOverflow, "reference level sum out of range");
  return reference;
}

}  // namespace kx410
