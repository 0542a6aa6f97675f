// Telnet framing and the COM-PORT client, bytes in and bytes out: what a
// serial device server's stream turns into, and how the client sets the
// line and judges the server's answers.

#include <gtest/gtest.h>

#include "platform/telnet.h"

namespace kx410::telnet {
namespace {

using Bytes = std::vector<uint8_t>;

struct DecodeCase {
  const char* name;
  std::vector<Bytes> feeds;  // the stream, cut where a read would cut it
  bool crNul;
  Bytes data;
  std::vector<Event> events;
};

bool Same(const Event& a, const Event& b) {
  return a.kind == b.kind && a.code == b.code && a.payload == b.payload;
}

TEST(TelnetDecoder, SplitsDataFromCommandsWhereverTheReadsCut) {
  const DecodeCase cases[] = {
      {"doubled 0xFF is one data byte", {{1, kIac, kIac, 2}}, false, {1, 0xFF, 2}, {}},
      {"doubled 0xFF cut between reads", {{1, kIac}, {kIac, 2}}, false, {1, 0xFF, 2}, {}},
      {"negotiation cut between reads",
       {{'a', kIac}, {kDo}, {kComPortOption, 'b'}},
       false,
       {'a', 'b'},
       {{Event::Do, kComPortOption, {}}}},
      {"subnegotiation with a doubled 0xFF in its value",
       {{kIac, kSb, kComPortOption, 101, 0, 0, kIac}, {kIac, 0xFE, kIac, kSe, 'x'}},
       false,
       {'x'},
       {{Event::Subnegotiation, kComPortOption, {101, 0, 0, 0xFF, 0xFE}}}},
      {"a subnegotiation without its SE ends at the next command",
       {{kIac, kSb, kComPortOption, 107, 0x80, kIac, kWill, kBinaryOption, 'y'}},
       false,
       {'y'},
       {{Event::Subnegotiation, kComPortOption, {107, 0x80}}, {Event::Will, kBinaryOption, {}}}},
      {"a NOP is no data", {{'a', kIac, kNop, 'b'}}, false, {'a', 'b'}, {{Event::Command, kNop, {}}}},
      {"text mode drops the NUL after CR, even across reads",
       {{'a', 13}, {0, 13, 10}},
       true,
       {'a', 13, 13, 10},
       {}},
      {"binary mode keeps the NUL after CR", {{13, 0}}, false, {13, 0}, {}},
  };
  for (const auto& c : cases) {
    Decoder d;
    Bytes data;
    std::vector<Event> events;
    for (const auto& f : c.feeds) d.Feed(f, data, events, c.crNul);
    EXPECT_EQ(data, c.data) << c.name;
    ASSERT_EQ(events.size(), c.events.size()) << c.name;
    for (size_t i = 0; i < events.size(); ++i)
      EXPECT_TRUE(Same(events[i], c.events[i])) << c.name << " event " << i;
  }
}

TEST(TelnetDecoder, AnOverlongSubnegotiationIsCutAndTheStreamGoesOn) {
  Decoder d;
  Bytes stream{kIac, kSb, kComPortOption};
  stream.insert(stream.end(), 500, 7);
  stream.insert(stream.end(), {kIac, kSe, 'z'});
  Bytes data;
  std::vector<Event> events;
  d.Feed(stream, data, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.size(), 64u);
  EXPECT_EQ(data, Bytes{'z'});
}

TEST(TelnetEncoder, DoublesEvery0xFFAndStuffsCrInTextMode) {
  Bytes out;
  AppendData(Bytes{0xFF, 1, 13, 0xFF}, out);
  EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 1, 13, 0xFF, 0xFF}));
  out.clear();
  AppendData(Bytes{13, 10}, out, true);
  EXPECT_EQ(out, (Bytes{13, 0, 10}));
  out.clear();
  // A baud rate whose bytes hold 0xFF keeps its value through the framing.
  AppendComPort(kSetBaudRate, Bytes{0, 0, 0xFF, 0xFF}, out);
  EXPECT_EQ(out, (Bytes{kIac, kSb, kComPortOption, kSetBaudRate, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, kIac, kSe}));
}

// ---- the client against a scripted server -------------------------------

