/*
 * Carries a serial line over Telnet: it splits the incoming stream into line data and option
 * events, escapes outgoing data, and negotiates the remote port's settings through the COM-PORT
 * option. The client's constructor queues its offers; Receive runs arriving bytes through the
 * decoder and passes the events to Handle, which moves the client from offered to setting to
 * ready, one acknowledged command at a time. Bytes for the server gather in output_, while data
 * sent too early waits in held_. A silent server is noticed only when Check is called with the
 * current time.
 */
#include "platform/telnet.h"

#include <algorithm>

namespace kx410::telnet {

namespace {

constexpr uint8_t kCr = 13;
// The longest subnegotiation of the COM-PORT option is a signature; none
// this client needs is longer than a baud rate.
constexpr size_t kLongestSubnegotiation = 64;

std::string CommandName(uint8_t command) {
  switch (command) {
    case kSetBaudRate: return "the baud rate";
    case kSetDataSize: return "the data bits";
    case kSetParity: return "the parity";
    case kSetStopSize: return "the stop bits";
    case kSetControl: return "the flow control";
    default: return "COM-PORT command " + std::to_string(command);
  }
}

}  // namespace

// The parser state lives in members, so a command or a CR NUL pair may be split between two calls.
// Results are appended to `data` and `events`. With crNul set, 13 0 65 comes out as 13 65.
void Decoder::Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& data, std::vector<Event>& events,
                   bool crNul) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case AfterCr:
        state_ = Data;
        if (b == 0) break;  // the NUL that follows a CR in text mode
        [[fallthrough]];
      case Data:
        if (b == kIac) {
          state_ = Iac;
        } else {
          data.push_back(b);
          if (crNul && b == kCr) state_ = AfterCr;
        }
        break;
      case Iac:
        if (b == kIac) {
          data.push_back(b);
          state_ = Data;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = Verb;
        } else if (b == kSb) {
          sub_ = Event{Event::Subnegotiation, 0, {}};
          subOption_ = false;
          state_ = Sub;
        } else {
          events.push_back(Event{Event::Command, b, {}});
          state_ = Data;
        }
        break;
      case Verb:
        // Relies on the event kinds standing in the same order as the verbs: DO is two past WILL,
        // so it becomes Event::Will + 2.
        events.push_back(Event{static_cast<Event::Kind>(Event::Will + (verb_ - kWill)), b, {}});
        state_ = Data;
        break;
      case Sub:
        if (b == kIac) {
          state_ = SubIac;
        } else if (!subOption_) {
          sub_.code = b;
          subOption_ = true;
        } else if (sub_.payload.size() < kLongestSubnegotiation) {
          // Bytes beyond the limit are dropped, but the parser still follows the stream to the end
          // marker.
          sub_.payload.push_back(b);
        }
        break;
      case SubIac:
        if (b == kIac) {
          // A doubled 0xFF inside the subnegotiation is one value byte.
          if (!subOption_) {
            sub_.code = b;
            subOption_ = true;
          } else if (sub_.payload.size() < kLongestSubnegotiation) {
            sub_.payload.push_back(b);
          }
          state_ = Sub;
          break;
        }
        // SE ends it; any other command ends it too (a server that forgot
        // the SE) and is taken as a command after IAC.
        if (subOption_) events.push_back(std::move(sub_));
        sub_ = Event{};
        if (b == kSe) {
          state_ = Data;
        } else {
          state_ = Iac;
          // Steps back so that the loop reads this byte again, now as the command after IAC. At i
          // = 0 the unsigned index wraps round and the loop's ++i brings it back to 0.
          --i;
        }
        break;
    }
  }
}

// Doubling 0xFF keeps a data byte from being read as a command. 13 255 goes out as 13 0 255 255
// with crNul, and as 13 255 255 without.
void AppendData(std::span<const uint8_t> bytes, std::vector<uint8_t>& out, bool crNul) {
  for (const uint8_t b : bytes) {
    out.push_back(b);
    if (b == kIac) out.push_back(b);
    else if (crNul && b == kCr) out.push_back(0);
  }
}

