#include "sim/level_model.h"

#include <algorithm>
#include <cmath>

namespace kx410::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Events fall in fixed slots so that each slot can be evaluated on its own:
// at most one event per slot, starting early enough to end inside it.
constexpr double kSlotSeconds = 120.0;
constexpr double kMaxEventSeconds = 20.0;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double PowerSum(double a, double b) {
  return 10.0 * std::log10(std::pow(10.0, a / 10.0) + std::pow(10.0, b / 10.0));
}

}  // namespace

double LevelModel::Unit(uint64_t a, uint64_t b) const {
  const uint64_t h = Mix(seed_ ^ Mix(a ^ Mix(b)));
  return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53);
}

double LevelModel::Jitter(double seconds) const {
  // Value noise: random values at whole seconds, blended smoothly between.
  const double f = std::floor(seconds);
  const auto i = static_cast<int64_t>(f);
  const double t = seconds - f;
  const double a = Unit(1, static_cast<uint64_t>(i)) * 2.0 - 1.0;
  const double b = Unit(1, static_cast<uint64_t>(i + 1)) * 2.0 - 1.0;
  const double w = (1.0 - std::cos(t * kPi)) / 2.0;
  return (a * (1.0 - w) + b * w) * s_.jitterDb;
}

double LevelModel::EventAt(double seconds, int64_t slot) const {
  const auto key = static_cast<uint64_t>(slot);
  const double chance = s_.eventsPerHour * kSlotSeconds / 3600.0;
  if (Unit(2, key) >= chance) return -100.0;
  const double start = slot * kSlotSeconds + Unit(3, key) * (kSlotSeconds - kMaxEventSeconds);
  const double duration = 5.0 + Unit(4, key) * (kMaxEventSeconds - 5.0);
  const double peak = s_.eventPeakMinDb + Unit(5, key) * (s_.eventPeakMaxDb - s_.eventPeakMinDb);
  const double x = (seconds - start) / duration * 2.0 - 1.0;  // -1 .. 1 over the event
  if (x < -1.0 || x > 1.0) return -100.0;
  return peak - 18.0 * x * x;
}

double LevelModel::AmbientAt(double seconds) const {
  const double wander = s_.wanderDb * std::sin(seconds * 2.0 * kPi / 3600.0 + Unit(6, 0) * 2.0 * kPi);
  const double background = s_.ambientDb + wander + Jitter(seconds);
  const auto slot = static_cast<int64_t>(std::floor(seconds / kSlotSeconds));
  return PowerSum(background, EventAt(seconds, slot));
}

}  // namespace kx410::sim
