#pragma once
// A serial line from a test to a simulated peer, in virtual time, through
// the headless back-end's peer devices (so bytes take their line time).

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/serial.h"

namespace kx410::simtest {

inline constexpr Micros kMs = 1000;
inline constexpr Micros kSec = 1000000;

class SimLine {
 public:
  explicit SimLine(SerialPeer& peer, int baud = 9600)
      : clock_(9 * 3600.0, CalendarTime{2026, 12, 22, 2, 9, 0, 0}), devices_(clock_) {
    devices_.Attach("COM1", &peer);
    Open(LoggerLineSettings(baud));
  }
  void Open(const LineSettings& s) {
    port_.reset();
    port_ = devices_.Open("COM1", s);
  }
  void Close() { port_.reset(); }
  void Send(const std::vector<uint8_t>& bytes) { port_->Write(bytes); }
  void Send(const std::string& text) { Send(std::vector<uint8_t>(text.begin(), text.end())); }
  // Runs virtual time forward, delivering every byte and peer event due.
  void Wait(Micros d) {
    const Micros target = clock_.Now() + d;
    for (;;) {
      Micros next = devices_.NextEvent();
      if (next < 0 || next > target) break;
      if (next <= clock_.Now()) next = clock_.Now() + 1;
      clock_.Set(next);
      devices_.Deliver();
    }
    clock_.Set(target);
    devices_.Deliver();
  }
  std::vector<uint8_t> Read() { return port_->Read(port_->Pending()); }
  // Drain, send, wait, and return what came back.
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& bytes, Micros wait = 500 * kMs) {
    Read();
    Send(bytes);
    Wait(wait);
    return Read();
  }
  std::vector<uint8_t> Exchange(const std::string& text, Micros wait = 500 * kMs) {
    return Exchange(std::vector<uint8_t>(text.begin(), text.end()), wait);
  }
  Micros Now() const { return clock_.Now(); }
  PeerSerialDevices& devices() { return devices_; }

 private:
  VirtualClock clock_;
  PeerSerialDevices devices_;
  std::unique_ptr<SerialPort> port_;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace kx410::simtest
