#pragma once
// The calendar tables of the program: day names at their fixed width and
// the days of each month, and the version text shown in the title lines and
// written into the data files.

#include <array>
#include <cstdint>
#include <string>

namespace kx410 {

// Fixed 8 characters.
inline constexpr const char* kProgramVersion = "v1.5    ";

// Days of months 1..12; February always has 28. Index 0 is not a month.
inline constexpr std::array<int16_t, 13> kDaysInMonth = {0, 31, 28, 31, 30, 31, 30,
                                                         31, 31, 30, 31, 30, 31};

// "Monday    " .. "Sunday    " for weekdays 1..7, ten blanks for 0.
inline const std::array<std::string, 8>& WeekdayNames() {
  static const std::array<std::string, 8> names = {
      "          ", "Monday    ", "Tuesday   ", "Wednesday ", "Thursday  ",
      "Friday    ", "Saturday  ", "Sunday    "};
  return names;
}

}  // namespace kx410
