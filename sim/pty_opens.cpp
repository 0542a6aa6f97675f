#include "sim/pty_opens.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kx410::sim {
namespace {

// Often enough to see any hold a test could make by a slip (a second
// program polling the logger holds the line for its whole exchange), and
// cheap: a count reads a few hundred directory entries.
constexpr Micros kCountEveryUs = 100000;

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

OpenWatch::OpenWatch(const std::string& device, const std::string& reportPath) : device_(device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) throw Failure("stat " + device);
  rdev_ = st.st_rdev;
  notices_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notices_ < 0) throw Failure("inotify_init1");
  if (inotify_add_watch(notices_, device.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    close(notices_);
    throw Failure("inotify_add_watch " + device);
  }
  report_ = std::fopen(reportPath.c_str(), "w");
  if (!report_) {
    close(notices_);
    throw Failure("open " + reportPath);
  }
}

OpenWatch::~OpenWatch() {
  std::fclose(report_);
  close(notices_);
}

Micros OpenWatch::NextCount() const { return nextCount_; }

void OpenWatch::Update(Micros now) {
  bool told = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(notices_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      if (e->mask & IN_OPEN) ++openNotices_;
      told = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  if (!told && (nextCount_ < 0 || now < nextCount_)) return;
  Count count = Opens();
  most_ = std::max(most_, count.opens);
  // Counted again soon after a notice too: an opener's descriptor may not
  // be in its table yet when the kernel tells of the open.
  nextCount_ = count.opens == 0 && !told ? -1 : now + kCountEveryUs;
  if (!told && count == now_) return;
  now_ = std::move(count);
  std::string pids;
  for (const pid_t p : now_.holders) pids += (pids.empty() ? "" : " ") + std::to_string(p);
  std::fprintf(report_, "%12.6f open %d%s, most at once %d, opened %d time%s\n", static_cast<double>(now) / 1e6,
               now_.opens, pids.empty() ? "" : (" (processes " + pids + ")").c_str(), most_, openNotices_,
               openNotices_ == 1 ? "" : "s");
  // Whole lines, so that a reader sees each as soon as it is written.
  std::fflush(report_);
}

OpenWatch::Count OpenWatch::Opens() const {
  std::vector<Held> held;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  while (const dirent* p = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(p->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    // A process that has ended, or one this user may not look into.
    DIR* fds = opendir(("/proc/" + std::string(p->d_name) + "/fd").c_str());
    if (!fds) continue;
    while (const dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[256];
      const ssize_t n = readlinkat(dirfd(fds), f->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (device_ != target) continue;
      // The same name in another mount of the terminals is another device.
      struct stat st {};
      if (fstatat(dirfd(fds), f->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev_)
        held.push_back({static_cast<pid_t>(pid), std::atoi(f->d_name)});
    }
    closedir(fds);
  }
  closedir(proc);

  Count count;
  std::vector<Held> opens;  // one descriptor of each open
  for (const Held& h : held) {
    if (count.holders.empty() || count.holders.back() != h.pid) count.holders.push_back(h.pid);
    bool known = false;
    for (const Held& o : opens) {
      // 0: the same open file description. Any failure (the process has
      // just gone, or may not be compared) counts it as an open of its own.
      if (syscall(SYS_kcmp, o.pid, h.pid, KCMP_FILE, o.fd, h.fd) == 0) {
        known = true;
        break;
      }
    }
    if (!known) opens.push_back(h);
  }
  count.opens = static_cast<int>(opens.size());
  std::sort(count.holders.begin(), count.holders.end());
  return count;
}

}  // namespace kx410::sim
