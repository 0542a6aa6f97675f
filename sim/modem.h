#pragma once
// A Hayes-command modem in front of the simulated logger, with the remote
// modem and the telephone line folded in: the host talks AT commands to it,
// dials, and once connected its bytes reach the logger (and the logger's
// answers come back). "+++" with its guard times returns it to command
// mode; ATH hangs up.

#include <string>
#include <vector>

#include "platform/serial_peer.h"
#include "sim/logger.h"

namespace kx410::sim {

enum class DialOutcome {
  Connect,    // "CONNECT 2400"
  NoCarrier,  // "NO CARRIER"
  NoAnswer,   // no result at all
};

struct ModemConfig {
  DialOutcome outcome = DialOutcome::Connect;
  Micros dialTime = 8'000'000;   // from the dial command to its result
  Micros guardTime = 1'000'000;  // silence before and after "+++", and longest gap inside it
  int connectRate = 2400;        // in the CONNECT result
  Micros dropLineAfter = 0;      // fault: the line drops this long after connecting (0: never)
};

class Modem : public SerialPeer {
 public:
  enum class State { Command, Dialling, Online, OnlineCommand };

  // The logger must outlive the modem.
  Modem(Logger& logger, const ModemConfig& config);

  void LineOpened(const LineSettings& settings, Micros now) override;
  void LineClosed(Micros now) override;
  void Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) override;
  void Advance(Micros now, std::vector<uint8_t>& out) override;
  Micros NextEvent(Micros now) const override;

  State state() const { return state_; }
  bool Connected() const { return state_ == State::Online || state_ == State::OnlineCommand; }
  const std::string& DialledNumber() const { return number_; }
  char DialMethod() const { return method_; }                              // 'T' tone, 'P' pulse
  const std::vector<std::string>& CommandLines() const { return lines_; }  // every AT line, in order
  void SetConfig(const ModemConfig& c) { config_ = c; }
  // The telephone line fails now (carrier lost).
  void DropLine(Micros now, std::vector<uint8_t>& out);

 private:
  void Result(const std::string& word, std::vector<uint8_t>& out);
  void CommandLine(const std::string& line, Micros now, std::vector<uint8_t>& out);
  void HangUp();
  void Connect(Micros now, std::vector<uint8_t>& out);

  Logger& logger_;
  ModemConfig config_;
  State state_ = State::Command;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  std::string line_;
  std::vector<std::string> lines_;
  std::string number_;
  char method_ = 'T';
  Micros dialDone_ = -1;
  Micros connectedAt_ = -1;
  // Escape detection.
  Micros lastByte_ = -1;
  int plusCount_ = 0;
  Micros escapeAt_ = -1;  // when the guard after "+++" runs out
};

}  // namespace kx410::sim
