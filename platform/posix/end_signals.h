#pragma once
// The operating system asking the program to end: a hang-up of its
// terminal, a terminate or an interrupt. The signals are blocked and read
// from a descriptor that the idle step polls, so nothing runs inside a
// signal handler; the idle step then throws EndRequested and the program
// unwinds the ordinary way, closing its files and restoring the port and
// the terminal as it goes.
//
// A crash (a bad access, an abort) cannot unwind. For that the port and the
// terminal leave their original settings here, and a handler that makes
// only async-signal-safe calls puts them back before the signal takes its
// course.

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string_view>

namespace kx410 {

class EndSignals {
 public:
  // Blocks SIGHUP, SIGTERM and SIGINT in the calling thread (and so in the
  // threads it starts later), ignores SIGPIPE, and arms the crash handler.
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // The descriptor to poll; readable once a signal is waiting.
  int fd() const { return fd_; }
  // The number of a waiting signal, or 0.
  int Take();

 private:
  int fd_ = -1;
  sigset_t previousMask_{};
};

// Settings a crash must put back: a descriptor and its original termios;
// `exclusive` also releases exclusive use. `leave` (at most
// kCrashLeaveTextSize bytes) is written to `leaveFd` before the settings
// go back: a full-screen terminal's own sequences that leave the alternate
// screen and show the cursor again. Returns a slot for Forget, or -1 when
// all slots are taken.
inline constexpr size_t kCrashLeaveTextSize = 128;
int RememberForCrash(int fd, const termios& original, bool exclusive, int leaveFd = -1,
                     std::string_view leave = {});
void ForgetForCrash(int slot);

}  // namespace kx410
