// The whole console in real time against kx410-sim on a pseudo-terminal:
// link, live level, unlink, quit, with the line settings read back from
// the terminal and the window compared with the framebuffer while linked.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/launch.h"
#include "platform/sdl/sdl_platform.h"
#include "real_support.h"
#include "shell/console.h"

namespace kx410 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct RateCase {
  int baud;
  speed_t speed;
  bool twoStopBits;
  bool hardwareFlow;
};

// Line `number` (from 1) of the definitions file in `folder` made `text`,
// its line end kept.
void SetDefinitionsLine(const fs::path& folder, size_t number, const std::string& text) {
  std::ifstream in(folder / "KX410.DEF");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), number);
  std::string& line = lines[number - 1];
  line = text + (line.ends_with("\r") ? "\r" : "");
  std::ofstream out(folder / "KX410.DEF", std::ios::trunc);
  for (const auto& l : lines) out << l << "\n";
}

class LinkOverPty : public ::testing::TestWithParam<RateCase> {
 protected:
  void SetUp() override {
    const std::string sim = std::string(KX410_BINARY_DIR) + "/kx410-sim";
    if (!fs::exists(sim)) GTEST_SKIP() << "kx410-sim is not built";
    folder_ = fs::temp_directory_path() /
              ("kx410-link-" + std::to_string(getpid()) + "-" + std::to_string(GetParam().baud));
    test::CopyWorkFolder(folder_);
    SetRate(GetParam().baud);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // The rate is line 16 of the definitions file.
  void SetRate(int baud) { SetDefinitionsLine(folder_, 16, std::to_string(baud)); }

  fs::path folder_;
};

TEST_P(LinkOverPty, LinksShowsTheLiveLevelUnlinksAndQuits) {
  const RateCase c = GetParam();
  SimulatorProcess sim(std::string(KX410_BINARY_DIR) + "/kx410-sim", {"--baud", std::to_string(c.baud)});
  // A descriptor of our own on the simulator's terminal shows the settings
  // the console applies (termios belong to the terminal, not the opener).
  const int watch = open(sim.device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(watch, 0) << sim.device();

  RealPlatformOptions options;
  options.workingFolder = folder_;
  options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
  SdlPlatform window(Font::BuiltIn(), options, SdlPlatform::WindowOptions{1, false});

  termios linked{};
  std::vector<std::string> levels;
  int windowMismatches = -1;
  double linkSeconds = 0;
  const Framebuffer& f = window.display();
  test::LinkUnlinkQuit steps([&] {
    // While linked: the status panel shows the logger's state.
    if (linkSeconds == 0) linkSeconds = std::chrono::duration<double>(Clock::now() - steps.pressed()).count();
    const std::string level = f.TextAt(11, 37, 6);
    if (level.find('.') != std::string::npos && (levels.empty() || levels.back() != level))
      levels.push_back(level);
    if (windowMismatches < 0 && window.presentedGeneration() == f.Generation()) {
      int w = 0, h = 0;
      const auto shown = window.CaptureWindow(w, h);
      windowMismatches = 0;
      for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x)
          if (shown[static_cast<size_t>(y) * w + x] != kPalette[f.Pixel(x, y)]) ++windowMismatches;
    }
    // Linked for two seconds: the level is read over and over.
    const bool unlink = windowMismatches >= 0 &&
                        Clock::now() - steps.pressed() >
                            std::chrono::seconds(3) + std::chrono::duration<double>(linkSeconds);
    if (unlink) tcgetattr(watch, &linked);
    return unlink;
  });
  const auto deadline = Clock::now() + std::chrono::seconds(c.baud == 1200 ? 25 : 12);
  window.onIdle = [&] {
    if (Clock::now() > deadline) {
      std::ostringstream screen;
      for (int r = 1; r <= kTextRows; ++r) screen << f.RowText(r) << "\n";
      throw std::runtime_error("stuck at step " + std::to_string(steps.step()) + ":\n" + screen.str());
    }
    steps.Idle(f, window.keyQueue());
  };
  {
    Console console(window);
    EXPECT_EQ(console.Run(), 0);
  }
  close(watch);
  EXPECT_EQ(steps.step(), test::LinkUnlinkQuit::Done);
  std::cout << "[ linked at " << c.baud << " baud in " << linkSeconds << " s; level readouts shown:";
  for (const auto& l : levels) std::cout << " " << l;
  std::cout << " ]\n";

  EXPECT_EQ(cfgetospeed(&linked), c.speed);
  EXPECT_EQ(cfgetispeed(&linked), c.speed);
  EXPECT_EQ(linked.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(linked.c_cflag & PARENB, 0u);
  EXPECT_EQ((linked.c_cflag & CSTOPB) != 0, c.twoStopBits);
  EXPECT_EQ((linked.c_cflag & CRTSCTS) != 0, c.hardwareFlow);
  EXPECT_NE(linked.c_cflag & CLOCAL, 0u);
  // The simulated sound field moves: the readout changed while linked.
  EXPECT_GE(levels.size(), 2u);
  EXPECT_EQ(windowMismatches, 0) << "the window differs from the framebuffer while linked";
}

INSTANTIATE_TEST_SUITE_P(Rates, LinkOverPty,
                         ::testing::Values(RateCase{1200, B1200, false, false}, RateCase{9600, B9600, true, true}),
                         [](const auto& info) { return std::to_string(info.param.baud); });

// The bytes the simulator received from the console, from its transcript.
std::string ReceivedFromHost(const fs::path& transcript) {
  std::ifstream in(transcript);
  std::string bytes;
  for (std::string seconds, way, hex, shown; in >> seconds >> way >> hex;) {
    std::getline(in, shown);
    if (way == "host>logger") bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
  }
  return bytes;
}

// Quitting while linked through a modem hangs the telephone line up: the
// modem gets "+++" and then "ATH" and CR, all of it, before the port closes.
TEST(ModemOverPty, QuittingWhileLinkedHangsUpTheLine) {
  const std::string program = std::string(KX410_BINARY_DIR) + "/kx410-sim";
  if (!fs::exists(program)) GTEST_SKIP() << "kx410-sim is not built";
  test::TempFolder folder("kx410-modem-quit");
  test::CopyWorkFolder(folder.path / "work");
  const fs::path work = folder.path / "work";
  SetDefinitionsLine(work, 18, "\"MODEM\"");
  const fs::path transcript = folder.path / "transcript";
  SimulatorProcess sim(program, {"--modem", "--dial-time", "1", "--transcript", transcript.string()});
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  RealPlatformOptions options;
  options.workingFolder = work;
  options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
  SdlPlatform window(Font::BuiltIn(), options, SdlPlatform::WindowOptions{1, false});
  const Framebuffer& f = window.display();
  const auto shows = [&f](const std::string& text) {
    for (int r = 1; r <= kTextRows; ++r)
      if (f.RowText(r).find(text) != std::string::npos) return true;
    return false;
  };
  enum Step { Start, Number, Linking, Quitting, Done } step = Start;
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  window.onIdle = [&] {
    if (Clock::now() > deadline) {
      std::ostringstream screen;
      for (int r = 1; r <= kTextRows; ++r) screen << f.RowText(r) << "\n";
      throw std::runtime_error("stuck at step " + std::to_string(step) + ":\n" + screen.str());
    }
    KeyQueue& keys = window.keyQueue();
    switch (step) {
      case Start:
        if (!shows("(Press F1 to Link)")) break;
        keys.Push(keys::F(1));
        step = Number;
        break;
      case Number:
        if (!shows("Enter the Remote Telephone Number")) break;
        for (const char* k : {"5", "5", "5", "\r"}) keys.Push(k);
        step = Linking;
        break;
      case Linking:
        if (f.TextAt(59, 5, 6) != "UnLink" || f.TextAt(24, 10, 7) != "Standby") break;
        keys.Push(keys::kEsc);
        step = Quitting;
        break;
      case Quitting:
        if (!shows("Quit Program (Y/N)?")) break;
        keys.Push("Y");
        step = Done;
        break;
      case Done: break;
    }
  };
  {
    Console console(window);
    EXPECT_EQ(console.Run(), 0);
  }
  ASSERT_EQ(step, Done);
  // The simulator writes its transcript as the bytes come: wait for them.
  std::string received;
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (!received.ends_with("ATH\r") && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    received = ReceivedFromHost(transcript);
  }
  ASSERT_GE(received.size(), 7u);
  EXPECT_EQ(received.substr(received.size() - 7), "+++ATH\r");
}

}  // namespace
}  // namespace kx410
