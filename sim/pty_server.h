#pragma once
// Serves a SerialPeer on a pseudo-terminal in real time: the one place in
// the simulator that touches the operating system. The console opens the
// slave side like a serial port; the line settings it applies are read
// back from the master side, so the peer hears it only at the right rate.

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_peer.h"
#include "sim/pty_opens.h"
#include "sim/transcript.h"

namespace kx410::sim {

// A pseudo-terminal has no rate of its own: bytes cross it as soon as they
// are written. Paced, the server holds every byte in both directions to the
// line time the applied settings give it, on a schedule kept from the first
// byte (a late wake-up does not push the bytes after it back), and the
// logger starts each answer `turnaround` after the request's last byte.
//
// Precise, the server does not leave its timing to the kernel's timed
// wake-ups (tens of microseconds late on an idle machine, more on a busy
// one): it wakes a little early and spins to each byte's moment, and after
// handing over the last byte of an answer it watches for the host's next
// request without sleeping for a while, so that the moment it reads the
// request is the moment the host wrote it. An instrument's UART has no
// such latency; the benches that weigh the console against the line's
// own limit use it. It costs the simulator a good part of a core.
struct Pacing {
  bool on = false;
  bool precise = false;
  Micros turnaround = 2000;
};

class PtyServer {
 public:
  // Opens the pseudo-terminal (raw, at `baud`); with `openReportPath`,
  // reports there who opens it (OpenWatch). Throws std::runtime_error.
  PtyServer(SerialPeer& peer, int baud, const std::string& transcriptPath, Pacing pacing = {},
            const std::string& openReportPath = "");
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  // Serves until `stopFd` becomes readable (a signalfd, a pipe).
  void Serve(int stopFd);

 private:
  void ServePaced(int stopFd);
  static void ReportTiming(int64_t handed, Micros lateSum, Micros lateMax, std::vector<Micros> answered);
  Micros LineByteTime() const;
  Micros Now() const { return transcript_.Now(); }
  void CheckSettings(Micros now);
  void Flush();

  SerialPeer& peer_;
  int master_ = -1;
  int slave_ = -1;  // held open so the master never sees a hang-up
  std::string slavePath_;
  Transcript transcript_;
  LineSettings settings_;
  bool settingsKnown_ = false;
  std::deque<uint8_t> pending_;  // answers not yet taken by the terminal
  int baud_ = 9600;
  Pacing pacing_;
  std::unique_ptr<OpenWatch> openWatch_;
};

}  // namespace kx410::sim
