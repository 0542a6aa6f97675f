#include "platform/platform.h"

#include <filesystem>

#include "platform/png.h"

namespace kx410 {

std::string Platform::SaveScreenshot(const std::string& folder) {
  const auto dir = files().WorkingFolder() / folder;
  for (int n = 1;; ++n) {
    const auto path = dir / ("SCREEN" + std::to_string(n) + ".png");
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      WriteScreenPng(display(), path.string());
      return path.string();
    }
  }
}

}  // namespace kx410
