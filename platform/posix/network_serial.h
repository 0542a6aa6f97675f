#pragma once
// A logger's serial line reached through a serial device server or a
// cellular router that offers it over TCP: `tcp://HOST:PORT` carries the
// bytes only, at whatever rate the server was set up with;
// `rfc2217://HOST:PORT` speaks Telnet's COM-PORT option and sets the line
// for each rate as a local port is set.
//
// Opening never waits: the connection and the negotiation go on in the
// idle step (the console's screen and ESC keep working), and what the
// console writes meanwhile waits in the port. A connection that fails, a
// server that closes it or does not answer, is reported as a port failure
// by the port's next call, as a local device's failure would be.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>

#include "platform/clock.h"
#include "platform/serial.h"

namespace kx410 {

struct NetworkPortName {
  enum class Kind { Raw, ComPort };
  Kind kind = Kind::Raw;
  std::string host;  // a name or an address; an IPv6 address without its brackets
  std::string port;  // the service: digits
};

// Whether `path` names a network port (it begins with "tcp://" or
// "rfc2217://"), right or wrong.
bool IsNetworkPortName(const std::string& path);
// The parts of a network port name; nullopt for a name without a host or
// without a port number (1 to 65535). `[v6addr]:PORT` takes an IPv6 address.
std::optional<NetworkPortName> ParseNetworkPortName(const std::string& path);

class NetworkSerialPort : public SerialPort {
 public:
  struct Counters {
    uint64_t sent = 0;
    uint64_t received = 0;
  };
  // Starts connecting to `name` (the name resolved at once: an address or a
  // name of the hosts file costs nothing). Throws PlatformError 68 when the
  // name is wrong or does not resolve. `counters` (may be null) add up the
  // data bytes that cross.
  NetworkSerialPort(const std::string& portName, const std::string& path, const LineSettings& settings,
                    Counters* counters);
  ~NetworkSerialPort() override;

  void Write(std::span<const uint8_t> bytes) override;
  size_t Pending() override;
  std::vector<uint8_t> Read(size_t count) override;
  LineSettings Settings() const override { return settings_; }
  bool SetsLine() const override { return name_.kind == NetworkPortName::Kind::ComPort; }
  std::optional<bool> CarrierDetect() const override;

  // ---- for the idle step ----
  // Moves the connection on and takes what the server sent. Never throws:
  // a failure is kept for the next call. True when it took data (or found
  // a failure) the caller has not seen yet.
  bool Fill();
  // Adds the socket to an idle wait (for reading, and for writing while
  // connecting or while output waits); nothing once the port has failed.
  void AddPollFd(std::vector<pollfd>& fds) const;
  // When the idle step must look again without being woken (an answer of
  // the server falls due), CLOCK_MONOTONIC microseconds; -1 for never.
  Micros WakeAt() const;

 private:
  class Session;
  std::unique_ptr<Session> session_;
  NetworkPortName name_;
  LineSettings settings_;
};

}  // namespace kx410
