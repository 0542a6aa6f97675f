/*
 * Writes the transcript of the line and keeps the clock its stamps come from; callers pass each
 * stamp in, and without a file the writing methods do nothing.
 */
#include "sim/transcript.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace kx410::sim {
namespace {

// A steady clock, so setting the host's time does not make stamps jump.
int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string LineText(const LineSettings& s) {
  return std::to_string(s.baud) + " " + std::to_string(s.dataBits) + s.parity + std::to_string(s.stopBits) +
         (s.ctsHandshake ? " RTS/CTS" : " none");
}

void Transcript::Start(const std::string& path) {
  if (!path.empty()) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  }
  // Runs without a file too, since Now() is needed either way.
  start_ = SteadyMicros();
}

Transcript::~Transcript() {
  if (file_) std::fclose(file_);
}

Micros Transcript::Now() const { return SteadyMicros() - start_; }

void Transcript::Line(const LineSettings& s, Micros at) {
  if (file_) std::fprintf(file_, "%12.6f line %s\n", static_cast<double>(at) / 1e6, LineText(s).c_str());
}

void Transcript::Byte(bool fromHost, uint8_t byte, Micros at) {
  if (!file_) return;
  // Anything outside printable ASCII shows as '.', so a line feed byte cannot break the one-line
  // record.
  const char c = byte >= 32 && byte < 127 ? static_cast<char>(byte) : '.';
  std::fprintf(file_, "%12.6f %s %02X %c\n", static_cast<double>(at) / 1e6,
               fromHost ? "host>logger" : "logger>host", byte, c);
}

void Transcript::Flush() {
  if (file_) std::fflush(file_);
}

}  // namespace kx410::sim
