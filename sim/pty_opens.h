#pragma once
// Who has the simulator's pseudo-terminal open: a logger's line is one
// cable, and a host that lets two of its programs open it at once (two
// workers polling one logger) garbles both. The simulator reports each
// open and close of its device and the most opens of it that host
// processes held at once, so a test can show that it never had two.
//
// An open is one open file description: a child that inherits its
// parent's descriptor shares the parent's open, and is no second opener.
// The kernel tells of opens and closes of the device (inotify), but a run
// of like notices can reach the reader as one; so at each notice, soon
// after it, and every 100 ms while the device is open, the opens are
// counted from the host processes' descriptors (/proc/PID/fd, told apart
// by kcmp), the simulator's own left out. An open shorter than the wait
// for its count can go uncounted among those at once (it is still counted
// among the opens told).

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kx410::sim {

class OpenWatch {
 public:
  // Watches `device` (the slave side, already open in this process) and
  // writes one line to `reportPath` at each change. Throws
  // std::runtime_error.
  OpenWatch(const std::string& device, const std::string& reportPath);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Readable when the kernel has told of an open or a close.
  int fd() const { return notices_; }
  // When the next count is due (`now` on the caller's clock), or -1 when
  // nobody holds the device and only a notice starts one.
  Micros NextCount() const;
  // Takes the notices, counts the opens when a notice came or a count is
  // due, and reports a change.
  void Update(Micros now);

 private:
  // One open of the device, as one of the processes that hold it has it.
  struct Held {
    pid_t pid = 0;
    int fd = -1;
  };
  struct Count {
    int opens = 0;
    std::vector<pid_t> holders;  // the processes holding them, lowest first
    bool operator==(const Count&) const = default;
  };
  Count Opens() const;

  std::string device_;
  dev_t rdev_ = 0;
  int notices_ = -1;
  std::FILE* report_ = nullptr;
  Count now_;
  int openNotices_ = 0;
  int most_ = 0;
  Micros nextCount_ = -1;
};

}  // namespace kx410::sim
