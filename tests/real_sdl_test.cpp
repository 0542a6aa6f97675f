// The SDL window: what the renderer puts in the window is the framebuffer,
// pixel for pixel, read back through SDL's dummy video driver; one smoke
// test drives a real window under Xvfb.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "platform/png.h"
#include "platform/sdl/sdl_platform.h"
#include "real_support.h"
#include "shell/console.h"

namespace kx410 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class OffscreenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kx410-sdl-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::CopyWorkFolder(folder_);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder_ / "speaker.raw").c_str(), 1);
    options_.workingFolder = folder_;
    options_.ports = {{"COM1", "/dev/kx410-no-such-port"}, {"COM2", "/dev/kx410-no-such-port"}};
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::unique_ptr<SdlPlatform> Window(int scale) {
    return std::make_unique<SdlPlatform>(Font::BuiltIn(), options_, SdlPlatform::WindowOptions{scale, true});
  }
  // Every window pixel against the framebuffer pixel it shows.
  static int Mismatches(SdlPlatform& window, int scale) {
    int w = 0, h = 0;
    const auto shown = window.CaptureWindow(w, h);
    EXPECT_EQ(w, kScreenWidth * scale);
    EXPECT_EQ(h, kScreenHeight * scale);
    if (w != kScreenWidth * scale || h != kScreenHeight * scale) return -1;
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (shown[static_cast<size_t>(y) * w + x] != kPalette[window.display().Pixel(x / scale, y / scale)]) ++bad;
    return bad;
  }

  fs::path folder_;
  RealPlatformOptions options_;
};

void DrawEveryColour(Framebuffer& f) {
  for (int c = 0; c < 16; ++c) f.FillBox(c * 40, 0, c * 40 + 39, 479, c);
  for (int c = 0; c < 16; ++c) {
    f.SetTextColour(15 - c);
    f.SetCursor(2 + c * 3, 2 + c * 5);
    f.Print("KX-410 \xf8");
  }
  f.Line(0, 479, 639, 0, 15);
  f.SetPixel(639, 479, 9);
}

TEST_F(OffscreenWindow, ShowsEveryColourExactlyAtScaleOne) {
  auto window = Window(1);
  DrawEveryColour(window->display());
  window->Idle();
  EXPECT_EQ(window->presentedGeneration(), window->display().Generation());
  EXPECT_EQ(Mismatches(*window, 1), 0);
  // A later change reaches the window too.
  window->display().FillBox(100, 100, 200, 150, 12);
  for (int i = 0; i < 100 && window->presentedGeneration() != window->display().Generation(); ++i) window->Idle();
  EXPECT_EQ(Mismatches(*window, 1), 0);
}

TEST_F(OffscreenWindow, WholeScaleShowsEachPixelAsASquare) {
  auto window = Window(2);
  DrawEveryColour(window->display());
  window->Idle();
  EXPECT_EQ(Mismatches(*window, 2), 0);
}

// The console's own start screen in the window equals its framebuffer at
// the same moment; closing the window (ESC) then Y ends it.
TEST_F(OffscreenWindow, ConsoleStartScreenMatchesTheFramebuffer) {
  auto window = Window(1);
  int mismatches = -2;
  int prompts = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  window->onIdle = [&] {
    const Framebuffer& f = window->display();
    if (mismatches == -2 && f.TextAt(18, 32, 18) == "(Press F1 to Link)" &&
        window->presentedGeneration() == f.Generation()) {
      mismatches = Mismatches(*window, 1);
      window->keyQueue().Push(keys::kEsc);
    }
    if (mismatches != -2 && prompts == 0 && f.TextAt(16, 32, 19) == "Quit Program (Y/N)?") {
      ++prompts;
      window->keyQueue().Push("Y");
    }
    if (Clock::now() > deadline) throw std::runtime_error("the console did not reach the start screen");
  };
  Console console(*window);
  EXPECT_EQ(console.Run(), 0);
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(prompts, 1);
}

