#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/failure.h"
#include "platform/files.h"
#include "platform/png.h"

namespace kx410 {

std::string Platform::SaveScreenshot(const std::string& folder) {
  const auto dir = files().WorkingFolder() / folder;
  for (int n = 1;; ++n) {
    const auto path = dir / ("SCREEN" + std::to_string(n) + ".png");
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      // Written under a name of its own in the same folder and renamed when
      // complete: whoever picks the file up never finds it half written.
      const auto part = dir / ("SCREEN" + std::to_string(n) + ".png.part");
      WriteScreenPng(display(), part.string());
      if (std::rename(part.c_str(), path.c_str()) != 0) {
        const int err = errno;
        std::filesystem::remove(part, ec);
        throw PlatformError(FileFailureCode(err), path.string() + ": " + std::strerror(err));
      }
      return path.string();
    }
  }
}

}  // namespace kx410
