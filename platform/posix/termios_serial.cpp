#include "platform/posix/termios_serial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "common/failure.h"
#include "common/numbers.h"
#include "platform/posix/device_lock.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/port_list.h"
#include "platform/posix/real_clock.h"
#include "platform/serial_peer.h"

namespace kx410 {

namespace {

// Why a device could not be opened, in the operator's words, and what helps.
std::string OpenAdvice(const std::string& path, int err) {
  switch (err) {
    case ENOENT: return path + " does not exist: check the --com1/--com2 option (or plug the adapter in)";
    case EACCES:
    case EPERM: return "no permission to use " + path + ": " + PermissionAdvice(path);
    case EBUSY: return InUseAdvice(path);
    case ENOTTY: return path + " is not a serial device";
    default: return path + ": " + std::strerror(err);
  }
}

// The longest a close waits for the last output to leave.
constexpr int64_t kLongestDrainMs = 5000;

bool SameLine(const termios& want, const termios& got) {
  constexpr tcflag_t kBits = CSIZE | CSTOPB | PARENB | CRTSCTS | CLOCAL | CREAD;
  return (want.c_cflag & kBits) == (got.c_cflag & kBits) && cfgetospeed(&want) == cfgetospeed(&got) &&
         cfgetispeed(&want) == cfgetispeed(&got);
}

}  // namespace

unsigned TermiosSpeed(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return 0;
  }
}

// ---- the port ------------------------------------------------------------

class TermiosSerialDevices::Port : public SerialPort {
 public:
  Port(TermiosSerialDevices& owner, std::string path, int fd, const termios& original, const termios& applied,
       const LineSettings& settings)
      : owner_(&owner),
        path_(std::move(path)),
        fd_(fd),
        original_(original),
        applied_(applied),
        settings_(settings) {
    owner_->open_.push_back(this);
    crashSlot_ = RememberForCrash(fd_, original_, true);
  }

  ~Port() override {
    if (owner_) std::erase(owner_->open_, this);
    Close();
  }

  void Detach() { owner_ = nullptr; }
  int fd() const { return fd_; }
  // Worth waiting on: a full buffer or a kept failure would end every wait
  // at once.
  bool Waitable() const { return fd_ >= 0 && kept_ == 0 && buffer_.size() < settings_.receiveBuffer; }

  void Awaiting(size_t count) override {
    awaiting_ = count;
    quietSince_ = MonotonicMicros();
  }
  // A short reply (the live level's two bytes, read many times a second)
  // wakes the idle step once, when all of it is there: the kernel's VMIN,
  // which poll honours, is set to the bytes still missing. A longer one is
  // left to the quiet time below; changing VMIN at every record of a
  // download would cost more than the wakes it saves.
  bool ShortReply() const { return awaiting_ >= 2 && awaiting_ <= kShortReply; }
  // Until when the idle step need not look at the line: while the caller
  // waits for more than one further byte, the last of them cannot arrive
  // before the others have crossed the line at its rate (-1: look now).
  Micros QuietUntil() const {
    if (ShortReply() || awaiting_ <= buffer_.size() + 1 || !Waitable()) return -1;
    const auto missing = static_cast<Micros>(awaiting_ - buffer_.size() - 1);
    return quietSince_ + missing * ByteTime(settings_);
  }
  // Before the idle step sleeps. True when it took bytes the caller has not
  // seen, so the step must not sleep.
  bool PrepareWait() {
    if (fd_ < 0 || vminFixed_) return false;
    // Between waits (the caller has read its reply) VMIN stays as it is:
    // the live level asks again within the clock's step, and each change
    // costs three system calls. The next wait told sets it again.
    cc_t wanted = applied_.c_cc[VMIN];
    if (awaiting_ != 0)
      wanted = static_cast<cc_t>(ShortReply() && awaiting_ > buffer_.size() ? awaiting_ - buffer_.size() : 1);
    if (wanted != applied_.c_cc[VMIN]) {
      termios t = applied_;
      t.c_cc[VMIN] = wanted;
      // A device that refuses keeps VMIN 1 and wakes the step at every
      // byte, as before; it is not asked again.
      if (tcsetattr(fd_, TCSANOW, &t) == 0) applied_ = t;
      else vminFixed_ = true;
    }
    // Bytes that came after the last look would count for the kernel but
    // not for the missing ones, and the poll would wait for more than come.
    const bool took = applied_.c_cc[VMIN] > 1 && Fill(true);
    // Whatever the poll reports, the next look reads the line again.
    emptySince_ = -1;
    return took;
  }