void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out) {
  // Byte by byte: GCC 12 at -O3 takes a three-byte insert into a
  // vector for an overflow (a false warning).
  out.push_back(kIac);
  out.push_back(verb);
  out.push_back(option);
}

// Only the value is escaped: the framing IACs must reach the server as commands.
void AppendComPort(uint8_t command, std::span<const uint8_t> value, std::vector<uint8_t>& out) {
  out.insert(out.end(), {kIac, kSb, kComPortOption, command});
  AppendData(value, out);
  out.insert(out.end(), {kIac, kSe});
}

// The client sends these in the order listed. The rate goes out with its highest byte first: 9600
// is 0x2580, hence 0 0 37 128.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> LineCommands(const LineSettings& s) {
  const auto baud = static_cast<uint32_t>(s.baud);
  return {
      {kSetBaudRate,
       {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16), static_cast<uint8_t>(baud >> 8),
        static_cast<uint8_t>(baud)}},
      {kSetDataSize, {static_cast<uint8_t>(s.dataBits)}},
      {kSetParity, {kParityNone}},
      {kSetStopSize, {static_cast<uint8_t>(s.stopBits)}},
      {kSetControl, {s.ctsHandshake ? kControlHardwareFlow : kControlNoFlow}},
  };
}

// The value may come from the server, so its length and range are checked before use; a rate that
// isn't four bytes long is described by its length.
std::string DescribeComPortValue(uint8_t command, std::span<const uint8_t> value) {
  if (value.empty()) return "nothing";
  const uint8_t v = value[0];
  switch (command) {
    case kSetBaudRate: {
      if (value.size() != 4) return std::to_string(value.size()) + " bytes for a baud rate";
      const uint32_t baud = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 |
                            value[3];
      return std::to_string(baud) + " baud";
    }
    case kSetDataSize: return std::to_string(v) + " data bits";
    case kSetParity: {
      static const char* const kNames[] = {"parity unchanged", "no parity",   "odd parity",
                                           "even parity",      "mark parity", "space parity"};
      return v < 6 ? kNames[v] : "parity " + std::to_string(v);
    }
    case kSetStopSize:
      return v == 1   ? "1 stop bit"
             : v == 2 ? "2 stop bits"
             : v == 3 ? "1.5 stop bits"
                      : "stop size " + std::to_string(v);
    case kSetControl:
      return v == kControlNoFlow         ? "no flow control"
             : v == 2                    ? "XON/XOFF flow control"
             : v == kControlHardwareFlow ? "RTS/CTS flow control"
                                         : "control " + std::to_string(v);
    default: return "value " + std::to_string(v);
  }
}

// ---- the client ---------------------------------------------------------

ComPortClient::ComPortClient(const LineSettings& settings, Micros now)
    : commands_(LineCommands(settings)), deadline_(now + kAnswerTime) {
  // The server is asked to take the COM-PORT option from this side (never
  // DO COM-PORT: the client is the one that sets the line), and binary
  // mode both ways, as the logger's records hold every byte value.
  AppendNegotiation(kWill, kComPortOption, output_);
  AppendNegotiation(kWill, kBinaryOption, output_);
  AppendNegotiation(kDo, kBinaryOption, output_);
}

// Events are handled after all the bytes are decoded, so line data that came with a failing event
// is still delivered. Once a failure is set, further input is ignored.
void ComPortClient::Receive(std::span<const uint8_t> bytes, Micros now, std::vector<uint8_t>& data) {
  if (!failure_.empty()) return;
  std::vector<Event> events;
  decoder_.Feed(bytes, data, events, serverSendsText_);
  for (const Event& e : events) {
    if (!failure_.empty()) return;
    Handle(e, now);
  }
}

// Early bytes are held unescaped, because the server may still switch between text and binary
// before the line is ready.
void ComPortClient::Send(std::span<const uint8_t> bytes) {
  if (Ready()) AppendData(bytes, output_, serverReadsText_);
  else held_.insert(held_.end(), bytes.begin(), bytes.end());
}

