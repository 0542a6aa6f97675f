#include "platform/traffic_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include "common/failure.h"
#include "platform/files.h"

namespace kx410 {

namespace {

// Sixteen bytes a line: hexadecimal, then the printable ones as themselves.
constexpr size_t kBytesPerLine = 16;

std::string HexAndText(std::span<const uint8_t> bytes) {
  std::string hex, text;
  char b[4];
  for (const uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    hex += b;
    text += (v >= 0x20 && v < 0x7F) ? static_cast<char>(v) : '.';
  }
  hex.resize(kBytesPerLine * 3, ' ');
  return hex + "|" + text + "|";
}

// What a path names, for a refusal.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link (give the file itself)";
  return "is " + FileKindText(mode);
}

// The log is often asked for in a folder others may write to (/tmp), by a
// run with rights they lack: a link planted at its name would make that
// run write wherever the link points. So the name is opened without
// following a link, and only a regular file of its own (no other names,
// which could be a planted hard link to someone else's file) is written,
// at its end, keeping what earlier runs wrote. A FIFO or a device is
// refused before anything is written to it, and without waiting for a
// reader (O_NONBLOCK).
int OpenLogFile(const std::string& path) {
  const auto refused = [&path](const std::string& why) {
    std::string text = "cannot write the traffic log ";
    text += path;
    text += ": it ";
    text += why;
    return std::runtime_error(text);
  };
  struct stat st {};
  // Looked at first, so that a device is not even opened.
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw refused(KindOf(st.st_mode));
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP) throw refused(KindOf(S_IFLNK));
    throw std::runtime_error("cannot write the traffic log " + path + ": " + std::strerror(err));
  }
  // What was opened is what counts: the name may have changed meanwhile.
  std::string problem;
  if (fstat(fd, &st) != 0) problem = std::string("cannot be examined: ") + std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) problem = KindOf(st.st_mode);
  else if (st.st_nlink > 1) problem = "has other names (hard links): give a file of its own";
  if (!problem.empty()) {
    ::close(fd);
    throw refused(problem);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// The log's own file: a stream over the descriptor OpenLogFile gave, which
// it closes.
class TrafficLog::LogFile : public std::ostream {
 public:
  explicit LogFile(int fd) : std::ostream(nullptr), buffer_(fd, std::ios::out | std::ios::app) { rdbuf(&buffer_); }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

TrafficLog::TrafficLog(std::ostream& out, const Clock& clock, const std::string& program)
    : out_(&out), clock_(clock), start_(clock.Now()) {
  const CalendarTime t = clock_.Calendar();
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  *out_ << program << " serial traffic log, begun " << when
        << " (times in seconds from then; > sent, < received)\n";
  out_->flush();
}

std::unique_ptr<TrafficLog> TrafficLog::OpenFile(const std::string& path, const Clock& clock,
                                                 const std::string& program) {
  const int fd = OpenLogFile(path);
  struct stat st {};
  const bool follows = fstat(fd, &st) == 0 && st.st_size > 0;
  auto file = std::make_unique<LogFile>(fd);
  // Each run's log begins after a line of its own, so runs appended to one
  // file stay apart.
  if (follows) *file << std::string(72, '-') << '\n';
  auto log = std::make_unique<TrafficLog>(*file, clock, program);
  log->owned_ = std::move(file);
  return log;
}

void TrafficLog::Line(const std::string& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%10.3f ", static_cast<double>(clock_.Now() - start_) / 1e6);
  // Each line goes out whole at once, so it survives a killed program.
  *out_ << stamp << text << '\n';
  out_->flush();
}

void TrafficLog::Opened(const std::string& port, const std::string& device, const LineSettings& s) {
  std::string text = port + " open";
  if (!device.empty()) {
    text += ' ';
    text += device;
  }
  // Appended piece by piece: GCC 12 at -O3 takes "x" + std::string for an
  // overlapping copy and warns (-Wrestrict).
  text += ' ';
  text += std::to_string(s.baud);
  text += " baud ";
  text += std::to_string(s.dataBits);
  text += s.parity;
  text += std::to_string(s.stopBits);
  text += s.ctsHandshake ? " clear-to-send" : " no handshake";
  Line(text);
}

void TrafficLog::Closed(const std::string& port) { Line(port + " closed"); }

void TrafficLog::Bytes(const std::string& port, Direction direction, std::span<const uint8_t> bytes) {
  const std::string arrow = direction == Direction::Sent ? " > " : " < ";
  for (size_t at = 0; at < bytes.size(); at += kBytesPerLine)
    Line(port + arrow + HexAndText(bytes.subspan(at, std::min(kBytesPerLine, bytes.size() - at))));
}

void TrafficLog::Failure(const std::string& port, int code, const std::string& detail) {
  std::string text = (port.empty() ? std::string() : port + " ") + "failure " + std::to_string(code);
  if (!detail.empty()) text += ": " + detail;
  Line(text);
}

void TrafficLog::Note(const std::string& text) { Line(text); }

// ---- the decorated port ----------------------------------------------------

namespace {

class LoggingSerialPort : public SerialPort {
 public:
  LoggingSerialPort(std::unique_ptr<SerialPort> inner, TrafficLog& log, std::string port)
      : inner_(std::move(inner)), log_(log), port_(std::move(port)) {}
  ~LoggingSerialPort() override {
    inner_.reset();
    log_.Closed(port_);
  }

  void Write(std::span<const uint8_t> bytes) override {
    // Logged before the write, so a write that fails shows what it tried.
    log_.Bytes(port_, TrafficLog::Direction::Sent, bytes);
    Logged([&] { inner_->Write(bytes); });
  }
  size_t Pending() override {
    return Logged([&] { return inner_->Pending(); });
  }
  std::vector<uint8_t> Read(size_t count) override {
    auto bytes = Logged([&] { return inner_->Read(count); });
    if (!bytes.empty()) log_.Bytes(port_, TrafficLog::Direction::Received, bytes);
    return bytes;
  }
  LineSettings Settings() const override { return inner_->Settings(); }
  void Awaiting(size_t count) override { inner_->Awaiting(count); }
  bool SetsLine() const override { return inner_->SetsLine(); }
  std::optional<bool> CarrierDetect() const override { return inner_->CarrierDetect(); }

 private:
  template <class Op>
  auto Logged(Op&& op) -> decltype(op()) {
    try {
      return op();
    } catch (const PlatformError& e) {
      log_.Failure(port_, e.code(), e.detail());
      throw;
    }
  }

  std::unique_ptr<SerialPort> inner_;
  TrafficLog& log_;
  std::string port_;
};

}  // namespace

LoggingSerialDevices::LoggingSerialDevices(SerialDevices& inner, TrafficLog& log, DeviceName deviceName)
    : inner_(inner), log_(log), deviceName_(std::move(deviceName)) {}

std::unique_ptr<SerialPort> LoggingSerialDevices::Open(const std::string& portName, const LineSettings& settings) {
  const std::string device = deviceName_ ? deviceName_(portName) : std::string();
  std::unique_ptr<SerialPort> port;
  try {
    port = inner_.Open(portName, settings);
  } catch (const PlatformError& e) {
    log_.Failure(portName, e.code(), "open" + (device.empty() ? std::string() : " " + device) + ": " + e.detail());
    throw;
  }
  log_.Opened(portName, device, port->Settings());
  return std::make_unique<LoggingSerialPort>(std::move(port), log_, portName);
}

}  // namespace kx410
