/*
 * Pins the exact texts and rounding of the number and text helpers with tables and single checks.
 * The expected strings include their blanks, so a changed sign place or padding fails a test even
 * where the value is still right.
 */
#include "common/numbers.h"

#include <gtest/gtest.h>

#include <limits>

#include "common/failure.h"

namespace kx410 {
namespace {

TEST(NumberText, FollowsTheConsoleConvention) {
  struct Case {
    double value;
    const char* text;
  };
  // A number that isn't negative has a blank in the sign's place, and a zero before the point is
  // dropped. At most seven significant digits are kept: 1000000.5 loses its half, and 12345678,
  // with eight digits before the point, turns to the exponent form.
  const Case cases[] = {
      {93.99998, " 93.99998"},
      {21.375, " 21.375"},
      {-2.5, "-2.5"},
      {.0625, " .0625"},
      {90.0625, " 90.0625"},
      {0, " 0"},
      {0.5, " .5"},
      {-0.5, "-.5"},
      {2400, " 2400"},
      {1234567, " 1234567"},
      {68, " 68"},
      {25.0, " 25"},
      {1.0 / 3.0, " .3333333"},
      {100.1, " 100.1"},
      {12345678, " 1.234568E+07"},
      {1.5, " 1.5"},
      {65535, " 65535"},
      {999999.5, " 999999.5"},
      {1000000, " 1000000"},
      {1000000.5, " 1000000"},
      {-40.5, "-40.5"},
      {0.25, " .25"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  EXPECT_EQ(PrintedNumber(-2.5), "-2.5 ");
  EXPECT_EQ(NumberDigits(3), "3");
  EXPECT_EQ(NumberDigits(-3), "-3");
}

// Whatever arithmetic produced it, a number always has a text: beyond single
// precision it is an infinity, and those and NaN get fixed texts.
TEST(NumberText, NeverFailsForAnyValue) {
  struct Case {
    double value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 3.4e38 still fits single precision, 1e39 does not. -1e-50 shrinks to zero and must not keep
  // its minus sign.
  const Case cases[] = {
      {inf, " INF"},
      {-inf, "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), " NAN"},
      {1e39, " INF"},
      {-std::numeric_limits<double>::max(), "-INF"},
      {3.4e38, " 3.4E+38"},
      {1e-50, " 0"},
      {-1e-50, " 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.value;
  EXPECT_EQ(NumberDigits(inf), "INF");
}

TEST(ReadNumber, TakesTheLeadingNumberAndIgnoresTheRest) {
  struct Case {
    const char* text;
    double value;
  };
  // Reading stops at the first character that cannot continue the number, such as the second point
  // of "1.2.3"; with no digits at all the result is 0.
  const Case cases[] = {
      {"  42", 42}, {"-7.5dB", -7.5}, {"+3", 3},  {".25", .25},  {"1.2.3", 1.2},
      {"", 0},      {"abc", 0},       {"  -", 0}, {"12 34", 12}, {"9600\r", 9600},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReadNumber(c.text), c.value) << c.text;
}

TEST(FormatField, ThreeDigitsAndOneDecimal) {
  EXPECT_EQ(FormatField(25.0, 3, 1), " 25.0");
  EXPECT_EQ(FormatField(0.0, 3, 1), "  0.0");
  // The minus sign takes one of the three places before the point.
  EXPECT_EQ(FormatField(-5.0, 3, 1), " -5.0");
  EXPECT_EQ(FormatField(-40.0, 3, 1), "-40.0");
  // Four digits overflow the three places: the number is written whole behind a percent sign, not
  // cut.
  EXPECT_EQ(FormatField(1234.0, 3, 1), "%1234.0");
}

TEST(Rounding, HalfGoesToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
  EXPECT_EQ(RoundHalfEven(932.5), 932);
  EXPECT_EQ(RoundHalfEven(28.5), 28);
  EXPECT_EQ(RoundHalfEven(2.51), 3);
  EXPECT_EQ(ToInt16(32767.4), 32767);
  try {
    // The tie goes to the even 32768, one beyond the 16-bit range, whereas 32767.4 above rounds
    // down and fits.
    ToInt16(32767.5);
    FAIL() << "no overflow";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), 6);
  }
}

TEST(FixedText, CutsOrPads) {
  EXPECT_EQ(FitText("DIRECT", 5), "DIREC");
  EXPECT_EQ(FitText("v1.5 ", 8), "v1.5    ");
  EXPECT_EQ(FitText("", 3), "   ");
  EXPECT_EQ(UpperCase("com2"), "COM2");
  EXPECT_EQ(TrimRight("data   "), "data");
  EXPECT_EQ(Trim("  x y  "), "x y");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(59), "59");
}

}  // namespace
}  // namespace kx410