// Takes what the client wrote and splits it as a server reads it.
struct ServerSide {
  Decoder decoder;
  Bytes data;
  std::vector<Event> events;
  void Take(ComPortClient& c) {
    decoder.Feed(c.Output(), data, events);
    c.Output().clear();
  }
};

Bytes Answer(uint8_t command, const Bytes& value) {
  Bytes out;
  AppendComPort(static_cast<uint8_t>(command + kServerOffset), value, out);
  return out;
}

Bytes Negotiation(uint8_t verb, uint8_t option) {
  Bytes out;
  AppendNegotiation(verb, option, out);
  return out;
}

// The server agrees to the option and answers every command with the value
// asked for; returns the commands the client sent, in order.
std::vector<uint8_t> AgreeToEverything(ComPortClient& c, ServerSide& s, Micros now) {
  std::vector<uint8_t> order;
  Bytes data;
  c.Receive(Negotiation(kDo, kComPortOption), now, data);
  for (size_t guard = 0; guard < 10 && !c.Ready() && c.Failure().empty(); ++guard) {
    s.Take(c);
    const Event& e = s.events.back();
    EXPECT_EQ(e.kind, Event::Subnegotiation);
    order.push_back(e.payload[0]);
    c.Receive(Answer(e.payload[0], Bytes(e.payload.begin() + 1, e.payload.end())), now, data);
  }
  return order;
}

TEST(ComPortClient, SetsTheLineInTheRfcOrderAndOnlyThenSendsTheHostsData) {
  struct RateCase {
    int baud;
    Bytes baudBytes;
    uint8_t stop;
    uint8_t control;
  };
  for (const RateCase& r : {RateCase{1200, {0, 0, 4, 0xB0}, 1, kControlNoFlow},
                            RateCase{19200, {0, 0, 0x4B, 0x00}, 2, kControlHardwareFlow}}) {
    ComPortClient c(LoggerLineSettings(r.baud), 0);
    ServerSide s;
    s.Take(c);
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_TRUE(Same(s.events[0], {Event::Will, kComPortOption, {}}));
    // Data written before the line is set waits: the logger would hear it
    // at the server's old rate.
    c.Send(Bytes{5, 0xFF, 124});
    s.Take(c);
    EXPECT_TRUE(s.data.empty());
    s.events.clear();

    Bytes data;
    c.Receive(Negotiation(kDo, kComPortOption), 0, data);
    s.Take(c);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_TRUE(Same(s.events[0], {Event::Subnegotiation, kComPortOption,
                                   [&] {
                                     Bytes v{kSetBaudRate};
                                     v.insert(v.end(), r.baudBytes.begin(), r.baudBytes.end());
                                     return v;
                                   }()}))
        << r.baud;
    const std::vector<uint8_t> order = [&] {
      auto rest = AgreeToEverything(c, s, 1000);
      rest.insert(rest.begin(), kSetBaudRate);
      return rest;
    }();
    EXPECT_EQ(order, (std::vector<uint8_t>{kSetBaudRate, kSetBaudRate, kSetDataSize, kSetParity, kSetStopSize,
                                           kSetControl}));
    const auto value = [&](uint8_t command) {
      for (const Event& e : s.events)
        if (e.kind == Event::Subnegotiation && e.payload[0] == command) return e.payload.at(1);
      return uint8_t{0};
    };
    EXPECT_EQ(value(kSetDataSize), 8);
    EXPECT_EQ(value(kSetParity), kParityNone);
    EXPECT_EQ(value(kSetStopSize), r.stop) << r.baud;
    EXPECT_EQ(value(kSetControl), r.control) << r.baud;
    ASSERT_TRUE(c.Ready()) << c.Failure();
    s.Take(c);
    EXPECT_EQ(s.data, (Bytes{5, 0xFF, 124}));  // undoubled by the server's decoder: doubled on the wire
    EXPECT_EQ(c.Deadline(), -1);
  }
}

