#pragma once
// Serial ports on POSIX termios: real UARTs, USB adapters and the
// pseudo-terminal of the logger simulator alike.
//
// The line runs raw (every byte passes unchanged), with the settings the
// logger needs for the rate, carrier detect ignored (CLOCAL) and the device
// held exclusively while open. Received bytes move from the kernel into the
// port's own 8192-byte buffer whenever the console asks how many are waiting
// and on every idle pass; when that buffer is full and more bytes arrive the
// port reports an input/output error once and empties its buffer and the
// kernel's queue.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include "platform/clock.h"
#include "platform/posix/network_serial.h"
#include "platform/serial.h"

namespace kx410 {

class TermiosSerialDevices : public SerialDevices {
 public:
  // Receives a line of advice for the operator's error stream (why a device
  // could not be opened and what to do about it).
  using Diagnostic = std::function<void(const std::string&)>;

  // `paths` maps port names ("COM1", "COM2") to device paths, or to the
  // names of network ports (tcp://HOST:PORT, rfc2217://HOST:PORT): Open
  // opens whichever a name stands for, and the idle step serves both.
  TermiosSerialDevices(std::map<std::string, std::string> paths, Diagnostic diagnostic);
  ~TermiosSerialDevices() override;

  std::unique_ptr<SerialPort> Open(const std::string& portName, const LineSettings& settings) override;

  // Moves waiting bytes of every open port into its receive buffer. Never
  // throws: a failure is kept and reported by the port's next call. True
  // when a port took bytes (or found a failure) that its caller has not
  // seen yet.
  bool Pump();
  // Adds the open ports' descriptors to an idle wait, so that arriving bytes
  // end it early (a short reply once all of it is there). A port whose
  // buffer is full is left out (it would wake the wait at once and for
  // ever). `now` is CLOCK_MONOTONIC microseconds. True when a port took
  // bytes its caller has not seen yet: the wait must then not sleep.
  bool AddPollFds(std::vector<pollfd>& fds, Micros now);
  // The first moment (CLOCK_MONOTONIC microseconds) at which a port left
  // out of the wait because its caller waits for bytes still on the line
  // must be looked at again; -1 for none.
  Micros QuietUntil(Micros now) const;

  const std::string& PathOf(const std::string& portName) const;

  // Bytes that crossed the line since these devices were made, for the
  // benchmark's accounting.
  uint64_t BytesSent() const { return sent_ + networkBytes_.sent; }
  uint64_t BytesReceived() const { return received_ + networkBytes_.received; }

 private:
  class Port;
  friend class Port;
  class NetworkPort;
  friend class NetworkPort;

  std::map<std::string, std::string> paths_;
  Diagnostic diagnostic_;
  std::vector<Port*> open_;            // not owned: each port unregisters on close
  std::vector<NetworkPort*> network_;  // the same for the network ports
  uint64_t sent_ = 0;
  uint64_t received_ = 0;
  NetworkSerialPort::Counters networkBytes_;
};

// Kernel speed constant for a baud rate; 0 for a rate termios cannot set.
unsigned TermiosSpeed(int baud);

}  // namespace kx410
