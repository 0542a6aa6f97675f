// The whole console in real time against kx410-sim on a pseudo-terminal:
// link, live level, unlink, quit, with the line settings read back from
// the terminal and the window compared with the framebuffer while linked.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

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
  void SetRate(int baud) {
    std::ifstream in(folder_ / "KX410.DEF");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 16u);
    lines[15] = std::to_string(baud) + (lines[15].ends_with("\r") ? "\r" : "");
    std::ofstream out(folder_ / "KX410.DEF", std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
  }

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

}  // namespace
}  // namespace kx410
