#pragma once
// Serves a SerialPeer on a TCP port in real time, as a serial device server
// in front of the logger would: raw bytes, or Telnet with the COM-PORT
// option (RFC 2217), whose commands set the line the logger hears. One
// client at a time; when it goes, the next is taken.

#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "platform/serial_peer.h"
#include "platform/telnet.h"
#include "sim/transcript.h"

namespace kx410::sim {

class NetServer {
 public:
  // Listens on `address` ("HOST:PORT"; port 0 takes a free one). Throws
  // std::runtime_error.
  NetServer(SerialPeer& peer, int baud, const std::string& address, bool rfc2217,
            const std::string& transcriptPath);
  ~NetServer();
  NetServer(const NetServer&) = delete;
  NetServer& operator=(const NetServer&) = delete;

  // The port's name as the console takes it: tcp://HOST:PORT or
  // rfc2217://HOST:PORT.
  const std::string& PortName() const { return portName_; }
  // Serves until `stopFd` becomes readable.
  void Serve(int stopFd);

 private:
  Micros Now() const { return transcript_.Now(); }
  void Accept(Micros now);
  void Drop(Micros now);
  void FromClient(const uint8_t* bytes, size_t n, Micros now, std::vector<uint8_t>& out);
  void Command(const telnet::Event& e, Micros now);
  void SetLine(const LineSettings& s, Micros now);
  void Queue(const std::vector<uint8_t>& data, Micros now);
  void Flush();

  SerialPeer& peer_;
  bool rfc2217_;
  int listener_ = -1;
  int client_ = -1;
  std::string portName_;
  Transcript transcript_;
  LineSettings line_;
  LineSettings initial_;
  telnet::Decoder decoder_;
  std::deque<uint8_t> pending_;  // framed bytes for the client
};

}  // namespace kx410::sim
