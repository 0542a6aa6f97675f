#include "platform/posix/end_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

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
  // 0 free, 1 being filled (by one thread: taken with a compare-exchange,
  // as a fleet's loggers open their ports side by side), 2 in use.
  std::atomic<int> state{0};
  int fd = -1;
  termios original{};
  bool exclusive = false;
  int leaveFd = -1;
  char leave[kCrashLeaveTextSize] = {};
  size_t leaveLength = 0;
};
// A console has two ports and the terminal; a fleet a port per logger.
constexpr int kCrashSlots = 256;
CrashRestore g_crashRestore[kCrashSlots];

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
// What was installed before (the default action, or a sanitizer's report),
// which takes its course after the restore. Installed by the first
// EndSignals alive and put back by the last one to go: a program with a
// platform per logger has many alive at once, ending in any order, and a
// handler saved as its own "previous" would call itself for ever.
struct sigaction g_previousCrashAction[kCrashSignalCount];
std::mutex g_crashHandlerLock;
int g_crashHandlerUsers = 0;  // guarded by g_crashHandlerLock

extern "C" void OnCrash(int signal) {
  for (CrashRestore& r : g_crashRestore) {
    if (r.state.load() != 2) continue;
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
    int free = 0;
    if (!r.state.compare_exchange_strong(free, 1)) continue;
    r.fd = fd;
    r.original = original;
    r.exclusive = exclusive;
    r.leaveFd = leave.empty() ? -1 : leaveFd;
    std::copy(leave.begin(), leave.end(), r.leave);
    r.leaveLength = leave.size();
    r.state.store(2);
    return i;
  }
  return -1;
}

void ForgetForCrash(int slot) {
  if (slot >= 0 && slot < kCrashSlots) g_crashRestore[slot].state.store(0);
}

EndSignals::EndSignals() {
  const sigset_t set = EndSet();
  pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  // A peer that goes away shows as a failed write, not as the end of the
  // program.
  std::signal(SIGPIPE, SIG_IGN);
  std::lock_guard lock(g_crashHandlerLock);
  if (g_crashHandlerUsers++ > 0) return;
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_NODEFER;
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &crash, &g_previousCrashAction[i]);
}

EndSignals::~EndSignals() {
  {
    std::lock_guard lock(g_crashHandlerLock);
    if (--g_crashHandlerUsers == 0)
      for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &g_previousCrashAction[i], nullptr);
  }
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
