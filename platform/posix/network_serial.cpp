/*
 * Carries a serial port over a non-blocking TCP socket, either as bare bytes or through a Telnet
 * COM-port client. The port object parses the name and hands each transfer to its Session, which
 * owns the socket, the queues and the first failure. Bytes written pass through the client, if
 * there is one, into out_ and on to the socket; bytes received take the opposite way into buffer_,
 * where Read finds them. Connecting advances only in Fill, which the idle step, Pending and Read
 * call, so nothing leaves before one of them has seen the connection come up. Failures met on the
 * way are stored and thrown by a later call.
 */
#include "platform/posix/network_serial.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "common/failure.h"
#include "common/numbers.h"
#include "platform/posix/real_clock.h"
#include "platform/telnet.h"

namespace kx410 {

namespace {

constexpr const char* kRawPrefix = "tcp://";
constexpr const char* kComPortPrefix = "rfc2217://";

// The longest a close waits for the last bytes (a modem's hang-up) to
// leave for the server.
constexpr Micros kLongestDrain = 2000000;

// rfind with position 0 can match only at the very start, so the rest of a long string is not
// searched.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool IsNetworkPortName(const std::string& path) {
  return StartsWith(path, kRawPrefix) || StartsWith(path, kComPortPrefix);
}

std::optional<NetworkPortName> ParseNetworkPortName(const std::string& path) {
  NetworkPortName n;
  std::string rest;
  if (StartsWith(path, kRawPrefix)) {
    rest = path.substr(std::strlen(kRawPrefix));
  } else if (StartsWith(path, kComPortPrefix)) {
    n.kind = NetworkPortName::Kind::ComPort;
    rest = path.substr(std::strlen(kComPortPrefix));
  } else {
    return std::nullopt;
  }
  size_t colon = 0;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    // The colon must follow the bracket directly. "[::1]" ends at its bracket (close + 1 is 5, the
    // size) and is refused before the character after it is looked at.
    if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
    n.host = rest.substr(1, close - 1);
    colon = close + 1;
  } else {
    // Splitting at the last colon leaves any earlier one in the host, where it is refused:
    // "::1:80" would give the host "::1".
    colon = rest.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    n.host = rest.substr(0, colon);
    if (n.host.find(':') != std::string::npos) return std::nullopt;  // an IPv6 address needs brackets
  }
  n.port = rest.substr(colon + 1);
  if (n.host.empty() || n.port.empty() || n.port.size() > 5 ||
      !std::all_of(n.port.begin(), n.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Cannot throw: the checks above leave one to five digits, at most 99999. The number serves only
  // the range test; the text itself goes to getaddrinfo.
  const int number = std::stoi(n.port);
  if (number < 1 || number > 65535) return std::nullopt;
  return n;
}

// ---- the connection --------------------------------------------------------

class NetworkSerialPort::Session {
 public:
  // Throws only when the name does not resolve. A connection refused at once is stored by
  // NextAddress, so the object is still made and its next call reports the failure.
  Session(std::string portName, std::string shown, const NetworkPortName& name, const LineSettings& settings,
          Counters* counters)
      : portName_(std::move(portName)),
        shown_(std::move(shown)),
        name_(name),
        settings_(settings),
        counters_(counters) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type it knows.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(name_.host.c_str(), name_.port.c_str(), &hints, &found);
    if (r != 0) {
      throw PlatformError(kDeviceUnavailable, Where() + ": the host " + VisibleText(name_.host) +
                                                  " is not known (" + gai_strerror(r) + ")");
    }
    // The addresses are copied out because freeaddrinfo releases the list, while NextAddress may
    // need the later ones long after this constructor has returned.
    for (const addrinfo* a = found; a; a = a->ai_next)
      addresses_.emplace_back(reinterpret_cast<const uint8_t*>(a->ai_addr),
                              reinterpret_cast<const uint8_t*>(a->ai_addr) + a->ai_addrlen);
    freeaddrinfo(found);
    // One deadline covers all the addresses, as NextAddress does not extend it. With 10000 ms, a
    // first address that never answers uses up the whole 10 s and the others go untried.
    connectDeadline_ = MonotonicMicros() + static_cast<Micros>(settings_.openTimeoutMs) * 1000;
    NextAddress();
  }

  ~Session() {
    if (fd_ < 0) return;
    // What the console wrote last (a modem's hang-up) leaves before the
    // connection goes.
    const Micros until = MonotonicMicros() + kLongestDrain;
    // Only an open connection without a failure is waited for. Flush stores a send error rather
    // than throwing it, which matters in a destructor.
    while (stage_ == Stage::Open && failCode_ == 0 && !out_.empty() && MonotonicMicros() < until) {
      Flush();
      if (out_.empty()) break;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
    ::close(fd_);
  }

  void Write(std::span<const uint8_t> bytes) {
    Raise();
    // Counts the caller's bytes as they are handed over, before any framing and before they have
    // left.
    if (counters_) counters_->sent += bytes.size();
    if (client_) {
      client_->Send(bytes);
      TakeClientOutput();
    } else if (stage_ == Stage::Connecting && name_.kind == NetworkPortName::Kind::ComPort) {
      // No client exists yet to frame these bytes; Connected passes them through one. Raw bytes
      // need no framing and go straight to out_, which Flush leaves alone until the stage is Open.
      early_.insert(early_.end(), bytes.begin(), bytes.end());
    } else {
      out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    if (stage_ != Stage::Open || (client_ && !client_->Ready())) return;  // sent once the line is set
    // As on a local line held up by clear-to-send, output that cannot leave
    // for longer than its time-out fails the write; what the server sends
    // meanwhile is taken.
    Micros heldSince = -1;
    for (;;) {
      const size_t before = out_.size();
      Flush();
      Raise();
      if (out_.empty()) return;
      const Micros now = MonotonicMicros();
      // The time restarts whenever the Flush just above shortened the queue, so a long write may
      // take more than ctsTimeoutMs in all as long as it keeps moving.
      if (out_.size() < before || heldSince < 0) heldSince = now;
      if (now - heldSince > static_cast<Micros>(settings_.ctsTimeoutMs) * 1000) {
        // Thrown directly and not through Fail: the connection is not marked as failed, and the
        // unsent bytes stay in out_ for a later Flush.
        throw PlatformError(kDeviceTimeout, Where() + ": the server took no data for " +
                                                std::to_string(settings_.ctsTimeoutMs) + " ms");
      }
      // Reading here lets a server go on that is itself stuck sending, so the two sides do not
      // wait for each other. A failure found by Fill is thrown by Raise on the next round.
      Fill();
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }

  size_t Pending() {
    Fill();
    Raise();
    return buffer_.size();
  }

  std::vector<uint8_t> Read(size_t count) {
    Fill();
    // Data that arrived before a failure is still handed out; the failure is thrown only once
    // buffer_ is empty. Asked for 10 bytes with 3 held, Read returns 3. Pending, in contrast,
    // throws at once.
    if (buffer_.empty()) Raise();
    const size_t n = std::min(count, buffer_.size());
    std::vector<uint8_t> out(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }

  std::optional<bool> CarrierDetect() const { return client_ ? client_->CarrierDetect() : std::nullopt; }

  bool Fill() {
    // A failure already stored gives false, so the idle step is told of it once and not on every
    // round.
    if (failCode_ != 0) return false;
    const Micros now = MonotonicMicros();
    if (stage_ == Stage::Connecting) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        // A finished connect makes the socket writable whether it succeeded or not; SO_ERROR tells
        // which.
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err == ECONNRESET) {
          // Taken and at once let go: the server was there and closed it.
          stage_ = Stage::Open;
          Fail(kDeviceIoError, "the server closed the connection");
          return true;
        }
        if (err != 0) {
          lastError_ = err;
          NextAddress();
          // False while the next address is being tried, true when none was left and NextAddress
          // stored the failure.
          return failCode_ != 0;
        }
        Connected(now);
      } else if (now >= connectDeadline_) {
        Fail(kDeviceUnavailable, "no connection to " + HostAndPort() + " within " +
                                     std::to_string(settings_.openTimeoutMs / 1000) + " s");
        return true;
      } else {
        return false;
      }
    }
    Flush();
    bool took = false;
    uint8_t chunk[2048];
    std::vector<uint8_t> data;
    // The limit is tested before each recv, so buffer_ can pass it by part of a chunk: on a raw
    // line with a limit of 4096, 4095 bytes held may grow to 6143. Beyond that, data waits in the
    // kernel and TCP slows the server; nothing is dropped.
    while (failCode_ == 0 && buffer_.size() < settings_.receiveBuffer) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        const std::span<const uint8_t> got(chunk, static_cast<size_t>(n));
        data.clear();
        if (client_) {
          client_->Receive(got, now, data);
          TakeClientOutput();
        } else {
          data.assign(got.begin(), got.end());
        }
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        if (counters_) counters_->received += data.size();
        // A chunk of negotiation alone leaves data empty and is no news for the caller.
        took = took || !data.empty();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // A server that went with data of ours unread resets the connection
      // rather than closing it: the same to the operator.
      Fail(kDeviceIoError, n == 0 || errno == ECONNRESET
                               ? std::string("the server closed the connection")
                               : "the connection failed: " + std::string(std::strerror(errno)));
      return true;
    }
    if (client_) {
      // Runs even when nothing arrived, since a missing answer shows only by the time. WakeAt
      // returns the client's deadline so that the idle step comes back for this.
      client_->Check(now);
      if (!client_->Failure().empty()) {
        Fail(kDeviceUnavailable, client_->Failure());
        return true;
      }
      TakeClientOutput();
    }
    // Sends what the client produced while receiving or checking, without waiting for the next
    // idle round.
    Flush();
    return took || failCode_ != 0;
  }

  void AddPollFd(std::vector<pollfd>& fds) const {
    if (fd_ < 0 || failCode_ != 0) return;
    short events = 0;
    if (stage_ == Stage::Connecting) events = POLLOUT;
    else {
      // With a full buffer_ Fill reads nothing, so asking for POLLIN would make the idle wait
      // return at once, again and again.
      if (buffer_.size() < settings_.receiveBuffer) events |= POLLIN;
      if (!out_.empty()) events |= POLLOUT;
    }
    // poll reports hang-ups and errors even for an empty event set, so a socket with nothing to
    // wait for is left out altogether.
    if (events != 0) fds.push_back(pollfd{fd_, events, 0});
  }

  Micros WakeAt() const {
    if (failCode_ != 0) return -1;
    if (stage_ == Stage::Connecting) return connectDeadline_;
    return client_ ? client_->Deadline() : -1;
  }

 private:
  enum class Stage { Connecting, Open };

  std::string Where() const { return portName_ + " (" + shown_ + ")"; }
  std::string HostAndPort() const { return VisibleText(name_.host) + " port " + name_.port; }

  // Tries the next address the name gave; when none is left, the port
  // fails with the last one's reason.
  void NextAddress() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    while (next_ < addresses_.size()) {
      // next_ moves on before the attempt, so a later call from Fill continues with the following
      // address and never repeats a failed one.
      const auto& address = addresses_[next_++];
      const auto* sa = reinterpret_cast<const sockaddr*>(address.data());
      fd_ = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd_ < 0) {
        lastError_ = errno;
        continue;
      }
      // Every request and acknowledgement is a few bytes: they leave at
      // once rather than wait to be gathered with more.
      const int one = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // A connect that succeeds at once is treated like one in progress: the stage stays
      // Connecting, and Fill finds the socket writable.
      if (::connect(fd_, sa, static_cast<socklen_t>(address.size())) == 0 || errno == EINPROGRESS) return;
      lastError_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
    Fail(kDeviceUnavailable,
         "cannot connect to " + HostAndPort() + ": " + (lastError_ ? std::strerror(lastError_) : "no address"));
  }

