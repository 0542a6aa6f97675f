/*
 * Runs a serial peer behind a TCP socket in a single poll loop. Each pass of Serve advances the
 * peer, queues what it says, sends what the socket takes, then waits and hands on what the client
 * sent. In RFC 2217 mode a Telnet decoder first parts data from commands, and the commands change
 * line_. Data and command replies share the queue pending_, which keeps them in order and is
 * emptied whenever a client comes or goes.
 */
#include "sim/net_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "sim/pty_server.h"

namespace kx410::sim {
namespace {

// Reads errno, so call it before anything else can change it.
std::runtime_error Failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

// As the pseudo-terminal's server: short enough for a byte at 19200 baud.
constexpr int kPollMs = 5;

// Most significant byte first, as the COM-PORT option carries a rate: 9600 is 0x2580 and gives 00
// 00 25 80.
std::vector<uint8_t> Baud(int baud) {
  const auto b = static_cast<uint32_t>(baud);
  return {static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 8),
          static_cast<uint8_t>(b)};
}

}  // namespace

NetServer::NetServer(SerialPeer& peer, int baud, const std::string& address, bool rfc2217,
                     const std::string& transcriptPath)
    : peer_(peer), rfc2217_(rfc2217), line_(LoggerLineSettings(baud)), initial_(line_) {
  // The last colon splits host from port, so an IPv6 host keeps its own: "[::1]:4000" gives
  // "[::1]" and "4000". The brackets then go, as getaddrinfo wants the bare address.
  const auto colon = address.rfind(':');
  std::string host = address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = address.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); r != 0)
    throw std::runtime_error("--listen " + address + ": " + gai_strerror(r));
  // The first address that can be bound and listened on wins; a failed one resets listener_ to -1
  // so that the loop tries the next.
  for (const addrinfo* a = found; a && listener_ < 0; a = a->ai_next) {
    listener_ = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) continue;
    const int one = 1;
    // Lets a restarted server bind while connections of the last run linger in TIME_WAIT.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener_, a->ai_addr, a->ai_addrlen) != 0 || listen(listener_, 4) != 0) {
      close(listener_);
      listener_ = -1;
    }
  }
  freeaddrinfo(found);
  if (listener_ < 0) throw Failure("--listen " + address);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // Asks the socket for its port, since with port 0 the kernel has only now chosen one and
  // portName_ must show it.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &len);
  char service[NI_MAXSERV] = {};
  getnameinfo(reinterpret_cast<sockaddr*>(&bound), len, nullptr, 0, service, sizeof service, NI_NUMERICSERV);
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  portName_ = std::string(rfc2217 ? "rfc2217://" : "tcp://") + shownHost + ":" + service;
  transcript_.Start(transcriptPath);
}

NetServer::~NetServer() {
  if (client_ >= 0) close(client_);
  if (listener_ >= 0) close(listener_);
}

void NetServer::Accept(Micros now) {
  // Non-blocking, so that neither a read nor a full send buffer can stall the loop and with it the
  // peer's time. On failure client_ stays negative and Serve goes on polling the listener.
  client_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client_ < 0) return;
  const int one = 1;
  // Answers are short; without this the kernel could hold one back to join it with later bytes.
  setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  decoder_ = telnet::Decoder{};
  pending_.clear();
  // A new connection finds the line as the server was set up.
  line_ = initial_;
  transcript_.Line(line_, now);
  peer_.LineOpened(line_, now);
}

// Needs an open client. Clearing the queue keeps its unsent bytes from reaching the next one.
void NetServer::Drop(Micros now) {
  close(client_);
  client_ = -1;
  pending_.clear();
  peer_.LineClosed(now);
}

// A setting that changes nothing is neither logged nor told to the peer, so a client may repeat
// its commands freely.
void NetServer::SetLine(const LineSettings& s, Micros now) {
  if (s == line_) return;
  line_ = s;
  transcript_.Line(s, now);
  peer_.LineOpened(s, now);
}

