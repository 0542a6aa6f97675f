#pragma once
// The console in an SDL2 window: the 640 x 480 screen at the largest whole
// scale that fits the desktop, resizable with its aspect kept, the PC
// speaker as a square wave. Closing the window counts as ESC, so the
// console asks "Quit Program (Y/N)?". PrintScreen saves a screenshot.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/real_platform.h"

namespace kx410 {

class SdlPlatform : public RealPlatform {
 public:
  struct WindowOptions {
    int scale = 0;  // 0: the largest whole scale that fits the desktop
    bool audio = true;
  };
  // Throws std::runtime_error when SDL has no video device.
  SdlPlatform(Font font, const RealPlatformOptions& options, const WindowOptions& window);
  SdlPlatform(Font font, const RealPlatformOptions& options)
      : SdlPlatform(std::move(font), options, WindowOptions{}) {}
  ~SdlPlatform() override;

  Speaker& speaker() override;
  void ReportFatal(const std::string& message) override;

  // The window's pixels as last presented, 0xRRGGBB row by row, at the
  // renderer's output size (640 x 480 at scale 1).
  std::vector<uint32_t> CaptureWindow(int& width, int& height);
  int scale() const;
  // Samples queued for the speaker so far (for tests of the tone).
  uint64_t queuedSamples() const;

 protected:
  void Present() override;
  void PumpInput() override;
  void AddInputFds(std::vector<pollfd>& fds) override;
  Micros LongestSleep() const override;
  void ShowNotice(const std::string& text) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx410
