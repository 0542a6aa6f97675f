#pragma once
// The simulator's transcript of its line, the same for the pseudo-terminal
// and the TCP port: one line per byte in either direction and one for each
// change of the line's settings, each stamped with the seconds since the
// server started ("    1.234567 host>logger 41 A", "    0.000000 line
// 9600 8N2 RTS/CTS"). Also the server's clock, which the stamps count on.

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/serial_peer.h"

namespace kx410::sim {

// A line's settings as the transcript records them: "9600 8N2 RTS/CTS",
// "1200 8N1 none".
std::string LineText(const LineSettings& s);

class Transcript {
 public:
  Transcript() = default;
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Once the server is set up: the clock starts, and the transcript goes
  // to `path` (nowhere when it is empty). Throws std::runtime_error when
  // the file cannot be made.
  void Start(const std::string& path);
  // Microseconds since Start.
  Micros Now() const;
  void Line(const LineSettings& s, Micros at);
  void Byte(bool fromHost, uint8_t byte, Micros at);
  // What was written reaches the file (the server does so at each pass).
  void Flush();

 private:
  std::FILE* file_ = nullptr;
  int64_t start_ = 0;
};

}  // namespace kx410::sim
