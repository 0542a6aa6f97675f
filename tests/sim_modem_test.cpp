// The Hayes modem in front of the simulated logger.

#include <gtest/gtest.h>

#include "sim/modem.h"
#include "sim_support/line.h"

namespace kx410::sim {
namespace {

using simtest::Bytes;
using simtest::kMs;
using simtest::kSec;
using simtest::SimLine;
using simtest::Text;

const std::string kSetup = "ATE1Q0Y0X4V1&D0%C0%E0\r";

TEST(SimModem, SetUpStringIsEchoedAndAnsweredOk) {
  Logger logger(LoggerConfig{});
  Modem modem(logger, ModemConfig{});
  SimLine line(modem, 2400);
  EXPECT_EQ(Text(line.Exchange(kSetup)), kSetup + "\r\nOK\r\n");
  EXPECT_EQ(Text(line.Exchange("ATQ9\r")), "ATQ9\r");  // quiet: no result words
  line.Exchange("ATQ0\r");
  EXPECT_EQ(Text(line.Exchange("ATJ\r")), "ATJ\r\r\nERROR\r\n");
  // Without a connection nothing reaches the logger.
  EXPECT_EQ(Text(line.Exchange("A")), "A");
}

struct DialCase {
  const char* legend;
  DialOutcome outcome;
  std::string command;
  std::string result;
  bool connected;
  size_t statusReply;  // what comes back for the wake-up pair and "A"
};

TEST(SimModem, DialOutcomes) {
  const DialCase cases[] = {
      {"tone, answered", DialOutcome::Connect, "ATDT555 123\r", "\r\nCONNECT 2400\r\n", true, 16},
      {"pulse, answered", DialOutcome::Connect, "ATDP555 123\r", "\r\nCONNECT 2400\r\n", true, 16},
      {"no carrier", DialOutcome::NoCarrier, "ATDT555 123\r", "\r\nNO CARRIER\r\n", false, 3},  // echoed
      // Still ringing: the first byte aborts the call with NO CARRIER.
      {"no answer", DialOutcome::NoAnswer, "ATDT555 123\r", "", false, 14 + 2},
  };
  for (const auto& k : cases) {
    Logger logger(LoggerConfig{});
    ModemConfig mc;
    mc.outcome = k.outcome;
    Modem modem(logger, mc);
    SimLine line(modem, 9600);
    EXPECT_EQ(Text(line.Exchange(k.command, 1 * kSec)), k.command) << k.legend;  // the echo
    EXPECT_EQ(Text(line.Exchange("", 10 * kSec)), k.result) << k.legend;
    EXPECT_EQ(modem.Connected(), k.connected) << k.legend;
    EXPECT_EQ(modem.DialledNumber(), "555 123") << k.legend;
    // Once connected, the logger answers through the modem.
    EXPECT_EQ(line.Exchange(Bytes({5, 124, 'A'})).size(), k.statusReply) << k.legend;
  }
}

TEST(SimModem, EscapeWithGuardTimesThenHangUp) {
  Logger logger(LoggerConfig{});
  Modem modem(logger, ModemConfig{});
  SimLine line(modem, 2400);
  line.Exchange("ATDT1\r", 10 * kSec);
  ASSERT_TRUE(modem.Connected());

  // Pluses right behind data are data.
  line.Send("A+++");
  line.Wait(3 * kSec);
  EXPECT_EQ(modem.state(), Modem::State::Online);
  line.Read();

  // The console's hang-up: 3 s quiet, "+" every 500 ms, 2 s quiet, "ath".
  line.Wait(3 * kSec);
  for (int i = 0; i < 3; ++i) {
    line.Send("+");
    line.Wait(500 * kMs);
  }
  line.Wait(1500 * kMs);
  EXPECT_EQ(modem.state(), Modem::State::OnlineCommand);
  EXPECT_EQ(Text(line.Read()), "\r\nOK\r\n");
  EXPECT_EQ(Text(line.Exchange("ath\r")), "ath\r\r\nOK\r\n");
  EXPECT_EQ(modem.state(), Modem::State::Command);
  EXPECT_EQ(Text(line.Exchange("A")), "A");  // commands no longer reach the logger
}

TEST(SimModem, DroppedLineReportsNoCarrier) {
  Logger logger(LoggerConfig{});
  ModemConfig mc;
  mc.dropLineAfter = 20 * kSec;
  Modem modem(logger, mc);
  SimLine line(modem, 2400);
  line.Exchange("ATDT1\r", 10 * kSec);
  ASSERT_TRUE(modem.Connected());
  EXPECT_EQ(line.Exchange("A").size(), 16u);
  line.Wait(25 * kSec);
  EXPECT_EQ(Text(line.Read()), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem.Connected());
}

}  // namespace
}  // namespace kx410::sim
