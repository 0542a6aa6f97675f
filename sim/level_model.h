#pragma once
// The sound field at the logger's microphone: ambient noise that wanders
// slowly, with passing events (vehicles, aircraft) on top. It is a pure
// function of simulated time and a seed, so a level at a given moment is
// the same whether it is sampled live or when a pre-filled buffer is made.

#include <cstdint>

namespace kx410::sim {

struct AmbientSettings {
  double ambientDb = 48.0;      // mean background level
  double wanderDb = 3.0;        // slow swing of the background over the hour
  double jitterDb = 1.5;        // second-to-second roughness
  double eventsPerHour = 24.0;  // passing events, on average
  double eventPeakMinDb = 62.0;
  double eventPeakMaxDb = 86.0;
};

class LevelModel {
 public:
  LevelModel(const AmbientSettings& settings, uint64_t seed) : s_(settings), seed_(seed) {}
  // The A-weighted level in dB at `seconds` of simulated time (any sign).
  double AmbientAt(double seconds) const;
  const AmbientSettings& settings() const { return s_; }

 private:
  double Unit(uint64_t a, uint64_t b) const;  // uniform 0..1 from (seed, a, b)
  double Jitter(double seconds) const;
  double EventAt(double seconds, int64_t slot) const;  // dB, or very low

  AmbientSettings s_;
  uint64_t seed_;
};

}  // namespace kx410::sim
