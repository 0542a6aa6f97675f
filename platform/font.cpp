/*
 * Fills a table of 256 glyphs either from the array compiled into the program or from a console
 * font file, which is unpacked into memory whole before its header is checked and its rows are
 * copied. A file that cannot be opened, read or recognised raises std::runtime_error: Load passes
 * it on with the path in front, while Screen answers it with the built-in table.
 */
#include "platform/font.h"

#include <zlib.h>

#include <stdexcept>

#include "screen_font_glyphs.h"

namespace kx410 {

Font Font::BuiltIn() {
  Font font;
  for (size_t g = 0; g < 256; ++g)
    for (size_t r = 0; r < 8; ++r) font.glyphs_[g][r] = kScreenFontGlyphs[g][r];
  return font;
}

Font Font::Screen(const std::string& pcFontPath) {
  try {
    return Load(pcFontPath);
  } catch (const std::runtime_error&) {
    return BuiltIn();
  }
}

Font Font::Load(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open font " + path + "");
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  // zlib hands back a file that is not gzip-compressed unchanged, so plain and packed fonts share
  // this loop. A count of 0 ends it and a negative one is an error.
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
  const bool failed = n < 0;
  gzclose(f);
  if (failed) throw std::runtime_error("cannot read font " + path);
  try {
    return Parse(data);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

Font Font::Parse(const std::vector<uint8_t>& data) {
  Font font;
  // Lowest byte first, so 08 00 00 00 reads as 8. There is no bounds check here: the size test of
  // the branch below must come first.
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
  };
  size_t offset = 0;
  if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
    if (data[3] != 8) throw std::runtime_error("not an 8-pixel-high font");
    offset = 4;
  } else if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xb5 && data[2] == 0x4a && data[3] == 0x86) {
    const uint32_t header = u32(8), count = u32(16), bytes = u32(20), height = u32(24), width = u32(28);
    if (height != 8 || width != 8 || bytes != 8) throw std::runtime_error("not an 8 x 8 font");
    if (count < 256) throw std::runtime_error("fewer than 256 glyphs");
    offset = header;
  } else {
    throw std::runtime_error("not a PSF console font");
  }
  // With a header of 32 bytes the image needs 32 + 2048 = 2080 bytes; glyphs after the first 256
  // are ignored.
  if (data.size() < offset + 256 * 8) throw std::runtime_error("font file is truncated");
  for (size_t g = 0; g < 256; ++g)
    for (size_t r = 0; r < 8; ++r) font.glyphs_[g][r] = data[offset + g * 8 + r];
  return font;
}

}  // namespace kx410
