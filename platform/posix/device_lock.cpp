/*
 * Keeps a device to one program at a time with an advisory flock, and when it is taken, looks up
 * the holder in /proc to word a message for the operator.
 */
#include "platform/posix/device_lock.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kx410 {

// Never waits: returns 0 with the lock held, or the errno, EWOULDBLOCK when another open of the
// device has it. The lock lasts until the descriptor and its duplicates are closed.
int LockDevice(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

std::string DeviceHolder(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  // /proc/locks names a locked file by the device of its file system and
  // its inode: "MAJOR:MINOR:INODE", major and minor in hexadecimal.
  char key[64];
  // Built from st_dev, not st_rdev, as the lock table does: major 0, minor 5, inode 88 give
  // "00:05:88".
  std::snprintf(key, sizeof key, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:88 0 EOF"; waiters carry "->".
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, inode;
    fields >> number >> kind;
    // The arrow shifts the later fields by one, and a waiter is not the holder.
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> inode;
    if (kind != "FLOCK" || inode != key) continue;
    std::string name;
    std::ifstream comm("/proc/" + pid + "/comm");
    // The name stays empty if the process has ended meanwhile; the number alone is then reported.
    std::getline(comm, name);
    return (name.empty() ? std::string("process ") + pid : name + " (process " + pid + ")");
  }
  return {};
}

std::string InUseBy(const std::string& path) {
  const std::string holder = DeviceHolder(path);
  return "in use by " + (holder.empty() ? std::string("another program") : holder);
}

std::string InUseAdvice(const std::string& path) {
  return path + " is " + InUseBy(path) +
         ": only one program at a time may talk to the logger; close the other one and try again";
}

}  // namespace kx410
