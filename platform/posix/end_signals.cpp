#include "platform/posix/end_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kx410 {

namespace {

sigset_t EndSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The one piece of process-wide state: a crash handler can reach nothing
// else. Each slot is filled before it is marked in use and marked free
// before it is reused, so the handler never reads a half-written entry.
struct CrashRestore {
  std::atomic<bool> used{false};
  int fd = -1;
  termios original{};
  bool exclusive = false;
  int leaveFd = -1;
  char leave[kCrashLeaveTextSize] = {};
  size_t leaveLength = 0;
};
constexpr int kCrashSlots = 4;
CrashRestore g_crashRestore[kCrashSlots];

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
// What was installed before (the default action, or a sanitizer's report),
// which takes its course after the restore.
struct sigaction g_previousCrashAction[kCrashSignalCount];

extern "C" void OnCrash(int signal) {
  for (CrashRestore& r : g_crashRestore) {
    if (!r.used.load()) continue;
    for (size_t done = 0; r.leaveFd >= 0 && done < r.leaveLength;) {
      const ssize_t n = write(r.leaveFd, r.leave + done, r.leaveLength - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += static_cast<size_t>(n);
    }
    tcsetattr(r.fd, TCSANOW, &r.original);
    if (r.exclusive) ioctl(r.fd, TIOCNXCL);
  }
  for (int i = 0; i < kCrashSignalCount; ++i)
    if (kCrashSignals[i] == signal) sigaction(signal, &g_previousCrashAction[i], nullptr);
  raise(signal);
}

}  // namespace

int RememberForCrash(int fd, const termios& original, bool exclusive, int leaveFd, std::string_view leave) {
  if (leave.size() > kCrashLeaveTextSize) leave = {};
  for (int i = 0; i < kCrashSlots; ++i) {
    CrashRestore& r = g_crashRestore[i];
    if (r.used.load()) continue;
    r.fd = fd;
    r.original = original;
    r.exclusive = exclusive;
    r.leaveFd = leave.empty() ? -1 : leaveFd;
    std::copy(leave.begin(), leave.end(), r.leave);
    r.leaveLength = leave.size();
    r.used.store(true);
    return i;
  }
  return -1;
}

void ForgetForCrash(int slot) {
  if (slot >= 0 && slot < kCrashSlots) g_crashRestore[slot].used.store(false);
}

EndSignals::EndSignals() {
  const sigset_t set = EndSet();
  pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  // A peer that goes away shows as a failed write, not as the end of the
  // program.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_NODEFER;
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &crash, &g_previousCrashAction[i]);
}

EndSignals::~EndSignals() {
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &g_previousCrashAction[i], nullptr);
  // A signal that came while the program was already ending is not acted on
  // again once it is unblocked.
  while (Take() != 0) {
  }
  if (fd_ >= 0) close(fd_);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

int EndSignals::Take() {
  signalfd_siginfo info{};
  if (fd_ < 0 || read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace kx410