TEST(ComPortClient, AServersRefusalWrongValueOrSilenceFailsThePortWithItsAnswer) {
  const LineSettings line = LoggerLineSettings(9600);
  Bytes data;
  {
    ComPortClient c(line, 0);
    c.Receive(Negotiation(kDont, kComPortOption), 10, data);
    EXPECT_EQ(c.Failure(), "the server refuses the COM-PORT option (RFC 2217)");
  }
  {
    ComPortClient c(line, 0);
    c.Check(ComPortClient::kAnswerTime - 1);
    EXPECT_EQ(c.Failure(), "");
    EXPECT_EQ(c.Deadline(), ComPortClient::kAnswerTime);
    c.Check(ComPortClient::kAnswerTime);
    EXPECT_EQ(c.Failure(), "the server did not take up the COM-PORT option (RFC 2217) within 3 s");
  }
  {
    // The server keeps its own rate: the value it reports is not the one
    // asked for.
    ComPortClient c(line, 0);
    c.Receive(Negotiation(kDo, kComPortOption), 0, data);
    c.Receive(Answer(kSetBaudRate, {0, 0, 0x4B, 0}), 0, data);
    EXPECT_EQ(c.Failure(), "the server set 19200 baud when asked for 9600 baud");
  }
  {
    // An answer to another command than the one asked is no
    // acknowledgement of it.
    ComPortClient c(line, 0);
    c.Receive(Negotiation(kDo, kComPortOption), 0, data);
    c.Receive(Answer(kSetDataSize, {8}), 0, data);
    c.Check(ComPortClient::kAnswerTime);
    EXPECT_EQ(c.Failure(), "the server did not acknowledge the baud rate within 3 s");
  }
  {
    // Each answer has its own three seconds, from its command.
    ComPortClient c(line, 0);
    c.Receive(Negotiation(kDo, kComPortOption), 2000000, data);
    c.Receive(Answer(kSetBaudRate, {0, 0, 0x25, 0x80}), 4000000, data);
    c.Check(6999999);
    EXPECT_EQ(c.Failure(), "");
    c.Check(7000000);
    EXPECT_EQ(c.Failure(), "the server did not acknowledge the data bits within 3 s");
    // Nothing more is taken once it has failed.
    c.Receive(Bytes{'a'}, 7000001, data);
    EXPECT_TRUE(data.empty());
  }
}

TEST(ComPortClient, AnswersOtherOptionsOnceAndKeepsTelnetOutOfTheData) {
  ComPortClient c(LoggerLineSettings(9600), 0);
  ServerSide s;
  s.Take(c);
  s.events.clear();
  Bytes data;
  // A server that offers echo twice and asks for terminal type: refused
  // once each, never in a loop; its notifications of the modem lines give
  // carrier detect and are no data.
  const Bytes stream = [] {
    Bytes b{'A'};
    AppendNegotiation(kWill, 1, b);
    AppendNegotiation(kWill, 1, b);
    AppendNegotiation(kDo, 24, b);
    b.push_back(0xFF);
    b.push_back(0xFF);
    const Bytes up = Answer(kNotifyModemState, {0xB0});
    b.insert(b.end(), up.begin(), up.end());
    b.push_back('B');
    return b;
  }();
  EXPECT_EQ(c.CarrierDetect(), std::nullopt);
  c.Receive(stream, 0, data);
  EXPECT_EQ(data, (Bytes{'A', 0xFF, 'B'}));
  EXPECT_EQ(c.CarrierDetect(), true);
  s.Take(c);
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_TRUE(Same(s.events[0], {Event::Dont, 1, {}}));
  EXPECT_TRUE(Same(s.events[1], {Event::Wont, 24, {}}));
  c.Receive(Answer(kNotifyModemState, {0x30}), 0, data);
  EXPECT_EQ(c.CarrierDetect(), false);
}

TEST(ComPortClient, AServerThatRefusesBinaryGetsCrNulAndItsNulsAreDropped) {
  ComPortClient c(LoggerLineSettings(9600), 0);
  ServerSide s;
  Bytes data;
  c.Receive(Negotiation(kDont, kBinaryOption), 0, data);
  c.Receive(Negotiation(kWont, kBinaryOption), 0, data);
  AgreeToEverything(c, s, 0);
  ASSERT_TRUE(c.Ready()) << c.Failure();
  s.Take(c);
  c.Send(Bytes{13, 'x'});
  EXPECT_EQ(c.Output(), (Bytes{13, 0, 'x'}));
  c.Receive(Bytes{13, 0, 'y'}, 0, data);
  EXPECT_EQ(data, (Bytes{13, 'y'}));
}

}  // namespace
}  // namespace kx410::telnet
