#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace kx410::sim {
namespace {

speed_t SpeedConstant(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    default: return B9600;
  }
}

int BaudOf(speed_t s) {
  switch (s) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// The poll time-out: short enough for a byte at 19200 baud, long enough
// not to burn a core.
constexpr int kPollMs = 5;

}  // namespace

PtyServer::PtyServer(SerialPeer& peer, int baud, const std::string& transcriptPath, Pacing pacing,
                     const std::string& openReportPath)
    : peer_(peer), baud_(baud), pacing_(pacing) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) throw Failure("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) throw Failure("grantpt/unlockpt");
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) throw Failure("ptsname");
  slavePath_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0) throw Failure("open " + slavePath_);
  // Raw from the start, so that a client that does not set the line up
  // still gets its bytes unchanged.
  termios t{};
  if (tcgetattr(slave_, &t) != 0) throw Failure("tcgetattr");
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD | (baud == 1200 ? 0 : CSTOPB);
  cfsetispeed(&t, SpeedConstant(baud));
  cfsetospeed(&t, SpeedConstant(baud));
  if (tcsetattr(slave_, TCSANOW, &t) != 0) throw Failure("tcsetattr");
  const int flags = fcntl(master_, F_GETFL);
  fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  transcript_.Start(transcriptPath);
  // After the simulator's own open of the slave, which is none of the host's.
  if (!openReportPath.empty()) openWatch_ = std::make_unique<OpenWatch>(slavePath_, openReportPath);
}

PtyServer::~PtyServer() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void PtyServer::CheckSettings(Micros now) {
  termios t{};
  if (tcgetattr(master_, &t) != 0) return;
  LineSettings s;
  s.baud = BaudOf(cfgetospeed(&t));
  s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
  }
  s.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
  s.ctsHandshake = (t.c_cflag & CRTSCTS) != 0;
  if (settingsKnown_ && s == settings_) return;
  settings_ = s;
  settingsKnown_ = true;
  transcript_.Line(s, now);
  if (s.baud > 0) peer_.LineOpened(s, now);
}

void PtyServer::Flush() {
  while (!pending_.empty()) {
    uint8_t chunk[256];
    size_t n = 0;
    while (n < sizeof chunk && n < pending_.size()) {
      chunk[n] = pending_[n];
      ++n;
    }
    const ssize_t w = write(master_, chunk, n);
    if (w <= 0) return;  // the terminal is full; poll() says when it drains
    pending_.erase(pending_.begin(), pending_.begin() + w);
  }
}

