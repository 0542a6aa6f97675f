#pragma once
// What sits at the far end of a simulated serial line: the logger
// simulator, with or without a modem in front. The same peer runs in virtual
// time inside the headless back-end and in real time behind a
// pseudo-terminal.

#include <cstdint>
#include <vector>

#include "platform/clock.h"
#include "platform/serial.h"

namespace kx410 {

class SerialPeer {
 public:
  virtual ~SerialPeer() = default;
  // The host opened the line with these settings.
  virtual void LineOpened(const LineSettings& settings, Micros now) = 0;
  virtual void LineClosed(Micros now) = 0;
  // One byte from the host has fully arrived. Bytes the peer sends in
  // answer go into `out`; they start on the line at `now`.
  virtual void Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) = 0;
  // Runs the peer's own activity (its clock, logging, streaming) up to `now`.
  virtual void Advance(Micros now, std::vector<uint8_t>& out) = 0;
  // The earliest time after `now` at which Advance has something to do;
  // negative when nothing is scheduled.
  virtual Micros NextEvent(Micros now) const = 0;
};

// Time on the line for one byte at the given settings (start bit, data
// bits, parity, stop bits).
inline Micros ByteTime(const LineSettings& s) {
  const int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
  return (static_cast<Micros>(bits) * 1000000 + s.baud - 1) / s.baud;
}

}  // namespace kx410
