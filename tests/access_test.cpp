// The access codes come from ACCESS.DEF, not from the program.

#include "settings/access.h"
#include "answered_logger.h"

#include <gtest/gtest.h>

#include <fstream>

#include "rig/rig.h"

namespace kx410::test {
namespace {

// Writes access-code files into temporary folders and checks which codes are read from them and
// what those codes open. The first test calls ReadAccessCodes directly, then puts questions to
// codes built by hand. The second runs a whole rig, where the service code in the settings must
// match the one in the file before the menu bar shows Maint. and F6 leads to page 3.
TEST(AccessCodes, ReadFromTheirFile) {
  struct Case {
    const char* legend;
    std::optional<std::string> content;  // nullopt: no file
    std::string service, marker;
  };
  const Case cases[] = {
      {"shipped file", "\"TVN\"\r\n\"PXJ\"\r\n", "TVN", "PXJ"},
      {"no file", std::nullopt, "", ""},
      {"empty file", "", "", ""},
      {"only the service code", "\"ABC\"\r\n", "ABC", ""},
      {"a blank code is none", "\"   \"\r\n\"XYZ\"\r\n", "", "XYZ"},
      {"blanks around the codes", "\"   TVN\"\r\n\" PXJ \"\r\n", "TVN", "PXJ"},
  };
  for (const auto& c : cases) {
    const auto dir = MakeTempFolder();
    if (c.content) std::ofstream(dir / kAccessCodesFileName, std::ios::binary) << *c.content;
    DiskFiles files(dir);
    const AccessCodes codes = ReadAccessCodes(files);
    EXPECT_EQ(codes.service, c.service) << c.legend;
    EXPECT_EQ(codes.marker, c.marker) << c.legend;
    std::filesystem::remove_all(dir);
  }
  // An empty or blank code does not match even the same blanks, so a folder without the file opens
  // nothing.
  const AccessCodes none;
  EXPECT_FALSE(none.Service("   "));
  EXPECT_FALSE(none.Markers(""));
  const AccessCodes blank{"   ", "   "};
  EXPECT_FALSE(blank.Service("   "));
  EXPECT_FALSE(blank.Markers("   "));
  const AccessCodes shipped{"TVN", "PXJ"};
  EXPECT_TRUE(shipped.Service("TVN"));
  EXPECT_FALSE(shipped.Service("PXJ"));
  EXPECT_TRUE(shipped.Markers("PXJ"));
  // The service code also opens the markers, but the marker code does not open the service page,
  // and upper and lower case differ.
  EXPECT_TRUE(shipped.Markers("TVN"));
  EXPECT_FALSE(shipped.Markers("tvn"));
}

TEST(AccessCodes, TheServicePageOpensOnlyForTheCodeInTheFile) {
  struct Case {
    const char* legend;
    bool shippedFile;
    const char* fileContent;  // replaces the shipped file when set
    const char* serviceCode;
    bool unlocked;
  };
  const Case cases[] = {
      {"shipped codes", true, nullptr, "TVN", true},
      {"no access file", false, nullptr, "TVN", false},
      {"a code of the site's own", true, "\"K9Q\"\r\n\"PXJ\"\r\n", "K9Q", true},
      {"the old code after a change", true, "\"K9Q\"\r\n\"PXJ\"\r\n", "TVN", false},
      {"blanks before the code in the file", true, "\"   TVN\"\r\n\"PXJ\"\r\n", "TVN", true},
      {"a blank code with blanks before the code", true, "\"   TVN\"\r\n\"PXJ\"\r\n", "   ", false},
  };
  for (const auto& k : cases) {
    Rig::Options options;
    options.accessCodes = k.shippedFile;
    options.settings->serviceCode = k.serviceCode;
    Rig rig(options);
    // Written once the rig has its folder and before Start, so that the content is in place when
    // the program starts.
    if (k.fileContent) std::ofstream(rig.Folder() / kAccessCodesFileName, std::ios::binary) << k.fileContent;
    rig.Start();
    Console& c = rig.console();
    // The link is marked as answered without an exchange, so only the codes decide between the
    // cases.
    AnsweredLogger(c.link).Linked();
    c.screen.DrawMenuBar();
    EXPECT_EQ(rig.Text(59, 54, 6), k.unlocked ? "Maint." : "      ") << k.legend;
    rig.Keys().Push(keys::F(6));
    c.dispatcher.DispatchKey();
    EXPECT_EQ(c.screen.MenuPage(), k.unlocked ? 3 : 0) << k.legend;
  }
}

}  // namespace
}  // namespace kx410::test