void PtyServer::Serve(int stopFd) {
  if (pacing_.on) {
    ServePaced(stopFd);
    return;
  }
  std::vector<uint8_t> out;
  auto emit = [&](Micros now) {
    for (uint8_t b : out) {
      transcript_.Byte(false, b, now);
      pending_.push_back(b);
    }
    out.clear();
    Flush();
  };
  for (;;) {
    const Micros now = Now();
    CheckSettings(now);
    peer_.Advance(now, out);
    emit(now);
    pollfd fds[3] = {{master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                     {stopFd, POLLIN, 0},
                     {openWatch_ ? openWatch_->fd() : -1, POLLIN, 0}};
    int timeout = kPollMs;
    const Micros next = peer_.NextEvent(now);
    if (next >= 0) timeout = static_cast<int>(std::clamp<Micros>((next - now + 999) / 1000, 0, kPollMs));
    const int r = poll(fds, 3, timeout);
    if (r < 0 && errno != EINTR) throw Failure("poll");
    if (fds[1].revents & POLLIN) return;
    if (openWatch_) openWatch_->Update(Now());
    if (fds[0].revents & POLLIN) {
      uint8_t buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      const Micros at = Now();
      CheckSettings(at);
      for (ssize_t i = 0; i < n; ++i) {
        transcript_.Byte(true, buf[i], at);
        peer_.Receive(buf[i], at, out);
      }
      emit(at);
    }
    transcript_.Flush();
  }
}

void PtyServer::ReportTiming(int64_t handed, Micros lateSum, Micros lateMax, std::vector<Micros> answered) {
  if (handed == 0) return;
  std::fprintf(stderr, "kx410-sim: %lld bytes to the host, late by %.1f us on average, %lld us at most",
               static_cast<long long>(handed), static_cast<double>(lateSum) / static_cast<double>(handed),
               static_cast<long long>(lateMax));
  if (!answered.empty()) {
    const auto middle = answered.begin() + static_cast<std::ptrdiff_t>(answered.size() / 2);
    std::nth_element(answered.begin(), middle, answered.end());
    std::fprintf(stderr, "; %zu requests came %lld us (median) after the answer's last byte", answered.size(),
                 static_cast<long long>(*middle));
  }
  std::fprintf(stderr, "\n");
}

Micros PtyServer::LineByteTime() const {
  if (settingsKnown_ && settings_.baud > 0) return ByteTime(settings_);
  return ByteTime(LoggerLineSettings(baud_));
}

void PtyServer::ServePaced(int stopFd) {
  // The kernel may run a timed wake-up up to 50 us late by default, which
  // would put every answer that much behind its schedule.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // Bytes on the line, each with the moment its last bit has crossed.
  std::deque<std::pair<Micros, uint8_t>> toPeer, toHost;
  Micros toPeerFree = 0, toHostFree = 0;
  Micros done = 0;  // the peer has been run up to here
  std::vector<uint8_t> out;
  const auto send = [&](Micros start) {
    const Micros byteTime = LineByteTime();
    for (uint8_t b : out) {
      toHostFree = std::max(toHostFree, start) + byteTime;
      toHost.emplace_back(toHostFree, b);
    }
    out.clear();
  };
  constexpr Micros kNone = std::numeric_limits<Micros>::max();
  // Precise: how far ahead of a byte's moment a timed wake-up is asked for
  // (a wake-up comes up to about 100 us late here), and how long after an
  // answer's last byte the host's next request is watched for.
  constexpr Micros kSpinAhead = 200;
  constexpr Micros kWatchAfter = 1500;
  Micros watchUntil = 0;
  // Precise, it tells at the end how late the bytes reached the terminal
  // against their moments, and how soon after an answer's last byte the
  // host's next request was there: the terminal's round trip and the
  // host's own time, which the line's schedule does not hold.
  int64_t handed = 0;
  Micros lateSum = 0, lateMax = 0;
  Micros lastHanded = -1;
  std::vector<Micros> answered;
  for (;;) {
    const Micros now = Now();
    CheckSettings(now);
    // Everything due by now, in the order of its own time rather than the
    // time of this wake-up, so the schedule does not drift.
    for (;;) {
      const Micros arrival = toPeer.empty() ? kNone : toPeer.front().first;
      Micros event = peer_.NextEvent(done);
      if (event < 0) event = kNone;
      const Micros t = std::min(arrival, event);
      if (t > now) break;
      done = std::max(done, t);
      if (arrival <= event) {
        const uint8_t b = toPeer.front().second;
        toPeer.pop_front();
        peer_.Receive(b, arrival, out);
        send(arrival + pacing_.turnaround);
      } else {
        peer_.Advance(event, out);
        send(event);
      }
    }
    Micros firstDue = kNone;
    int64_t count = 0;
    while (!toHost.empty() && toHost.front().first <= now) {
      if (count++ == 0) firstDue = toHost.front().first;
      transcript_.Byte(false, toHost.front().second, toHost.front().first);
      pending_.push_back(toHost.front().second);
      toHost.pop_front();
    }
    Flush();
    if (count > 0) {
      const Micros late = Now() - firstDue;
      handed += count;
      lateSum += late * count;
      lateMax = std::max(lateMax, late);
      if (toHost.empty()) {
        lastHanded = Now();
        watchUntil = lastHanded + kWatchAfter;
      }
    }

    Micros wake = kNone;
    if (!toHost.empty()) wake = std::min(wake, toHost.front().first);
    if (!toPeer.empty()) wake = std::min(wake, toPeer.front().first);
    if (const Micros e = peer_.NextEvent(done); e >= 0) wake = std::min(wake, e);
    if (openWatch_ && openWatch_->NextCount() >= 0) wake = std::min(wake, openWatch_->NextCount());
    pollfd fds[3] = {{master_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                     {stopFd, POLLIN, 0},
                     {openWatch_ ? openWatch_->fd() : -1, POLLIN, 0}};
    timespec timeout{};
    // Settings applied by the host show on the master only when it is
    // looked at: wake at least once a second for them.
    Micros wait = std::clamp<Micros>(wake == kNone ? 1000000 : wake - Now(), 0, 1000000);
    if (pacing_.precise) {
      if (wait <= kSpinAhead || Now() < watchUntil) wait = 0;
      else if (wake != kNone) wait -= kSpinAhead;
    }
    timeout.tv_sec = static_cast<time_t>(wait / 1000000);
    timeout.tv_nsec = static_cast<long>(wait % 1000000) * 1000;
    // Spinning, the master is asked for its count of bytes rather than
    // polled: a poll that finds nothing waits for the terminal's pending
    // hand-over to the master to run and sleeps through it, and the wake-up
    // after it would be the simulator's own delay in seeing a request.
    if (pacing_.precise && wait == 0 && pending_.empty()) {
      int waiting = 0;
      if (ioctl(master_, FIONREAD, &waiting) == 0 && waiting == 0) fds[0].fd = -1;
    }
    const int r = ppoll(fds, 3, &timeout, nullptr);
    if (r < 0 && errno != EINTR) throw Failure("ppoll");
    if (fds[1].revents & POLLIN) {
      if (pacing_.precise) ReportTiming(handed, lateSum, lateMax, answered);
      return;
    }
    if (openWatch_) openWatch_->Update(Now());
    if (fds[0].revents & POLLIN) {
      uint8_t buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      const Micros at = Now();
      // A request within a few bytes' time of the answer answers it.
      if (lastHanded >= 0 && at - lastHanded < 20000) answered.push_back(at - lastHanded);
      lastHanded = -1;
      CheckSettings(at);
      const Micros byteTime = LineByteTime();
      for (ssize_t i = 0; i < n; ++i) {
        toPeerFree = std::max(toPeerFree, at) + byteTime;
        toPeer.emplace_back(toPeerFree, buf[i]);
        transcript_.Byte(true, buf[i], toPeerFree);
      }
    }
    transcript_.Flush();
  }
}

}  // namespace kx410::sim
