/*
 * The constructor saves the caller's signal mask, blocks both signals, then opens a signalfd that
 * Take() reads one record at a time. Blocking must come first, or a signal would take its usual
 * action instead of waiting. The destructor puts the saved mask back.
 */
#include "platform/posix/stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kx410 {

static_assert(sizeof(sigset_t) <= 128, "the saved signal mask must fit");

StopSignals::StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigset_t old;
  if (sigprocmask(SIG_BLOCK, &stop, &old) != 0)
    throw std::runtime_error(std::string("cannot block SIGINT and SIGTERM: ") + std::strerror(errno));
  std::memcpy(savedMask_, &old, sizeof old);
  restore_ = true;
  fd_ = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    // No destructor runs after a throwing constructor, so the mask goes back here; errno is kept
    // first, as that call may change it.
    const int err = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    restore_ = false;
    throw std::runtime_error(std::string("cannot watch SIGINT and SIGTERM: ") + std::strerror(err));
  }
}

StopSignals::~StopSignals() {
  if (fd_ >= 0) ::close(fd_);
  if (restore_) {
    sigset_t old;
    std::memcpy(&old, savedMask_, sizeof old);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
}

int StopSignals::Take() {
  signalfd_siginfo info;
  const ssize_t n = ::read(fd_, &info, sizeof info);
  // With nothing pending the non-blocking read fails, which gives 0. Repeats of one signal before
  // a read merge into one.
  if (n != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

}  // namespace kx410
