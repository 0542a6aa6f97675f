/*
 * Checks how KX410.DEF is read into Settings and written back, on real files in temporary folders.
 * The first two tests go through a full round trip, comparing the parsed fields and then the bytes
 * written. The others feed in damaged or absent files, first straight to ReadDefinitionsFile,
 * which throws DefinitionsError, then through a whole console run, which has to end with a fatal
 * report.
 */
#include "settings/definitions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/failure.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

std::string Slurp(const std::filesystem::path& p) {
  // Binary mode keeps the CR LF pairs as they are on disk, which the byte-for-byte comparisons
  // depend on.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Put(const std::filesystem::path& p, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on disk before a test
  // reads it. An existing file is replaced.
  std::ofstream(p, std::ios::binary) << text;
}

const char* kShipped =
    "\"data                            \"\r\n0\r\n\"000\"\r\n7\r\n8\r\n4\r\n14\r\n4\r\n2\r\n6\r\n5\r\n"
    "14\r\n4\r\n15\r\n6\r\n9600\r\n\"COM1\"\r\n\"DIREC\"\r\n\"TONE \"\r\n";

TEST(DefinitionsFile, ShippedFileReadsAndWritesBackByteForByte) {
  const auto dir = MakeTempFolder();
  Put(dir / "KX410.DEF", kShipped);
  DiskFiles files(dir);
  const Settings s = ReadDefinitionsFile(files);
  EXPECT_EQ(s.dataPath, "data" + std::string(28, ' '));
  EXPECT_EQ(s.serviceCode, "000");
  EXPECT_EQ(s.colourTable, kColourScheme);
  EXPECT_EQ(s.pcBaudRate, 9600);
  EXPECT_EQ(s.comPortName, "COM1");
  EXPECT_EQ(s.commPath, "DIREC");
  EXPECT_EQ(s.dialProtocol, "TONE ");
  WriteDefinitionsFile(files, s);
  EXPECT_EQ(Slurp(dir / "KX410.DEF"), kShipped);
  // Ties the constant above to the file in the work folder, so that neither can change alone.
  EXPECT_EQ(Slurp(std::filesystem::path(KX410_SOURCE_DIR) / "work/KX410.DEF"), kShipped);
  std::filesystem::remove_all(dir);
}

TEST(DefinitionsFile, FieldsAreCutOrFilledAndTheReservedItemIsWrittenAsZero) {
  const auto dir = MakeTempFolder();
  // Bare LF line ends and unquoted text are accepted too; the port name loses its leading blanks
  // and ends at the comma.
  Put(dir / "KX410.DEF",
      "\"C:\\A\\VERY\\LONG\\DATA\\PATH\\BEYOND\\32\\CHARS\"\n-123\nTVNX\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n"
      "10\n11\n2400\n  com2 , ignored\n\"DIRECT\"\n\"PULSE\"\n");
  DiskFiles files(dir);
  const Settings s = ReadDefinitionsFile(files);
  EXPECT_EQ(s.dataPath, "C:\\A\\VERY\\LONG\\DATA\\PATH\\BEYOND\\");  // 32 characters
  EXPECT_EQ(s.serviceCode, "TVN");
  EXPECT_EQ(s.comPortName, "com2");
  EXPECT_EQ(s.commPath, "DIREC");
  EXPECT_EQ(s.pcBaudRate, 2400);
  WriteDefinitionsFile(files, s);
  const std::string text = Slurp(dir / "KX410.DEF");
  EXPECT_EQ(text.substr(0, 42), "\"C:\\A\\VERY\\LONG\\DATA\\PATH\\BEYOND\\\"\r\n0\r\n\"TV");
  EXPECT_NE(text.find("\"com2\"\r\n\"DIREC\"\r\n\"PULSE\"\r\n"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(DefinitionsFile, DamagedFilesNameTheLine) {
  struct Case {
    const char* legend;
    std::string content;
    const char* expected;  // part of the message
  };
  std::string lines[19];
  std::istringstream in(kShipped);
  // getline leaves the CR on each item, so join's "\n" restores the CR LF.
  for (auto& l : lines) std::getline(in, l);
  auto join = [&](int upTo) {
    std::string s;
    for (int i = 0; i < upTo; ++i) s += lines[i] + "\n";
    return s;
  };
  std::string wordForNumber = join(19);
  wordForNumber.replace(wordForNumber.find("9600"), 4, "fast");
  std::string overLong = join(19);
  overLong.insert(0, "\"" + std::string(300, 'x'));
  const Case cases[] = {
      {"short file", join(12), "line 13 is missing"},
      {"empty file", "", "line 1 is missing"},
      {"text for a number", wordForNumber, "line 16"},
      {"over-long line", overLong, "line 1 is longer"},
  };
  for (const auto& c : cases) {
    const auto dir = MakeTempFolder();
    Put(dir / "KX410.DEF", c.content);
    DiskFiles files(dir);
    try {
      ReadDefinitionsFile(files);
      ADD_FAILURE() << c.legend << ": no error";
    } catch (const DefinitionsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.legend << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("KX410.DEF"), std::string::npos) << c.legend;
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(DefinitionsFile, MissingOrDamagedFileEndsTheConsoleWithAReport) {
  {
    Rig::Options options;
    options.settings.reset();
    Rig rig(options);
    const auto status = rig.Run();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    // Stops here if there is no report, as the next lines index the first one.
    ASSERT_EQ(rig.platform().fatalReports.size(), 1u);
    EXPECT_NE(rig.platform().fatalReports[0].find("KX410.DEF"), std::string::npos);
    EXPECT_NE(rig.platform().fatalReports[0].find("No such file"), std::string::npos)
        << rig.platform().fatalReports[0];
  }
  {
    Rig rig;
    Put(rig.Folder() / "KX410.DEF", "\"data\"\n0\n");
    const auto status = rig.Run();
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    ASSERT_EQ(rig.platform().fatalReports.size(), 1u);
    EXPECT_NE(rig.platform().fatalReports[0].find("line 3"), std::string::npos);
  }
}

}  // namespace
}  // namespace kx410::test
