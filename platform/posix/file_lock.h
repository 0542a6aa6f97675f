#pragma once
// A lock that two runs of one program take on one file, so that the second
// waits for the first (or gives up at once): an advisory flock on a lock
// file of its own, released when its holder ends, however it ends.

#include <filesystem>
#include <functional>
#include <memory>

namespace kx410 {

class FileLock {
 public:
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on `path` (made when missing). Held by another: nullptr
  // at once when `keepWaiting` is empty, else tries again every 200 ms
  // while keepWaiting() is true (nullptr when it turns false). Throws
  // PlatformError::OfFile when the file cannot be made or opened.
  static std::unique_ptr<FileLock> Take(const std::filesystem::path& path,
                                        const std::function<bool()>& keepWaiting);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kx410