  void Write(std::span<const uint8_t> bytes) override {
    RaiseKept();
    size_t done = 0;
    // The clear-to-send time-out runs from the moment the line is held up,
    // as it did on the instrument's PC: a long write that keeps moving is
    // not a failure.
    int64_t heldSince = -1;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        if (owner_) owner_->sent_ += static_cast<uint64_t>(n);
        heldSince = -1;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        throw PlatformError(kDeviceIoError, path_ + ": write: " + std::strerror(errno));
      }
      const int64_t now = MonotonicMs();
      if (heldSince < 0) heldSince = now;
      const int64_t left = heldSince + settings_.ctsTimeoutMs - now;
      if (left <= 0) {
        throw PlatformError(kDeviceTimeout, path_ + ": output held up for " +
                                                std::to_string(settings_.ctsTimeoutMs) +
                                                " ms (clear-to-send never came)");
      }
      // Receiving goes on while sending waits, as the interrupt-driven port
      // did: the logger may be streaming while the host writes.
      Fill();
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 10)));
    }
  }

  size_t Pending() override {
    Fill();
    RaiseKept();
    return buffer_.size();
  }

  std::vector<uint8_t> Read(size_t count) override {
    awaiting_ = 0;
    Fill();
    if (buffer_.empty()) RaiseKept();
    const size_t n = std::min(count, buffer_.size());
    std::vector<uint8_t> out(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }

  LineSettings Settings() const override { return settings_; }

  // Takes what the kernel holds, up to the buffer's room. A byte that
  // finds the buffer full stays in the kernel and marks the overflow.
  // True when it took any bytes.
  //
  // A wait asks how many bytes are there several times in a row (the
  // caller's test, the read, the idle step's own look), each a system call.
  // A look that found the line empty stands for a quarter of a byte's time
  // on the line, until the next poll, unless `fresh` asks for the kernel's
  // own count: a byte that arrives meanwhile is taken by the look after,
  // as if it had come that much later, which no exchange can tell.
  bool Fill(bool fresh = false) {
    bool took = false;
    if (fd_ < 0 || kept_ != 0) return took;
    if (!fresh && emptySince_ >= 0 && MonotonicMicros() - emptySince_ < ByteTime(settings_) / 4) return took;
    uint8_t chunk[1024];
    for (;;) {
      const size_t room = settings_.receiveBuffer - std::min(settings_.receiveBuffer, buffer_.size());
      if (room == 0) {
        int waiting = 0;
        if (ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
          // Reported once; what piled up here and in the kernel is thrown
          // away, or every later call would find the buffer full again and
          // the port would stay latched.
          buffer_.clear();
          tcflush(fd_, TCIFLUSH);
          Keep(kDeviceIoError, "receive buffer overflow: more than " + std::to_string(settings_.receiveBuffer) +
                                   " bytes arrived without being read");
          return true;
        }
        return took;
      }
      const size_t asked = std::min(room, sizeof chunk);
      const ssize_t n = ::read(fd_, chunk, asked);
      if (n > 0) {
        buffer_.insert(buffer_.end(), chunk, chunk + n);
        if (owner_) owner_->received_ += static_cast<uint64_t>(n);
        quietSince_ = MonotonicMicros();
        took = true;
        // Fewer bytes than asked for: that was all the kernel held.
        if (static_cast<size_t>(n) < asked) {
          emptySince_ = quietSince_;
          return took;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        emptySince_ = MonotonicMicros();
        return took;
      }
      // With O_NONBLOCK an empty line gives EAGAIN; an end of file means
      // the device hung up (an adapter unplugged, the simulator gone).
      Keep(kDeviceIoError,
           n == 0 ? std::string("the device hung up") : "read: " + std::string(std::strerror(errno)));
      return true;
    }
  }

 private:
  void Keep(int code, std::string detail) {
    kept_ = code;
    keptDetail_ = path_ + ": " + std::move(detail);
  }
  // A failure found while pumping is reported once, by the next call.
  void RaiseKept() {
    if (kept_ == 0) return;
    const int code = kept_;
    kept_ = 0;
    throw PlatformError(code, std::move(keptDetail_));
  }

  void Close() {
    if (fd_ < 0) return;
    ForgetForCrash(crashSlot_);
    // Flow control off first: with CTS low, draining or closing would wait
    // for output that can never leave.
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
      tcsetattr(fd_, TCSANOW, &t);
    }
    DrainOutput();
    // The output has left, so restoring the original settings (flow control
    // included) cannot hold the close up.
    tcsetattr(fd_, TCSANOW, &original_);
    // The exclusive flag outlives this descriptor on a pseudo-terminal whose
    // other side stays open; left set, the next open by a user would fail.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }

  // The last bytes written (a modem's hang-up) must leave before the port
  // closes, or a telephone line stays up. Nothing is flushed: on a
  // pseudo-terminal a flush of the output throws away what the other side
  // has not read yet, and on a UART what is still in its FIFO. The kernel's
  // queue gets the time its bytes need at the line's rate and half a second
  // more; tcdrain then waits for the UART itself, which its driver bounds.
  // Only output that still cannot leave after that (a line held up for
  // good) is discarded, as the close would otherwise wait for it.
  void DrainOutput() {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
    const Micros lineTime = static_cast<Micros>(std::max(queued, 0)) * ByteTime(settings_);
    const int64_t until = MonotonicMs() + std::min<int64_t>(lineTime / 1000 + 500, kLongestDrainMs);
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && MonotonicMs() < until) {
      timespec pause{0, 2000000};
      nanosleep(&pause, nullptr);
    }
    if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) tcflush(fd_, TCOFLUSH);
    else tcdrain(fd_);
  }

  TermiosSerialDevices* owner_;
  std::string path_;  // as messages show it
  int fd_;
  termios original_;
  termios applied_;  // what the line runs with now (VMIN follows the caller's wait)
  LineSettings settings_;
  std::deque<uint8_t> buffer_;
  int kept_ = 0;
  std::string keptDetail_;
  static constexpr size_t kShortReply = 4;
  size_t awaiting_ = 0;     // bytes the caller waits for; 0: none told
  Micros quietSince_ = 0;   // the last arrival, or when the wait was told
  bool vminFixed_ = false;  // the device refused a change of VMIN
  Micros emptySince_ = -1;  // a look found the line empty then; -1: look again
  int crashSlot_ = -1;      // the settings a crash puts back
};

