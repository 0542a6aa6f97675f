// The calculations and texts of the measurement dialogues, and the steps of
// the start dialogue.

#include <gtest/gtest.h>

#include <array>

#include "common/numbers.h"
#include "measurement/codec.h"
#include "measurement/measurement.h"

namespace kx410 {
namespace {

// Checks the arithmetic and the decisions behind the measurement dialogues by plain calls with
// known inputs, with no logger, screen or clock involved. The first tests cover the names, limits
// and rounding that the dialogues rely on. The last one treats the start dialogue as a table: a
// step, an answer and an option give the next step, an optional message and a flag.
TEST(MeasurementCodec, StatisticNamesAreFourCharacters) {
  // Codes outside 0 to 11, negative ones included, must give "None" just as 0 does. The padding
  // blanks are part of the expected names.
  const std::pair<int, const char*> cases[] = {
      {0, "None"}, {1, "LMax"}, {2, " L1 "}, {3, " L5 "},  {4, "L10 "},  {5, "L50 "},
      {6, "L90 "}, {7, "L95 "}, {8, "L99 "}, {9, "LMin"},  {10, "Leq "}, {11, "SPL "},
      {12, "None"}, {200, "None"}, {-1, "None"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(StatisticName(code), name) << code;
}

TEST(MeasurementCodec, StatisticalIntervals) {
  for (int v : {1, 2, 3, 4, 5, 6, 10, 15, 20, 30, 60}) EXPECT_TRUE(IsStatisticalInterval(v)) << v;
  // 12 divides 60 and is still refused, so a plain divisibility test could not replace the check.
  for (int v : {0, -1, 7, 8, 9, 12, 45, 59, 61, 120}) EXPECT_FALSE(IsStatisticalInterval(v)) << v;
}

TEST(MeasurementCodec, MemoryCountsAsFullBeyond2046OnTheScaleOfTheFittedMemory) {
  struct Case {
    int16_t pointer;
    int extended;
    bool full;
  };
  // The pointer is divided by 4, 8 or 16 and rounded before it is compared with 2046. A half goes
  // to the even number: 32744 / 16 = 2046.5 gives 2046, which is not yet full. With the unknown
  // value 5, 8188 / 16 is about 512, far from full.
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
    // Levels in tenths of a dB, so 940 stands for 94.0 dB.
    std::array<int16_t, 5> samples;
    const char* shown;  // the first six characters of the number's text
    int16_t stored;
  };
  // Each level becomes an amplitude, the amplitudes are averaged and the mean is turned back into
  // dB. With four samples of 940 and one of 0 the mean is about 0.8 of the full amplitude, which
  // is 1.94 dB lower: 92.06. Five zeros are five amplitudes of 1 and give 0 dB.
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
    // The stored value is rounded, not cut off: 92.06 becomes 920.6 and is stored as 921.
    EXPECT_EQ(ToInt16(Single(r * 10.0f)), c.stored) << r;
  }
}

TEST(MeasurementCodec, StartDialogueSteps) {
  using enum StartStep;
  using A = StartAnswer;
  struct Case {
    StartStep step;
    StartAnswer answer;
    bool option;  // short Leq history or analog statistics
    StartStep next;
    const char* message;
    bool clearModes;
  };
  // The option only matters at Timers, where it inserts SettingsBlock before Interval. Escape
  // clears the modes at Timers and SettingsBlock, but not at Interval or later.
  const Case cases[] = {
      {Title, A::Accept, false, Timers, nullptr, false},
      {Title, A::Escape, false, Done, nullptr, false},
      {Timers, A::Accept, false, Interval, nullptr, false},
      {Timers, A::Accept, true, SettingsBlock, nullptr, false},
      {Timers, A::Escape, false, Done, nullptr, true},
      {SettingsBlock, A::Accept, true, Interval, nullptr, false},
      {SettingsBlock, A::Escape, true, Done, nullptr, true},
      {Interval, A::Accept, false, IntervalCheck, nullptr, false},
      {Interval, A::Refuse, false, Interval, nullptr, false},
      {Interval, A::Escape, false, Done, nullptr, false},
      {IntervalCheck, A::Accept, false, Summary, nullptr, false},
      {IntervalCheck, A::BackSpace, false, Interval, nullptr, false},
      {IntervalCheck, A::Escape, false, Done, "*** Aborted ***", false},
      {Summary, A::Accept, false, Reference, nullptr, false},
      {Summary, A::BackSpace, false, StartAgain, nullptr, false},
      {Summary, A::Escape, false, Done, "*** Cancelled ***", false},
      {Reference, A::Accept, false, Ready, nullptr, false},
      {Reference, A::Escape, false, Done, "*** Cancelled ***", false},
      {Ready, A::Accept, false, Start, nullptr, false},
      {Ready, A::Escape, false, Done, "*** Cancelled ***", false},
      {Ready, A::BackSpace, false, Ready, nullptr, false},  // not taken: asked again
      {Start, A::Accept, false, Done, nullptr, false},
  };
  for (const Case& c : cases) {
    // Step and answer share one number in the failure trace, the answer being its last digit.
    SCOPED_TRACE(static_cast<int>(c.step) * 10 + static_cast<int>(c.answer));
    const StartTransition t = NextStartStep(c.step, c.answer, c.option);
    EXPECT_EQ(t.next, c.next);
    // A null message is compared as an empty text, since a std::string must not be built from a
    // null pointer.
    EXPECT_EQ(std::string(t.message ? t.message : ""), std::string(c.message ? c.message : ""));
    EXPECT_EQ(t.clearModes, c.clearModes);
  }
}

}  // namespace
}  // namespace kx410