  void Connected(Micros now) {
    stage_ = Stage::Open;
    if (name_.kind == NetworkPortName::Kind::ComPort) {
      client_.emplace(settings_, now);
      // Bytes written early enter the client ahead of later ones, because Write uses the client
      // directly as soon as it exists.
      client_->Send(early_);
      early_.clear();
      TakeClientOutput();
    }
  }

  void TakeClientOutput() {
    std::vector<uint8_t>& o = client_->Output();
    out_.insert(out_.end(), o.begin(), o.end());
    // Output() gives a reference to the client's own queue; uncleared, the same bytes would be
    // sent again.
    o.clear();
  }

  void Flush() {
    while (fd_ >= 0 && stage_ == Stage::Open && failCode_ == 0 && !out_.empty()) {
      const size_t n = std::min<size_t>(out_.size(), 4096);
      uint8_t chunk[4096];
      // A deque is not contiguous, so send needs a copy. 10000 queued bytes go as 4096, 4096 and
      // 1808 if the socket takes them all; after a partial send only the w bytes taken are
      // removed.
      std::copy_n(out_.begin(), n, chunk);
      // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by default
      // ends the process; with it the call returns EPIPE.
      const ssize_t w = ::send(fd_, chunk, n, MSG_NOSIGNAL);
      if (w > 0) {
        out_.erase(out_.begin(), out_.begin() + w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Fail(kDeviceIoError, errno == EPIPE || errno == ECONNRESET
                               ? std::string("the server closed the connection")
                               : "the connection failed: " + std::string(std::strerror(errno)));
    }
  }

  void Fail(int code, const std::string& why) {
    // The first reason is kept, so a follow-on error cannot replace what the operator is told.
    if (failCode_ != 0) return;
    failCode_ = code;
    failDetail_ = Where() + ": " + why;
  }
  // A failed connection stays failed: every later call says so, until the
  // port is closed and opened again (a new connection).
  void Raise() const {
    if (failCode_ != 0) throw PlatformError(failCode_, failDetail_);
  }

  std::string portName_;
  std::string shown_;
  NetworkPortName name_;
  LineSettings settings_;
  // Not owned and possibly null; when given, it must outlive the session.
  Counters* counters_;
  std::vector<std::vector<uint8_t>> addresses_;
  size_t next_ = 0;
  int lastError_ = 0;
  int fd_ = -1;
  Stage stage_ = Stage::Connecting;
  Micros connectDeadline_ = 0;
  std::optional<telnet::ComPortClient> client_;
  std::vector<uint8_t> early_;  // written before the connection came up
  std::deque<uint8_t> out_;     // framed, for the socket
  std::deque<uint8_t> buffer_;  // data received
  int failCode_ = 0;
  std::string failDetail_;
};

// ---- the port ------------------------------------------------------------

NetworkSerialPort::NetworkSerialPort(const std::string& portName, const std::string& path,
                                     const LineSettings& settings, Counters* counters)
    : settings_(settings) {
  const std::string shown = VisibleText(path);
  const auto name = ParseNetworkPortName(path);
  if (!name) {
    throw PlatformError(
        kDeviceUnavailable,
        portName + " (" + shown + "): a network port is named tcp://HOST:PORT or rfc2217://HOST:PORT");
  }
  name_ = *name;
  session_ = std::make_unique<Session>(portName, shown, name_, settings, counters);
}

// Defined here because unique_ptr needs the complete Session to delete it, and the header only
// declares that class.
NetworkSerialPort::~NetworkSerialPort() = default;

void NetworkSerialPort::Write(std::span<const uint8_t> bytes) { session_->Write(bytes); }
size_t NetworkSerialPort::Pending() { return session_->Pending(); }
std::vector<uint8_t> NetworkSerialPort::Read(size_t count) { return session_->Read(count); }
std::optional<bool> NetworkSerialPort::CarrierDetect() const { return session_->CarrierDetect(); }
bool NetworkSerialPort::Fill() { return session_->Fill(); }
void NetworkSerialPort::AddPollFd(std::vector<pollfd>& fds) const { session_->AddPollFd(fds); }
Micros NetworkSerialPort::WakeAt() const { return session_->WakeAt(); }

}  // namespace kx410
