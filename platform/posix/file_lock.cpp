/*
 * Takes a file lock by repeated non-blocking attempts, asking the caller after each failed one
 * whether to go on; the returned object owns the open descriptor, and closing that gives the lock
 * up.
 */
#include "platform/posix/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/failure.h"

namespace kx410 {

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<FileLock> FileLock::Take(const std::filesystem::path& path,
                                         const std::function<bool()>& keepWaiting) {
  // Close-on-exec, so a program started meanwhile does not keep the lock alive after its holder
  // has gone.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) throw PlatformError::OfFile(kPathFileAccess, path.string(), std::strerror(errno));
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
    // Kept aside because close may overwrite errno.
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      close(fd);
      throw PlatformError::OfFile(kPathFileAccess, path.string(), std::strerror(error));
    }
    if (!keepWaiting || !keepWaiting()) {
      close(fd);
      return nullptr;
    }
    const timespec pause{0, 200 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace kx410
