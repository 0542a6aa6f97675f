// The calculations and texts of the measurement dialogues.

#include <gtest/gtest.h>

#include <array>

#include "common/numbers.h"
#include "measurement/codec.h"

namespace kx410 {
namespace {

TEST(MeasurementCodec, StatisticNamesAreFourCharacters) {
  const std::pair<int, const char*> cases[] = {
      {0, "None"}, {1, "LMax"}, {2, " L1 "}, {3, " L5 "},  {4, "L10 "},  {5, "L50 "},
      {6, "L90 "}, {7, "L95 "}, {8, "L99 "}, {9, "LMin"},  {10, "Leq "}, {11, "SPL "},
      {12, "None"}, {200, "None"}, {-1, "None"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(StatisticName(code), name) << code;
}

TEST(MeasurementCodec, StatisticalIntervals) {
  for (int v : {1, 2, 3, 4, 5, 6, 10, 15, 20, 30, 60}) EXPECT_TRUE(IsStatisticalInterval(v)) << v;
  for (int v : {0, -1, 7, 8, 9, 12, 45, 59, 61, 120}) EXPECT_FALSE(IsStatisticalInterval(v)) << v;
}

TEST(MeasurementCodec, MemoryCountsAsFullBeyond2046OnTheScaleOfTheFittedMemory) {
  struct Case {
    int16_t pointer;
    int extended;
    bool full;
  };
  const Case cases[] = {
      {8184, 2, false}, {8188, 2, true},     // 2046 and 2047 on the scale of 4
      {16368, 1, false}, {16376, 1, true},   // scale of 8
      {32744, 0, false}, {32745, 0, true},   // 2046.5 rounds to 2046, 2046.56 to 2047
      {32767, 0, true},  {0, 0, false},
      {-8188, 2, true},                      // the size of the pointer counts
      {8188, 5, false},                      // an unknown value takes the standard scale
  };
  for (const auto& c : cases)
    EXPECT_EQ(MemoryIsFull(c.pointer, c.extended), c.full) << c.pointer << " ext " << c.extended;
}

TEST(MeasurementCodec, ReferenceIsTheLevelOfTheMeanAmplitude) {
  struct Case {
    std::array<int16_t, 5> samples;
    const char* shown;  // the first six characters of the number's text
    int16_t stored;
  };
  const Case cases[] = {
      {{940, 940, 940, 940, 940}, " 93.99", 940},  // the factor is slightly below 20 / ln 10
      {{930, 940, 950, 940, 940}, " 94.02", 940},  // not the mean of the dB values
      {{941, 941, 941, 941, 941}, " 94.09", 941},
      {{0, 0, 0, 0, 0}, " 0", 0},
      {{940, 940, 940, 940, 0}, " 92.06", 921},  // one missed sample pulls it down
  };
  for (const auto& c : cases) {
    const float r = ReferenceLevel(c.samples);
    EXPECT_EQ(NumberText(r).substr(0, 6), c.shown) << r;
    EXPECT_EQ(ToInt16(Single(r * 10.0f)), c.stored) << r;
  }
}

}  // namespace
}  // namespace kx410
