#pragma once
// The definitions file KX410.DEF: the operator's settings between runs, one
// item per line in a fixed order, texts quoted at their full width.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/files.h"

namespace kx410 {

inline constexpr const char* kDefinitionsFileName = "KX410.DEF";

struct Settings {
  std::string dataPath = std::string(32, ' ');  // fixed 32
  std::string serviceCode = "   ";              // fixed 3
  std::array<int16_t, 12> colourTable{};
  int16_t pcBaudRate = 0;
  std::string comPortName = "    ";    // fixed 4
  std::string commPath = "     ";      // fixed 5
  std::string dialProtocol = "     ";  // fixed 5

  bool operator==(const Settings&) const = default;
};

// A definitions file whose content cannot be used; the message names the
// file, the line and what is wrong with it.
class DefinitionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the 19 items. Throws DefinitionsError for a short file, a text where
// a number belongs or an over-long line, and PlatformError when the file
// cannot be opened or read, or is no settings file (a folder, a FIFO, a
// device, a file far too large).
Settings ReadDefinitionsFile(TextFiles& files);

// Writes the 19 lines anew. Throws PlatformError when the file cannot be
// written.
void WriteDefinitionsFile(TextFiles& files, const Settings& settings);

// The colour schemes the operator can choose.
inline constexpr std::array<int16_t, 12> kColourScheme = {7, 8, 4, 14, 4, 2, 6, 5, 14, 4, 15, 6};
inline constexpr std::array<int16_t, 12> kMonochromeScheme = {7, 0, 15, 15, 15, 0, 15, 15, 15, 15, 15, 0};

}  // namespace kx410