// The PC speaker plays a square wave: the disk audio driver records what
// the sound card would have played.
TEST_F(OffscreenWindow, SpeakerPlaysASquareWaveOfTheAskedFrequency) {
  auto window = Window(1);
  window->speaker().Tone(1000, 9);  // about half a second
  const auto file = folder_ / "speaker.raw";
  std::vector<int16_t> samples;
  const auto until = Clock::now() + std::chrono::seconds(4);
  while (Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::error_code ec;
    if (fs::file_size(file, ec) >= 44100 * 2 * 6 / 10) break;
  }
  window.reset();  // closes the device and flushes the file
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  samples.resize(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  size_t loud = 0, flips = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0) ++loud;
    if (i > 0 && samples[i] != 0 && samples[i - 1] != 0 && (samples[i] > 0) != (samples[i - 1] > 0)) ++flips;
  }
  // 9 ticks of 1/18.2 s at 44100 samples a second, two flips per cycle.
  const double seconds = 9 / 18.2;
  EXPECT_NEAR(static_cast<double>(loud), seconds * 44100, 44100 * 0.02);
  EXPECT_NEAR(static_cast<double>(flips), seconds * 2000, 20);
}

using test::ShellLine;

// A real window on an X server: it opens at the largest whole scale that
// fits, PrintScreen saves a PNG, ESC then Y quits.
TEST(RealWindow, OpensOnXvfbTakesAScreenshotAndQuits) {
  if (ShellLine("command -v Xvfb").empty() || ShellLine("command -v xdotool").empty())
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  const fs::path folder = fs::temp_directory_path() / ("kx410-x11-" + std::to_string(getpid()));
  test::CopyWorkFolder(folder);
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      ShellLine("kill $(cat " + (folder / "kx410.pid").string() + ") 2>/dev/null");
      ShellLine("kill $(cat " + (folder / "xvfb.pid").string() + ") 2>/dev/null");
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } cleanup{folder};
  // Xvfb picks a free display number itself and names it on descriptor 3.
  ShellLine("Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>" + (folder / "display").string() +
            " </dev/null >/dev/null 2>&1 & echo $! > " + (folder / "xvfb.pid").string());
  // It names it once it accepts clients, a whole line.
  std::string number = test::WaitForLines(folder / "display");
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  number.pop_back();
  const std::string x = "DISPLAY=:" + number + " ";
  ASSERT_EQ(ShellLine(x + "xdotool getdisplaygeometry"), "1600 1200");

  // In the sanitizer build the X11 client's libraries (D-Bus, the GL
  // driver modules SDL unloads) leave allocations that are theirs, not
  // ours; leak checking of the back-end runs in-process in the tests above.
  std::ofstream(folder / "run.sh") << "cd " << folder.string() << "\nexport ASAN_OPTIONS=detect_leaks=0\n"
                                   << "sh -c 'echo $$ > kx410.pid; exec env -u SDL_VIDEODRIVER " << x
                                   << "SDL_AUDIODRIVER=dummy " << KX410_BINARY_DIR
                                   << "/kx410 --com1 /dev/kx410-no-such-port"
                                   << " > kx410.log 2>&1'\necho $? > exit-status\n";
  ShellLine("sh " + (folder / "run.sh").string() + " </dev/null >/dev/null 2>&1 &");
  // A busy machine may take its time to start the program and map its
  // window: look for it for up to 30 seconds.
  std::string id;
  for (int i = 0; i < 600 && id.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    id = ShellLine(x + "xdotool search --name 'KX-410 Console' 2>/dev/null | head -1");
  }
  ASSERT_FALSE(id.empty()) << "no window appeared: " << ShellLine("cat " + (folder / "kx410.log").string());
  const std::string geometry = ShellLine(x + "xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("1280x960"), std::string::npos) << geometry;
  ShellLine(x + "xdotool windowfocus --sync " + id + " mousemove --window " + id + " 100 100");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the start screen is up

  ShellLine(x + "xdotool key Print");
  // The console says when the file is complete.
  const fs::path shot = folder / "data" / "SCREEN1.png";
  const std::string log = "cat " + (folder / "kx410.log").string();
  for (int i = 0; i < 400 && ShellLine(log).find("Screen saved as") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_NE(ShellLine(log).find("Screen saved as " + shot.string()), std::string::npos) << ShellLine(log);
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_FALSE(fs::exists(folder / "data" / "SCREEN1.png.part"));
  int w = 0, h = 0;
  ReadScreenPng(shot.string(), w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  ShellLine(x + "xdotool key Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ShellLine(x + "xdotool type y");
  std::string status = test::WaitForLines(folder / "exit-status");
  if (!status.empty()) status.pop_back();
  EXPECT_EQ(status, "0") << ShellLine("cat " + (folder / "kx410.log").string());
}

}  // namespace
}  // namespace kx410
