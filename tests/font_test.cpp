// The screen font built into the programs: the look of the screen is that
// of the code page 850 console font the console read at run time before.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>
#include <set>

#include "platform/font.h"

namespace kx410 {
namespace {

// FNV-1a over the glyphs of the code points in `codes`, in that order.
uint64_t Digest(const Font& font, const std::vector<int>& codes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (int c : codes)
    for (uint8_t row : font.Glyph(static_cast<uint8_t>(c))) h = (h ^ row) * 0x100000001b3u;
  return h;
}

std::vector<int> Codes(int from, int to, std::vector<int> also = {}) {
  std::vector<int> codes;
  for (int c = from; c <= to; ++c) codes.push_back(c);
  codes.insert(codes.end(), also.begin(), also.end());
  return codes;
}

// The code points whose glyphs differ from console-data's cp850-8x8: accented
// letters only code page 850 has, which only a logger's own texts bring.
const std::set<int> kRedrawn{145, 182, 198, 210, 221, 224, 226, 227, 228, 229, 234};

std::vector<int> AllBut(const std::set<int>& left) {
  std::vector<int> codes;
  for (int c = 0; c < 256; ++c)
    if (!left.contains(c)) codes.push_back(c);
  return codes;
}

TEST(ScreenFont, TheConsolesOwnCharactersLookAsBefore) {
  // The digests are those of /usr/share/consolefonts/cp850-8x8.psf.gz of
  // console-data 2:1.12-9, taken when the console still read that file.
  const Font font = Font::BuiltIn();
  EXPECT_EQ(Digest(font, Codes(32, 126, {248})), 0xe25986c95a78ed63u) << "printable ASCII and the degree sign";
  EXPECT_EQ(Digest(font, AllBut(kRedrawn)), 0xb00127ead461abc0u) << "the 245 glyphs both fonts share";
}

TEST(ScreenFont, MatchesTheConsoleDataFontWhereItIsInstalled) {
  // The same check against the file itself, on a machine that still has it.
  const char* path = "/usr/share/consolefonts/cp850-8x8.psf.gz";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed (console-data)";
  const Font before = Font::Load(path), now = Font::BuiltIn();
  for (int c = 0; c < 256; ++c) {
    const bool same = before.Glyph(static_cast<uint8_t>(c)) == now.Glyph(static_cast<uint8_t>(c));
    EXPECT_EQ(same, !kRedrawn.contains(c)) << "code point " << c;
  }
}

TEST(ScreenFont, ThePcsOwnFontIsDrawnWhereItIsThereElseTheBuiltInOne) {
  // A PSF1 font of 256 glyphs of 8 bytes, every row of glyph g the byte g.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("kx410-font-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "pc.psf";
  {
    std::ofstream out(file, std::ios::binary);
    out << '\x36' << '\x04' << '\x00' << '\x08';
    for (int g = 0; g < 256; ++g)
      for (int r = 0; r < 8; ++r) out << static_cast<char>(g);
  }
  const Font pc = Font::Screen(file.string());
  EXPECT_EQ(pc.Glyph(0xC5)[3], 0xC5);
  EXPECT_EQ(pc.Glyph(0x41)[0], 0x41);

  const Font builtIn = Font::BuiltIn();
  for (const auto& missing : {folder / "none.psf.gz", folder}) {
    const Font f = Font::Screen(missing.string());
    for (int c = 0; c < 256; ++c)
      EXPECT_EQ(f.Glyph(static_cast<uint8_t>(c)), builtIn.Glyph(static_cast<uint8_t>(c)))
          << missing << " code " << c;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kx410