// Each command renews the deadline, so the limit applies to a single answer and not to the whole
// negotiation.
void ComPortClient::Check(Micros now) {
  if (Ready() || !failure_.empty() || now < deadline_) return;
  if (stage_ == Stage::Offered) Fail("the server did not take up the COM-PORT option (RFC 2217) within 3 s");
  else Fail("the server did not acknowledge " + CommandName(commands_[next_].first) + " within 3 s");
}

void ComPortClient::Answer(uint8_t verb, uint8_t option) {
  // Each refusal is said once: a server that repeats itself gets no loop.
  uint32_t& bits = answered_[verb - kWill][option / 32];
  // One bit for each verb and option: option 44 is bit 12 of word 1.
  const uint32_t bit = uint32_t{1} << (option % 32);
  if (bits & bit) return;
  bits |= bit;
  AppendNegotiation(verb, option, output_);
}

void ComPortClient::Handle(const Event& e, Micros now) {
  switch (e.kind) {
    case Event::Do:
      if (e.code == kComPortOption) {
        // A repeated DO must not send the current command a second time.
        if (stage_ == Stage::Offered) {
          stage_ = Stage::Setting;
          SendNextCommand(now);
        }
      } else if (e.code == kBinaryOption) {
        serverReadsText_ = false;
      } else {
        Answer(kWont, e.code);
      }
      break;
    case Event::Dont:
      if (e.code == kComPortOption) Fail("the server refuses the COM-PORT option (RFC 2217)");
      else if (e.code == kBinaryOption) {
        serverReadsText_ = true;
        Answer(kWont, e.code);
      }
      break;
    case Event::Will:
      // Neither accepted option gets a reply, as this side has already made its own request for
      // it.
      if (e.code == kBinaryOption) serverSendsText_ = false;
      else if (e.code != kComPortOption) Answer(kDont, e.code);
      break;
    case Event::Wont:
      if (e.code == kBinaryOption) {
        serverSendsText_ = true;
        Answer(kDont, e.code);
      }
      break;
    case Event::Subnegotiation: {
      if (e.code != kComPortOption || e.payload.empty()) break;
      const uint8_t command = e.payload[0];
      const std::span<const uint8_t> value(e.payload.data() + 1, e.payload.size() - 1);
      // Tested ahead of the stage, since carrier changes are reported at any time, also after the
      // line is ready.
      if (command == kServerOffset + kNotifyModemState) {
        if (!value.empty()) carrier_ = (value[0] & kModemCarrierDetect) != 0;
        break;
      }
      // The stage test comes first because next_ is past the last command once the line is ready.
      // Answers to anything but the outstanding command are ignored.
      if (stage_ != Stage::Setting || command != commands_[next_].first + kServerOffset) break;
      const auto& wanted = commands_[next_].second;
      // Length and bytes must both match: a server that answers with a different setting has not
      // done what was asked.
      if (!std::equal(value.begin(), value.end(), wanted.begin(), wanted.end())) {
        Fail("the server set " + DescribeComPortValue(commands_[next_].first, value) + " when asked for " +
             DescribeComPortValue(commands_[next_].first, wanted));
        break;
      }
      ++next_;
      SendNextCommand(now);
      break;
    }
    case Event::Command: break;  // NOP, a break, an interrupt: nothing for a serial line
  }
}

void ComPortClient::SendNextCommand(Micros now) {
  if (next_ == commands_.size()) {
    stage_ = Stage::Ready;
    // Held bytes go out before any later Send can add its own, which keeps them in order.
    AppendData(held_, output_, serverReadsText_);
    held_.clear();
    return;
  }
  AppendComPort(commands_[next_].first, commands_[next_].second, output_);
  deadline_ = now + kAnswerTime;
}

// A non-empty failure_ is what marks the client as failed, so `why` must not be empty.
void ComPortClient::Fail(std::string why) {
  failure_ = std::move(why);
  held_.clear();
}

}  // namespace kx410::telnet
