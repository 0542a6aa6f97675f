#pragma once
// An 8 x 8 font of the PC character set (code page 850): the screen font
// built into the programs, or a console font read from a file (PSF1 or
// PSF2, plain or gzip-compressed).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kx410 {

class Font {
 public:
  // The screen font, made at build time from Debian's font packages
  // (cmake/font.cmake): the PC's VGA glyphs, the degree sign at 248.
  static Font BuiltIn();
  // The screen font: the PC's own 8 x 8 font of code page 850 where the
  // console-data package has put it, so that every glyph is drawn as the
  // instrument's PC drew it; else (nothing there, or a file that cannot be
  // read) the built-in one, which differs from it only in 11 accented
  // letters of code page 850 that reach the screen in a logger's own texts.
  static Font Screen(const std::string& pcFontPath = kPcFontPath);
  static constexpr const char* kPcFontPath = "/usr/share/consolefonts/cp850-8x8.psf.gz";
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