// A network port the idle step serves until it closes.
class TermiosSerialDevices::NetworkPort : public NetworkSerialPort {
 public:
  NetworkPort(TermiosSerialDevices& owner, const std::string& portName, const std::string& path,
              const LineSettings& settings)
      : NetworkSerialPort(portName, path, settings, &owner.networkBytes_), owner_(&owner) {
    owner_->network_.push_back(this);
  }
  ~NetworkPort() override {
    if (owner_) std::erase(owner_->network_, this);
  }
  void Detach() { owner_ = nullptr; }

 private:
  TermiosSerialDevices* owner_;
};

// ---- the devices ---------------------------------------------------------

TermiosSerialDevices::TermiosSerialDevices(std::map<std::string, std::string> paths, Diagnostic diagnostic)
    : paths_(std::move(paths)), diagnostic_(std::move(diagnostic)) {}

TermiosSerialDevices::~TermiosSerialDevices() {
  for (Port* p : open_) p->Detach();
  for (NetworkPort* p : network_) p->Detach();
}

const std::string& TermiosSerialDevices::PathOf(const std::string& portName) const {
  static const std::string kNone;
  const auto it = paths_.find(portName);
  return it == paths_.end() ? kNone : it->second;
}

std::unique_ptr<SerialPort> TermiosSerialDevices::Open(const std::string& portName, const LineSettings& settings) {
  const std::string& path = PathOf(portName);
  // The path may come from ports.conf: in messages it is shown escaped.
  const std::string shown = VisibleText(path);
  const auto fail = [&](int err, const std::string& what) -> PlatformError {
    const std::string advice = VisibleText(OpenAdvice(path, err));
    if (diagnostic_) diagnostic_(portName + " (" + shown + "): " + advice);
    return PlatformError(kDeviceUnavailable, portName + " " + what + ": " + advice);
  };
  if (path.empty()) {
    if (diagnostic_) diagnostic_(portName + ": no device path is set for this port");
    throw PlatformError(kDeviceUnavailable, portName + ": no device path");
  }
  if (IsNetworkPortName(path)) {
    // A logger behind a serial device server: no device, no lock, no
    // termios; the server sets the line (or, over plain TCP, keeps its own).
    if (settings.dataBits != 8 || settings.parity != 'N' || (settings.stopBits != 1 && settings.stopBits != 2))
      throw PlatformError(kDeviceUnavailable, portName + ": line settings not supported");
    return std::make_unique<NetworkPort>(*this, portName, path, settings);
  }
  const unsigned speed = TermiosSpeed(settings.baud);
  if (speed == 0 || settings.dataBits != 8 || settings.parity != 'N' ||
      (settings.stopBits != 1 && settings.stopBits != 2)) {
    throw PlatformError(kDeviceUnavailable,
                        portName + ": line settings not supported (" + std::to_string(settings.baud) + " baud)");
  }

  // O_NONBLOCK: the open must not wait for carrier, and reads never block.
  // Interrupted or momentarily refused opens are tried again within the
  // open time-out.
  const int64_t deadline = MonotonicMs() + settings.openTimeoutMs;
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    const int err = errno;
    if ((err == EINTR || err == EAGAIN) && MonotonicMs() < deadline) {
      timespec pause{0, 10000000};
      nanosleep(&pause, nullptr);
      continue;
    }
    throw fail(err, "open");
  }
  const auto closeAndFail = [&](int err, const std::string& what) -> PlatformError {
    ::close(fd);
    return fail(err, what);
  };

  // The lock comes before anything is changed on the line: a program that
  // finds it taken leaves the holder's settings alone.
  if (const int err = LockDevice(fd); err != 0) throw closeAndFail(err == EWOULDBLOCK ? EBUSY : err, "lock");

  termios original{};
  if (tcgetattr(fd, &original) != 0) throw closeAndFail(errno, "settings");
  if (ioctl(fd, TIOCEXCL) != 0) throw closeAndFail(errno, "exclusive use");

  termios t = original;
  cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
  if (settings.ctsHandshake) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // VMIN 1 with O_NONBLOCK: an empty line reads as EAGAIN, so a read of 0
  // bytes can only mean a hang-up (with VMIN 0 it would mean both).
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  // tcsetattr succeeds when any part of the request was applied, so the
  // settings are read back and compared.
  termios got{};
  if (tcsetattr(fd, TCSANOW, &t) != 0 || tcgetattr(fd, &got) != 0) {
    const int err = errno;
    ioctl(fd, TIOCNXCL);
    throw closeAndFail(err, "settings");
  }
  if (!SameLine(t, got)) {
    tcsetattr(fd, TCSANOW, &original);
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    if (diagnostic_) diagnostic_(portName + " (" + shown + "): the device refused the line settings");
    throw PlatformError(kDeviceUnavailable, portName + ": line settings refused by " + shown);
  }
  // Stale bytes from before the open are not the logger's answer to anything.
  tcflush(fd, TCIOFLUSH);
  return std::make_unique<Port>(*this, shown, fd, original, t, settings);
}

bool TermiosSerialDevices::Pump() {
  bool took = false;
  for (Port* p : open_) took = p->Fill() || took;
  for (NetworkPort* p : network_) took = p->Fill() || took;
  return took;
}

bool TermiosSerialDevices::AddPollFds(std::vector<pollfd>& fds, Micros now) {
  bool took = false;
  for (Port* p : open_) {
    if (!p->Waitable()) continue;
    took = p->PrepareWait() || took;
    if (p->QuietUntil() <= now) fds.push_back(pollfd{p->fd(), POLLIN, 0});
  }
  for (const NetworkPort* p : network_) p->AddPollFd(fds);
  return took;
}

Micros TermiosSerialDevices::QuietUntil(Micros now) const {
  Micros until = -1;
  for (const Port* p : open_) {
    const Micros t = p->QuietUntil();
    if (t > now && (until < 0 || t < until)) until = t;
  }
  for (const NetworkPort* p : network_) {
    const Micros t = p->WakeAt();
    if (t >= 0 && (until < 0 || t < until)) until = std::max(t, now + 1);
  }
  return until;
}

}  // namespace kx410
