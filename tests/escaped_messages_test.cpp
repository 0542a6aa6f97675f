// What a file holds, quoted in a message for the error stream: a control
// character planted in ports.conf, a data file or the definitions file, or
// in a device path, must not act on the terminal that shows the message
// (clear it, move its cursor, retitle its window). It is shown escaped.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "batch_support.h"
#include "common/failure.h"
#include "common/numbers.h"
#include "platform/posix/ports_file.h"
#include "platform/posix/termios_serial.h"
#include "settings/definitions.h"

namespace kx410::test {
namespace {

// The first byte that would act on a terminal (a line end between whole
// messages aside), or "" when there is none.
std::string ActingByte(const std::string& text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n') || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      return hex;
    }
  }
  return "";
}

TEST(VisibleText, ControlCharactersAndBytesThatAreNoUtf8ShowEscaped) {
  const struct {
    const char* legend;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text stays", "COM1 = /dev/ttyUSB0", "COM1 = /dev/ttyUSB0"},
      {"a folder with a backslash stays", "data\\PLOT1.csv", "data\\PLOT1.csv"},
      {"UTF-8 stays",
       "Caf\xC3\xA9 12\xC2\xB0"
       "C \xE2\x94\x80 \xF0\x9F\x94\x8A",
       "Caf\xC3\xA9 12\xC2\xB0"
       "C \xE2\x94\x80 \xF0\x9F\x94\x8A"},
      {"tab and line ends", "a\tb\r\nc", "a\\tb\\r\\nc"},
      {"clear screen", "\x1b[2J\x1b[H", "\\x1B[2J\\x1B[H"},
      {"window title", "\x1b]0;root\x07", "\\x1B]0;root\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"a C1 control in UTF-8",
       "\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},
      {"a code page 850 byte", "Caf\x82", "Caf\\x82"},
      {"a sequence cut short", "\xE2\x94", "\\xE2\\x94"},
      {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.legend;
}

TEST(EscapedMessages, PortsFileLinesQuotedInItsErrors) {
  const struct {
    const char* legend;
    std::string file;
  } cases[] = {
      {"a line without =", "\x1b[2J\x1b]0;owned\x07\n"},
      {"an unknown key", "COM\x1b[1A3 = /dev/ttyUSB0\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.file);
    try {
      ParsePortsFile(in, "ports.conf");
      ADD_FAILURE() << c.legend << ": accepted";
    } catch (const PortsFileError& e) {
      EXPECT_EQ(ActingByte(e.what()), "") << c.legend << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("\\x1B["), std::string::npos) << c.legend << ": " << e.what();
    }
  }
}

// A device path from ports.conf, in the advice and the failure of an open.
TEST(EscapedMessages, DevicePathsInTheAdviceOfAPortThatCannotBeOpened) {
  std::vector<std::string> advice;
  TermiosSerialDevices devices({{"COM1", "/dev/kx410-\x1b[2J-none"}},
                               [&](const std::string& text) { advice.push_back(text); });
  try {
    devices.Open("COM1", LoggerLineSettings(9600));
    ADD_FAILURE() << "opened";
  } catch (const PlatformError& e) {
    EXPECT_EQ(ActingByte(e.detail()), "") << e.detail();
    EXPECT_NE(e.detail().find("/dev/kx410-\\x1B[2J-none"), std::string::npos) << e.detail();
  }
  ASSERT_FALSE(advice.empty());
  for (const auto& a : advice) EXPECT_EQ(ActingByte(a), "") << a;
}

// Lines of a data file the export cannot take are named on the error
// stream with what they hold.
TEST(EscapedMessages, DataFileFieldsNamedByTheExport) {
  const std::filesystem::path folder = MakeTempFolder();
  std::ifstream day(std::filesystem::path(KX410_SOURCE_DIR) / "tests" / "plot_fixtures" / "day.csv",
                    std::ios::binary);
  std::string file;
  for (std::string line; file.size() < 2000 && std::getline(day, line);) file += line + "\n";
  file += "\"12/6/1995\",\"\x1b[2J\",74,67,62,59,52,47,45.5,44,42,56,134,18,120\r\n";
  file += "\"12/6/1995\",\"9:00\",\"\x1b]0;owned\x07\"\r\n";
  file += "\"12/6/1995\",\"9:02\",74,\x1b[1A,62,59,52,47,45.5,44,42,56,134,18,120\r\n";
  std::ofstream(folder / "BAD.csv", std::ios::binary) << file;
  const BatchResult r = RunBatchIn(folder, {"export", "BAD.csv", "--out", "bad-export.csv"});
  std::filesystem::remove_all(folder);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(ActingByte(r.err), "") << r.err;
  for (const char* shown : {"\\x1B[2J", "\\x1B]0;owned\\x07", "\\x1B[1A"})
    EXPECT_NE(r.err.find(shown), std::string::npos) << shown << " in " << r.err;
}

TEST(EscapedMessages, DefinitionsFileItemsQuotedInItsErrors) {
  const std::filesystem::path folder = MakeTempFolder();
  DiskFiles files(folder);
  WriteDefinitionsFile(files, ShippedSettings());
  std::ifstream in(folder / kDefinitionsFileName, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The rate, line 16, made a terminal's command.
  const size_t rate = text.find("9600");
  ASSERT_NE(rate, std::string::npos);
  text.replace(rate, 4, "\x1b[2J");
  std::ofstream(folder / kDefinitionsFileName, std::ios::binary | std::ios::trunc) << text;
  try {
    ReadDefinitionsFile(files);
    ADD_FAILURE() << "read";
  } catch (const DefinitionsError& e) {
    EXPECT_EQ(ActingByte(e.what()), "") << e.what();
    EXPECT_NE(std::string(e.what()).find("\\x1B[2J"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kx410::test
