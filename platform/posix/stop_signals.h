#pragma once
// SIGINT and SIGTERM as something a waiting loop looks at, rather than
// handlers that run in the middle of it: while this object lives the two
// signals are blocked and queued on a descriptor, so the program notices
// them at its next idle step and ends the orderly way (files closed with
// every line received in them, the port restored, a modem hung up).

namespace kx410 {

class StopSignals {
 public:
  // Blocks SIGINT and SIGTERM for the calling thread (the program's one)
  // and opens the descriptor they are read from. Throws std::runtime_error
  // when the descriptor cannot be made.
  StopSignals();
  // Unblocks them again; a signal still queued is then delivered as usual.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The number of a signal that arrived since the last call, or 0. Never
  // blocks.
  int Take();
  // For an idle wait that should end when a signal arrives.
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  bool restore_ = false;
  unsigned char savedMask_[128] = {};  // the sigset_t in force before
};

}  // namespace kx410
