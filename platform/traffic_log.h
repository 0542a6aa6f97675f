#pragma once
// A record of everything that crossed the serial line, for a field problem
// to be sent in as a file: every byte both ways with its time, the line
// settings of every open, and every failure code (the port's own and, fed
// in by the program, those its failure handler reported).
//
// LoggingSerialDevices decorates any SerialDevices: the ports it opens pass
// every call through and write what they saw to the log. Times are seconds
// since the log began, on the platform's monotonic clock (so the headless
// back-end writes its virtual time); the first line has the calendar time.

#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/serial.h"

namespace kx410 {

class TrafficLog {
 public:
  // Writes to `out`, which must outlive the log. `program` names the writer
  // on the first line.
  TrafficLog(std::ostream& out, const Clock& clock, const std::string& program);
  // Opens the file at `path` for appending, creating it when missing; a
  // file that holds an earlier log gets a separator line first, so runs
  // appended to one file stay apart. Throws std::runtime_error, naming the
  // path and the reason, when it cannot be written or is not a regular file
  // of its own (a symbolic link, a folder, a FIFO, a device, a file with
  // other names).
  static std::unique_ptr<TrafficLog> OpenFile(const std::string& path, const Clock& clock,
                                              const std::string& program);

  enum class Direction { Sent, Received };
  void Opened(const std::string& port, const std::string& device, const LineSettings& settings);
  void Closed(const std::string& port);
  void Bytes(const std::string& port, Direction direction, std::span<const uint8_t> bytes);
  // `port` is empty for a failure that is not the port's (the logger did
  // not answer: 77, 78).
  void Failure(const std::string& port, int code, const std::string& detail);
  void Note(const std::string& text);

 private:
  class LogFile;
  void Line(const std::string& text);

  std::unique_ptr<std::ostream> owned_;
  std::ostream* out_ = nullptr;
  const Clock& clock_;
  Micros start_ = 0;
};

class LoggingSerialDevices : public SerialDevices {
 public:
  // Names the device behind a port for the log ("/dev/ttyUSB0"); may be empty.
  using DeviceName = std::function<std::string(const std::string& port)>;

  // `inner` and `log` must outlive these devices and every port they open.
  LoggingSerialDevices(SerialDevices& inner, TrafficLog& log, DeviceName deviceName = {});

  std::unique_ptr<SerialPort> Open(const std::string& portName, const LineSettings& settings) override;

 private:
  SerialDevices& inner_;
  TrafficLog& log_;
  DeviceName deviceName_;
};

}  // namespace kx410
