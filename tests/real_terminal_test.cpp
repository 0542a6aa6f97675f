// The console in a real terminal: kx410 --display terminal runs inside a
// detached tmux session, and the screen is read back with capture-pane.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

#include "net_support.h"
#include "platform/png.h"
#include "platform/posix/launch.h"
#include "real_support.h"

namespace kx410 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test::Shell;

// One terminal line split into columns (UTF-8 sequences kept whole).
std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> cols;
  for (size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    cols.push_back(line.substr(i, len));
    i += len;
  }
  return cols;
}

class TerminalConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');  // a parameterised test's name
    folder_ = fs::temp_directory_path() / ("kx410-term-" + std::to_string(getpid()) + "-" + name);
    test::CopyWorkFolder(folder_);
    tmux_.emplace("kx410-test-" + std::to_string(getpid()), folder_);
  }
  void TearDown() override {
    tmux_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  std::string Tmux() const { return tmux_->Command(); }

  // `locale` sets the console's locale variables, as env's arguments.
  void Start(int lines, const std::string& ports = "--com1 /dev/kx410-no-such-port",
             const std::string& locale = "LANG=C.UTF-8") {
    const std::string program = std::string(KX410_BINARY_DIR) + "/kx410";
    const std::string inner = "cd " + folder_.string() + " && env " + locale + " " + program +
                              " --display terminal " + ports + "; echo $? > " +
                              (folder_ / "exit-status").string() + "; sleep 60";
    Shell(Tmux() + " new-session -d -x 80 -y " + std::to_string(lines) + " \"" + inner + "\"");
  }
  void Keys(const std::string& keys) { Shell(Tmux() + " send-keys " + keys); }
  // The terminal's lines; with `attributes`, each with the escape
  // sequences of its colours and character set (tmux marks the terminal's
  // line-drawing characters with SO and SI).
  std::vector<std::string> Screen(bool attributes = false) {
    std::vector<std::string> lines;
    const std::string text = Shell(Tmux() + " capture-pane -p" + (attributes ? " -e" : ""));
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    return lines;
  }
  // The text at a screen position (row and column from 1), `count` columns.
  std::string At(const std::vector<std::string>& screen, int row, int column, size_t count) {
    if (row < 1 || static_cast<size_t>(row) > screen.size()) return {};
    const auto cols = Columns(screen[static_cast<size_t>(row) - 1]);
    std::string out;
    for (size_t c = static_cast<size_t>(column) - 1; c < cols.size() && c < column - 1 + count; ++c)
      out += cols[c];
    return out;
  }
  // Waits up to five seconds for the screen to satisfy `ok`.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& ok) {
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < until) {
      if (ok(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitText(int row, int column, const std::string& text) {
    return WaitFor([&](const auto& s) { return At(s, row, column, Columns(text).size()) == text; });
  }
  // The status the console ended with, once the script has written it.
  std::string ExitStatus(int seconds = 30) {
    std::string status = test::WaitForLines(folder_ / "exit-status", seconds);
    if (status.empty()) return "(still running)";
    status.pop_back();
    return status;
  }
  std::string Dump() {
    std::string out;
    for (const auto& l : Screen()) out += l + "\n";
    return out;
  }

  fs::path folder_;
  std::optional<test::TmuxServer> tmux_;
};

TEST_F(TerminalConsole, StartScreenTextsSitAtTheirRowsAndColumnsAndEscYQuits) {
  Start(60);
  ASSERT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  const auto s = Screen();
  struct Place {
    int row, column;
    std::string text;
  } places[] = {
      {2, 17, "Tolvane - Control Program KX-410 v1.5     - Logger S/N:"},
      {5, 4, "Battery"},
      {5, 72, "Memory"},
      {5, 18, "30   40   50   60   70   80   90  100  110  120"},
      {11, 32, "SPL =       dB ( )"},
      {13, 12, "%"},
      {13, 70, "%"},
      {14, 28, "TVN Environmental Loggers"},
      {16, 24, "Quiet Facts .. Clear Choices ......"},
      {24, 2, "Status:"},
      {24, 27, "Temp:"},
      {24, 41, "Time:"},
      {24, 58, "Date:"},
      {59, 2, "F1-Link   F2-"},
      {59, 41, "F5-Plot"},
      {59, 61, "F7-Reset  F8-More.."},
  };
  for (const auto& p : places)
    EXPECT_EQ(At(s, p.row, p.column, Columns(p.text).size()), p.text) << "row " << p.row << " column " << p.column;
  // Cells without text show the frame's pixels: the title box's top lines
  // fill the upper halves of row 1, the level bar's outline those of row 7.
  EXPECT_EQ(At(s, 1, 40, 1), "\u2580");
  EXPECT_EQ(At(s, 7, 40, 1), "\u2580");
  // Nothing is drawn beyond the 80 x 60 grid.
  for (const auto& line : s) EXPECT_LE(Columns(line).size(), 80u);

  Keys("Escape");
  ASSERT_TRUE(WaitText(16, 32, "Quit Program (Y/N)?")) << Dump();
  Keys("y");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(TerminalConsole, ATerminalTooSmallGetsAMessageUntilItGrows) {
  Start(40);
  ASSERT_TRUE(WaitFor([](const auto& s) {
    for (const auto& l : s)
      if (l.find("needs a terminal of 80 columns by 60 lines") != std::string::npos) return true;
    return false;
  })) << Dump();
  Shell(Tmux() + " resize-window -x 80 -y 60");
  EXPECT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  Keys("Escape");
  ASSERT_TRUE(WaitText(16, 32, "Quit Program (Y/N)?")) << Dump();
  Keys("Y");
  EXPECT_EQ(ExitStatus(), "0");
}

// While the screen cannot be shown no key acts unseen: a function key waits
// until the terminal is large enough, but the quit question is answered.
TEST_F(TerminalConsole, KeysWaitWhileTheTerminalIsTooSmall) {
  Start(40);
  const auto tooSmall = [](const auto& s) {
    for (const auto& l : s)
      if (l.find("needs a terminal of 80 columns by 60 lines") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(WaitFor(tooSmall)) << Dump();
  // Screenshots show the screen the console keeps while it cannot be seen.
  const auto shot = [&](int n) {
    const fs::path path = folder_ / "data" / ("SCREEN" + std::to_string(n) + ".png");
    Keys("C-p");
    const auto until = Clock::now() + std::chrono::seconds(5);
    // The file shows up before it is written whole: read until it decodes.
    while (Clock::now() < until) {
      try {
        int w = 0, h = 0;
        if (fs::exists(path)) return ReadScreenPng(path.string(), w, h);
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::vector<uint8_t>{};
  };
  const auto before = shot(1);
  Keys("F8");  // page 1, if it acted now
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto after = shot(2);
  // The menu bar (text row 59, pixel rows 464 to 471) would show page 1.
  const auto menuBar = [](const std::vector<uint8_t>& pixels) {
    return std::vector<uint8_t>(pixels.begin() + 464 * 640, pixels.begin() + 472 * 640);
  };
  ASSERT_EQ(before.size(), 640u * 480);
  ASSERT_EQ(after.size(), 640u * 480);
  EXPECT_TRUE(menuBar(before) == menuBar(after)) << "a key acted while the terminal was too small";

  Shell(Tmux() + " resize-window -x 80 -y 60");
  EXPECT_TRUE(WaitText(59, 21, "F3-Colors")) << Dump();
  EXPECT_TRUE(WaitText(14, 28, "TVN Environmental Loggers")) << Dump();

  Shell(Tmux() + " resize-window -x 80 -y 40");
  ASSERT_TRUE(WaitFor(tooSmall)) << Dump();
  Keys("Escape");
  // The answer counts only once the question is open, which a terminal too
  // small does not show: it is given again until the console has ended.
  std::string status = "(still running)";
  for (int i = 0; i < 30 && status == "(still running)"; ++i) {
    Keys("y");
    status = ExitStatus(1);
  }
  EXPECT_EQ(status, "0");
}

TEST_F(TerminalConsole, F10SavesTheScreenAsAPngInTheDataFolder) {
  Start(61);
  ASSERT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  Keys("F10");
  const fs::path shot = folder_ / "data" / "SCREEN1.png";
  ASSERT_TRUE(WaitFor([&](const auto& s) { return s.size() >= 61 && s[60].find("Screen saved as") == 0; }))
      << Dump();
  int w = 0, h = 0;
  const auto pixels = ReadScreenPng(shot.string(), w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The title box's top line is frame colour 7 in the shipped colour table.
  EXPECT_EQ(pixels[100], 7);
  Keys("Escape");
  ASSERT_TRUE(WaitText(16, 32, "Quit Program (Y/N)?")) << Dump();
  Keys("y");
  EXPECT_EQ(ExitStatus(), "0");
}

// The demonstration mode: --simulate starts kx410-sim on a pseudo-terminal
// behind COM1, F1 links to it, and the simulator ends with the console.
TEST_F(TerminalConsole, F1LinksToTheSimulatorAndTheDegreeSignShows) {
  if (!fs::exists(fs::path(KX410_BINARY_DIR) / "kx410-sim")) GTEST_SKIP() << "kx410-sim is not built";
  Start(60, "--simulate");
  ASSERT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  Keys("F1");
  ASSERT_TRUE(WaitText(59, 2, "F1-UnLink")) << Dump();
  ASSERT_TRUE(WaitText(24, 10, "Standby")) << Dump();
  // The panel is drawn when the link is made, the level by the main loop's
  // first level exchange after it: on a busy machine a screen read can fall
  // between the two, so wait for the level's figure.
  ASSERT_TRUE(WaitFor([&](const auto& screen) { return At(screen, 11, 38, 4).find('.') != std::string::npos; }))
      << "no live level: " << Dump();
  const auto s = Screen();
  EXPECT_EQ(At(s, 11, 32, 5), "SPL =");
  // The temperature readout ends in character 248, the degree sign.
  EXPECT_NE(At(s, 24, 27, 14).find("\u00b0C"), std::string::npos) << At(s, 24, 27, 14);
  Keys("F1");
  ASSERT_TRUE(WaitText(59, 2, "F1-Link  ")) << Dump();
  Keys("Escape");
  ASSERT_TRUE(WaitText(16, 32, "Quit Program (Y/N)?")) << Dump();
  Keys("y");
  EXPECT_EQ(ExitStatus(), "0");
}

// Without UTF-8 (no LANG on a fresh account, C, POSIX) there are no half
// blocks and no degree sign: the frames are drawn in the terminal's own
// line-drawing characters, the degree sign as a plain "o", nothing else the
// terminal cannot show is sent, and the console says once, at start-up,
// which setting would show the screen as intended.
struct LocaleCase {
  const char* legend;
  const char* environment;  // env's arguments
  const char* advice;       // the start of what the console says
};

class TerminalWithoutUtf8 : public TerminalConsole, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(TerminalWithoutUtf8, DrawsFramesWithLineCharactersAndSaysWhichLocaleShowsTheScreen) {
  if (!fs::exists(fs::path(KX410_BINARY_DIR) / "kx410-sim")) GTEST_SKIP() << "kx410-sim is not built";
  const LocaleCase c = GetParam();
  Start(61, "--simulate", c.environment);
  ASSERT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  const auto s = Screen();
  // The outer frame and the title box: corners, lines and the tees where
  // the title box meets the outer frame.
  const struct {
    int row, column;
    const char* shown;  // the line-drawing character's letter in the DEC set
  } cells[] = {
      {1, 1, "l"}, {1, 40, "q"}, {1, 80, "k"}, {2, 1, "x"}, {3, 1, "t"}, {3, 40, "q"}, {3, 80, "u"}, {60, 1, "m"},
  };
  for (const auto& cell : cells)
    EXPECT_EQ(At(s, cell.row, cell.column, 1), cell.shown) << "row " << cell.row << " column " << cell.column;
  EXPECT_NE(Screen(true)[0].find("\016lqqqq"), std::string::npos) << "no line-drawing characters on row 1";
  EXPECT_EQ(At(s, 14, 28, 25), "TVN Environmental Loggers");
  ASSERT_EQ(s.size(), 61u);
  EXPECT_EQ(s[60].rfind(c.advice, 0), 0u) << s[60];

  Keys("F1");
  ASSERT_TRUE(WaitText(24, 10, "Standby")) << Dump();
  ASSERT_TRUE(WaitFor([&](const auto& screen) { return At(screen, 24, 27, 14).find("oC") != std::string::npos; }))
      << "no degree sign: " << Dump();
  for (const auto& line : Screen())
    for (const char ch : line)
      ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "not in the terminal's set: " << line;
  Keys("F1");
  ASSERT_TRUE(WaitText(59, 2, "F1-Link  ")) << Dump();
  Keys("Escape");
  ASSERT_TRUE(WaitText(16, 32, "Quit Program (Y/N)?")) << Dump();
  Keys("y");
  EXPECT_EQ(ExitStatus(), "0");
  // Said once: the line written before the screen was taken over is on the
  // terminal's own screen again, and not repeated at the end.
  const std::string after = Shell(Tmux() + " capture-pane -p -J");
  size_t said = 0;
  for (size_t at = after.find(c.advice); at != std::string::npos; at = after.find(c.advice, at + 1)) ++said;
  EXPECT_EQ(said, 1u) << after;
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalWithoutUtf8,
                         ::testing::Values(LocaleCase{"none", "-u LANG -u LC_ALL -u LC_CTYPE -u LANGUAGE",
                                                      "LANG=C.UTF-8 shows the screen as intended"},
                                           LocaleCase{"posix", "-u LC_ALL -u LC_CTYPE LANG=POSIX",
                                                      "LANG=C.UTF-8 shows the screen as intended"},
                                           LocaleCase{"c_over_utf8", "-u LC_CTYPE LANG=C.UTF-8 LC_ALL=C",
                                                      "LC_ALL=C.UTF-8 shows the screen as intended"}),
                         [](const auto& info) { return std::string(info.param.legend); });

// The console on a network port: through ser2net with telnet(rfc2217) in
// front of the simulator it links, unlinks and quits as on a cable; on a
// server that never answers the negotiation the screen goes on while it
// waits, and the port's failure is shown.
class OutsideSer2netTerminal : public TerminalConsole {};

TEST_F(OutsideSer2netTerminal, LinksAndQuitsThroughTheComPortOption) {
  SimulatorProcess sim(std::string(KX410_BINARY_DIR) + "/kx410-sim", {"--prefill", "1:15"}, 5000, true);
  const int port = test::FreeLoopbackPort();
  test::Ser2net server(folder_, "telnet(rfc2217),tcp,127.0.0.1," + std::to_string(port), sim.device(), port);
  Start(60, "--com1 rfc2217://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  Keys("F1");
  ASSERT_TRUE(WaitText(59, 2, "F1-UnLink")) << Dump();
  ASSERT_TRUE(WaitText(24, 10, "Standby")) << Dump();
  Keys("F1");
  ASSERT_TRUE(WaitText(59, 2, "F1-Link  ")) << Dump();
  Keys("Escape");
  ASSERT_TRUE(WaitText(16, 32, "Quit Program (Y/N)?")) << Dump();
  Keys("y");
  EXPECT_EQ(ExitStatus(), "0");
}

TEST_F(TerminalConsole, AServerThatNeverAnswersLeavesTheScreenWorkingAndFailsThePort) {
  test::LoopbackListener silent(test::SayNothing);
  Start(60, "--log traffic.log --com1 rfc2217://127.0.0.1:" + std::to_string(silent.port()));
  ASSERT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  Keys("F1");
  // While the server keeps silent the console draws and waits as for a
  // logger on a cable...
  ASSERT_TRUE(WaitFor([&](const auto& s) {
    for (int row = 14; row <= 18; ++row)
      if (At(s, row, 1, 80).find("Reading Logger Status") != std::string::npos) return true;
    return false;
  })) << Dump();
  // ...until the port fails, as a device that is not there, and the
  // console starts again.
  ASSERT_TRUE(WaitText(18, 32, "(Press F1 to Link)")) << Dump();
  const std::string log = test::WaitForLines(folder_ / "traffic.log");
  EXPECT_NE(log.find("68"), std::string::npos) << log;
  EXPECT_NE(log.find("the server did not take up the COM-PORT option (RFC 2217) within 3 s"), std::string::npos)
      << log;
  ASSERT_TRUE(WaitText(59, 2, "F1-Link  ")) << Dump();
  Keys("Escape");
  ASSERT_TRUE(WaitText(16, 32, "Quit Program (Y/N)?")) << Dump();
  Keys("y");
  EXPECT_EQ(ExitStatus(), "0");
}

}  // namespace
}  // namespace kx410