// Replies go straight to pending_, past Queue: they are framed already and are not part of the
// logger's transcript.
void NetServer::Command(const telnet::Event& e, Micros now) {
  using namespace telnet;
  std::vector<uint8_t> reply;
  switch (e.kind) {
    case Event::Will:
      AppendNegotiation(e.code == kComPortOption || e.code == kBinaryOption ? kDo : kDont, e.code, reply);
      break;
    case Event::Do: AppendNegotiation(e.code == kBinaryOption ? kWill : kWont, e.code, reply); break;
    case Event::Subnegotiation: {
      if (e.code != kComPortOption || e.payload.empty()) break;
      const uint8_t command = e.payload[0];
      // One-byte answers are assigned, not given as a list: GCC 12 at -O3
      // warns falsely about a list assigned to a vector.
      std::vector<uint8_t> value(e.payload.begin() + 1, e.payload.end());
      LineSettings s = line_;
      // A missing value counts as 0, which the size, parity and stop cases don't accept, so the
      // setting stays and the reply tells the one in force.
      const uint8_t v = value.empty() ? 0 : value[0];
      switch (command) {
        case kSetBaudRate:
          // 00 00 25 80 sets 9600. Zero or a wrong length leaves the rate alone, and the reply
          // carries the current one.
          if (value.size() == 4) {
            const int baud = static_cast<int>(uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 |
                                              uint32_t{value[2]} << 8 | value[3]);
            if (baud != 0) s.baud = baud;
          }
          value = Baud(s.baud);
          break;
        case kSetDataSize:
          if (v >= 5 && v <= 8) s.dataBits = v;
          value.assign(1, static_cast<uint8_t>(s.dataBits));
          break;
        case kSetParity:
          if (v >= 1 && v <= 3) s.parity = v == 1 ? 'N' : v == 2 ? 'O' : 'E';
          value.assign(1, static_cast<uint8_t>(s.parity == 'N' ? 1 : s.parity == 'O' ? 2 : 3));
          break;
        case kSetStopSize:
          if (v == 1 || v == 2) s.stopBits = v;
          value.assign(1, static_cast<uint8_t>(s.stopBits));
          break;
        case kSetControl:
          if (v == kControlNoFlow || v == kControlHardwareFlow) s.ctsHandshake = v == kControlHardwareFlow;
          // Values above 3 are not about this flow setting and go back as they came.
          if (v <= 3) value.assign(1, s.ctsHandshake ? kControlHardwareFlow : kControlNoFlow);
          break;
        default: break;  // notifications, masks, purges: answered with what was asked
      }
      SetLine(s, now);
      AppendComPort(static_cast<uint8_t>(command + kServerOffset), value, reply);
      break;
    }
    default: break;
  }
  pending_.insert(pending_.end(), reply.begin(), reply.end());
}

void NetServer::FromClient(const uint8_t* bytes, size_t n, Micros now, std::vector<uint8_t>& out) {
  const auto deliver = [&](uint8_t b) {
    transcript_.Byte(true, b, now);
    peer_.Receive(b, now, out);
  };
  if (!rfc2217_) {
    for (size_t i = 0; i < n; ++i) deliver(bytes[i]);
    return;
  }
  std::vector<uint8_t> data;
  std::vector<telnet::Event> events;
  decoder_.Feed(std::span<const uint8_t>(bytes, n), data, events);
  for (const auto& e : events) Command(e, now);
  for (const uint8_t b : data) deliver(b);
}

// Logs the bytes before framing, stamped when queued rather than when sent.
void NetServer::Queue(const std::vector<uint8_t>& data, Micros now) {
  if (client_ < 0) return;  // the logger talks to a line nobody listens on
  for (const uint8_t b : data) transcript_.Byte(false, b, now);
  std::vector<uint8_t> framed;
  if (rfc2217_) telnet::AppendData(data, framed);
  else framed = data;
  pending_.insert(pending_.end(), framed.begin(), framed.end());
}

void NetServer::Flush() {
  while (client_ >= 0 && !pending_.empty()) {
    uint8_t chunk[1024];
    const size_t n = std::min(pending_.size(), sizeof chunk);
    std::copy_n(pending_.begin(), n, chunk);
    // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end the
    // process.
    const ssize_t w = send(client_, chunk, n, MSG_NOSIGNAL);
    if (w <= 0) return;  // full (poll says when it drains) or gone (the next read says so)
    pending_.erase(pending_.begin(), pending_.begin() + w);
  }
}

void NetServer::Serve(int stopFd) {
  std::vector<uint8_t> out;
  for (;;) {
    const Micros now = Now();
    peer_.Advance(now, out);
    Queue(out, now);
    out.clear();
    Flush();
    // While a client is served the listener isn't polled, so further connections wait in its
    // backlog.
    pollfd fds[2] = {{client_ >= 0 ? client_ : listener_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Asked for only with bytes waiting; an idle socket is nearly always writable and would end
    // each poll at once.
    if (client_ >= 0 && !pending_.empty()) fds[0].events |= POLLOUT;
    int timeout = kPollMs;
    const Micros next = peer_.NextEvent(now);
    // Rounded up, so that poll doesn't wake just before the event and spin: 1200 us gives 2 ms,
    // 7000 us is cut to 5, an overdue event gives 0.
    if (next >= 0) timeout = static_cast<int>(std::clamp<Micros>((next - now + 999) / 1000, 0, kPollMs));
    const int r = poll(fds, 2, timeout);
    if (r < 0 && errno != EINTR) throw Failure("poll");
    if (fds[1].revents & POLLIN) return;
    // Taken afresh, since the wait may have lasted milliseconds and input is stamped with this
    // time.
    const Micros at = Now();
    if (client_ < 0) {
      if (fds[0].revents & POLLIN) Accept(at);
    } else if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      uint8_t buf[512];
      const ssize_t n = recv(client_, buf, sizeof buf, 0);
      if (n > 0) {
        FromClient(buf, static_cast<size_t>(n), at, out);
        // These answers leave with the Flush at the top of the next pass.
        Queue(out, at);
        out.clear();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        Drop(at);
      }
    }
    transcript_.Flush();
  }
}

}  // namespace kx410::sim
