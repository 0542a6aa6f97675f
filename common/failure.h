#pragma once
// Failure codes the operator sees, and the exception that carries them out
// of a platform call. The shell's failure handler decides what happens next.

#include <exception>
#include <string>

namespace kx410 {

enum FailureCode : int {
  kOverflow = 6,
  kDeviceTimeout = 24,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kDeviceUnavailable = 68,
  kDiskNotReady = 71,
  kPathFileAccess = 75,
  kPathNotFound = 76,
  kLoggerNoAnswer = 77,  // raised by the console itself
  kLoggerAsleep = 78,    // raised by the console itself
};

// Thrown by platform calls that fail; `detail` is for the error stream only
// (for example which device path could not be opened and why).
class PlatformError : public std::exception {
 public:
  explicit PlatformError(int code, std::string detail = {})
      : code_(code),
        detail_(std::move(detail)),
        what_("failure " + std::to_string(code) + (detail_.empty() ? "" : ": " + detail_)) {}
  // A file on the host's disk could not be opened, read or written: the
  // detail is "path: reason", and the path and the system's reason are kept
  // apart for whoever reports it without the console's screen.
  static PlatformError OfFile(int code, std::string path, std::string reason) {
    PlatformError e(code, path + ": " + reason);
    e.file_ = std::move(path);
    e.reason_ = std::move(reason);
    return e;
  }
  int code() const { return code_; }
  const std::string& detail() const { return detail_; }
  // The file that failed; empty for a failure of anything else.
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int code_;
  std::string detail_;
  std::string what_;
  std::string file_;
  std::string reason_;
};

}  // namespace kx410
