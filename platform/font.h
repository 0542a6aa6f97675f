#pragma once
// An 8 x 8 font of the PC character set, read at run time from a console
// font on the host (PSF1 or PSF2, plain or gzip-compressed).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kx410 {

class Font {
 public:
  // Where Debian's console-data package puts the code page 850 font, whose
  // printable ASCII and character 248 (the degree sign) match the PC's.
  static constexpr const char* kDefaultPath = "/usr/share/consolefonts/cp850-8x8.psf.gz";

  // Throws std::runtime_error naming the file and the reason.
  static Font Load(const std::string& path);
  // Parses an unpacked font image. Throws std::runtime_error when it is not
  // an 8 x 8 font of at least 256 glyphs.
  static Font Parse(const std::vector<uint8_t>& data);

  // Eight rows of one glyph, bit 7 the leftmost pixel.
  const std::array<uint8_t, 8>& Glyph(uint8_t ch) const { return glyphs_[ch]; }

 private:
  std::array<std::array<uint8_t, 8>, 256> glyphs_{};
};

}  // namespace kx410
