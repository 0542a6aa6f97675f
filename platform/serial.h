#pragma once
// The serial line to the logger (or to the modem in front of it).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kx410 {

// Line settings of one open: the instrument runs 8 data bits, no parity,
// one stop bit at 1200 baud and two above, with a clear-to-send check only
// above 1200 baud. Carrier detect and data-set-ready are always ignored.
struct LineSettings {
  int baud = 9600;
  int dataBits = 8;
  char parity = 'N';
  int stopBits = 2;
  bool ctsHandshake = true;  // clear-to-send required for writes
  int ctsTimeoutMs = 3000;   // a write held up longer fails with 24
  int openTimeoutMs = 3000;
  size_t receiveBuffer = 8192;  // an overflow is a device error (57), reported once

  bool operator==(const LineSettings&) const = default;
};

// The settings for a rate, as the logger requires them.
LineSettings LoggerLineSettings(int baud);

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Writes all bytes. Throws PlatformError 24 when the line stays held up
  // past the clear-to-send time-out, 57 on an input/output error.
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  // Number of received bytes waiting in the receive buffer. When more
  // bytes arrived than the buffer holds, throws PlatformError 57 once and
  // empties the buffer, so the next exchange starts on a clear line.
  virtual size_t Pending() = 0;
  // Takes up to `count` waiting bytes (fewer if fewer are waiting).
  virtual std::vector<uint8_t> Read(size_t count) = 0;
  // The settings the device actually runs with.
  virtual LineSettings Settings() const = 0;
  // The caller now waits until `count` bytes are waiting. The line brings
  // them no faster than its rate, so the idle step need not look at it
  // again before the missing ones can have crossed it. Never throws.
  virtual void Awaiting(size_t /*count*/) {}
  // Whether opening set the line to Settings(). A port offered over plain
  // TCP runs at whatever rate its server was set up with.
  virtual bool SetsLine() const { return true; }
  // Carrier detect where the port reports it (a serial device server's
  // modem-state notifications); nullopt where it is not known.
  virtual std::optional<bool> CarrierDetect() const { return std::nullopt; }
};

class SerialDevices {
 public:
  virtual ~SerialDevices() = default;
  // Opens "COM1" or "COM2" (whatever device, or network port, stands
  // behind the name on this machine). Throws PlatformError 68 when the device does
  // not exist, is busy or may not be used. The port closes when released.
  virtual std::unique_ptr<SerialPort> Open(const std::string& portName, const LineSettings& settings) = 0;
};

}  // namespace kx410
