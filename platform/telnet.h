#pragma once
// Telnet framing and the COM-PORT option (RFC 2217) of a serial line
// offered over TCP by a serial device server. Pure: bytes in, data bytes
// and events out; nothing here touches a socket. The client side is
// `ComPortClient`; the server side the simulator needs is built from the
// same decoder and encoders.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial.h"

namespace kx410::telnet {

inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

inline constexpr uint8_t kBinaryOption = 0;
inline constexpr uint8_t kComPortOption = 44;

// COM-PORT commands as the client sends them; the server's answer to each
// carries the same code plus 100.
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLineState = 6;
inline constexpr uint8_t kNotifyModemState = 7;
inline constexpr uint8_t kServerOffset = 100;

// Values of the commands: parity NONE, flow control none and RTS/CTS, and
// the modem-state bit of carrier detect.
inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kControlNoFlow = 1;
inline constexpr uint8_t kControlHardwareFlow = 3;
inline constexpr uint8_t kModemCarrierDetect = 0x80;

// What the peer said besides data.
struct Event {
  enum Kind : uint8_t { Will, Wont, Do, Dont, Subnegotiation, Command };
  Kind kind = Command;
  uint8_t code = 0;              // the option (negotiation, subnegotiation) or the command byte
  std::vector<uint8_t> payload;  // a subnegotiation's bytes after the option, undoubled
};

// Splits the peer's stream into data and Telnet commands. Every doubled
// 0xFF in the data is one data byte; a command split across two reads is
// put together. A subnegotiation longer than any of the option's is cut
// short at 64 bytes (the rest is dropped up to its end).
class Decoder {
 public:
  // `crNul`: the peer sends in the network virtual terminal's text mode
  // (it refused binary), where a CR is followed by a NUL that is not data.
  void Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& data, std::vector<Event>& events,
            bool crNul = false);

 private:
  enum State : uint8_t { Data, Iac, Verb, Sub, SubIac, AfterCr };
  State state_ = Data;
  uint8_t verb_ = 0;
  bool subOption_ = false;  // the subnegotiation's option byte has come
  Event sub_;
};

// Appends data bytes as Telnet sends them: every 0xFF doubled, and with
// `crNul` (the peer refused binary for this direction) a NUL after a CR.
void AppendData(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, bool crNul = false);
// IAC verb option.
void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
// IAC SB COM-PORT command value IAC SE, the value's 0xFF doubled.
void AppendComPort(uint8_t command, std::span<const uint8_t> value, std::vector<uint8_t>& out);

// The COM-PORT commands that set a line as the logger needs it, in the
// order RFC 2217 lists them: baud rate, data size, parity, stop size, flow
// control. Each is (command, value).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> LineCommands(const LineSettings& settings);

// The client's side of a COM-PORT session: asks for the option and binary
// mode both ways, sets the line once the server agrees, and checks that
// every answer reports the value asked for within the acknowledgement
// time. Until the line is set, data from the host waits here.
class ComPortClient {
 public:
  static constexpr Micros kAnswerTime = 3000000;  // each acknowledgement

  ComPortClient(const LineSettings& settings, Micros now);

  // Bytes from the server: its data goes to `data`; what the client
  // answers is appended to Output(). Once Failure() is set nothing more is
  // taken.
  void Receive(std::span<const uint8_t> bytes, Micros now, std::vector<uint8_t>& data);
  // Data from the host, framed (held back until the line is set).
  void Send(std::span<const uint8_t> bytes);
  // Looks at the clock: an answer overdue sets Failure().
  void Check(Micros now);

  // Bytes for the server, taken by the caller.
  std::vector<uint8_t>& Output() { return output_; }
  // The line is set: data flows.
  bool Ready() const { return stage_ == Stage::Ready; }
  // Why the session cannot go on, in words for the operator; empty while
  // it can.
  const std::string& Failure() const { return failure_; }
  // When an answer the client waits for is due; -1 for none.
  Micros Deadline() const { return stage_ == Stage::Ready || !failure_.empty() ? -1 : deadline_; }
  // Carrier detect as the server last reported it; nullopt before any
  // report.
  std::optional<bool> CarrierDetect() const { return carrier_; }

 private:
  enum class Stage : uint8_t { Offered, Setting, Ready };
  void Handle(const Event& e, Micros now);
  void Answer(uint8_t verb, uint8_t option);
  void SendNextCommand(Micros now);
  void Fail(std::string why);

  Stage stage_ = Stage::Offered;
  Decoder decoder_;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> commands_;
  size_t next_ = 0;  // the command whose answer is awaited
  Micros deadline_ = 0;
  std::vector<uint8_t> output_;
  std::vector<uint8_t> held_;  // host data before the line is set
  std::string failure_;
  std::optional<bool> carrier_;
  bool serverSendsText_ = false;  // the server will not send binary
  bool serverReadsText_ = false;  // the server will not read binary
  uint32_t answered_[4][8] = {};  // (verb, option) pairs already answered once
};

// The value of a COM-PORT answer in words ("19200 baud", "parity 2"), for
// a message.
std::string DescribeComPortValue(uint8_t command, std::span<const uint8_t> value);

}  // namespace kx410::telnet
