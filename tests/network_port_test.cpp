// Network ports for real: kx410-batch on tcp:// and rfc2217:// port names,
// against kx410-sim serving the logger on a TCP port, and against listeners
// of the test's own that refuse, keep silent or refuse the COM-PORT option.

#include <gtest/gtest.h>

#include <fstream>

#include "net_support.h"
#include "platform/posix/launch.h"
#include "platform/posix/network_serial.h"
#include "platform/telnet.h"
#include "real_support.h"

namespace kx410::test {
namespace {

const std::string kBatch = KX410_BATCH_PROGRAM;
const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";
const std::string kShippedDef = std::string(KX410_SOURCE_DIR) + "/work/KX410.DEF";

TEST(NetworkPortName, TakesHostAndPortAndRefusesTheRest) {
  struct Case {
    const char* name;
    bool valid;
    NetworkPortName::Kind kind;
    const char* host;
    const char* port;
  };
  using K = NetworkPortName::Kind;
  const Case cases[] = {
      {"tcp://192.168.1.20:4001", true, K::Raw, "192.168.1.20", "4001"},
      {"rfc2217://logger-site3.example:2217", true, K::ComPort, "logger-site3.example", "2217"},
      {"rfc2217://[::1]:7000", true, K::ComPort, "::1", "7000"},
      {"tcp://::1:7000", false, K::Raw, "", ""},  // an IPv6 address needs its brackets
      {"tcp://host", false, K::Raw, "", ""},
      {"tcp://:4001", false, K::Raw, "", ""},
      {"tcp://host:0", false, K::Raw, "", ""},
      {"tcp://host:65536", false, K::Raw, "", ""},
      {"tcp://host:40a1", false, K::Raw, "", ""},
      {"/dev/ttyUSB0", false, K::Raw, "", ""},
  };
  for (const Case& c : cases) {
    const auto n = ParseNetworkPortName(c.name);
    ASSERT_EQ(n.has_value(), c.valid) << c.name;
    if (!n) continue;
    EXPECT_EQ(n->kind, c.kind) << c.name;
    EXPECT_EQ(n->host, c.host) << c.name;
    EXPECT_EQ(n->port, c.port) << c.name;
  }
  EXPECT_TRUE(IsNetworkPortName("tcp://host"));  // a network name, if a wrong one: refused as such
  EXPECT_FALSE(IsNetworkPortName("/dev/ttyS0"));
}

// The list of ports shows a network port as one, not as a device that is
// missing.
TEST(NetworkPortName, TheListOfPortsShowsANetworkPortAsOne) {
  const std::string text = Shell(kBatch + " --def " + kShippedDef +
                                 " --port rfc2217://127.0.0.1:4001 list-ports 2>&1");
  EXPECT_NE(text.find("COM1 = rfc2217://127.0.0.1:4001  (--port)\n      a network port, connected to when the "
                      "console links"),
            std::string::npos)
      << text;
}

// The logger served on a TCP port: plain, the batch links and says that the
// server's rate is in use (unless --quiet); with the COM-PORT option it sets
// the line, which the simulator hears, and says nothing of the kind.
TEST(NetworkPort, TheBatchLinksOverPlainTcpAndOverTheComPortOption) {
  TempFolder folder("kx410-net");
  for (const bool rfc2217 : {false, true}) {
    const auto transcript = folder.path / (rfc2217 ? "rfc.txt" : "raw.txt");
    std::vector<std::string> args{"--listen",  "127.0.0.1:0", "--baud",       "19200",
                                  "--prefill", "1:15",        "--transcript", transcript.string()};
    if (rfc2217) args.push_back("--rfc2217");
    SimulatorProcess sim(kSim, args, 5000, true);
    ASSERT_EQ(sim.device().rfind(rfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:", 0), 0u) << sim.device();

    // The definitions file's rate is 9600: through the server that sets the
    // line the baud search finds the logger at 19200; over plain TCP the
    // simulator hears the rate it was started with whatever is asked.
    const Outcome status = RunBatchOnPort(folder, sim.device(), "status --json");
    ASSERT_EQ(status.status, 0) << ReadWhole(folder.path / "err.txt");
    EXPECT_NE(status.output.find("\"serial\":\"415217\""), std::string::npos) << status.output;
    const std::string note = "kx410-batch: TCP port: the server's own rate is in use\n";
    EXPECT_EQ(ReadWhole(folder.path / "err.txt"), rfc2217 ? "" : note);
    if (rfc2217) {
      const std::string lines = ReadWhole(transcript);
      EXPECT_NE(lines.find("line 9600 8N2 RTS/CTS"), std::string::npos) << lines;
      EXPECT_NE(lines.find("line 19200 8N2 RTS/CTS"), std::string::npos) << lines;
      EXPECT_NE(status.output.find("\"baud\":19200"), std::string::npos) << status.output;
    } else {
      ASSERT_EQ(RunBatchOnPort(folder, sim.device(), "--quiet status").status, 0)
          << ReadWhole(folder.path / "err.txt");
      EXPECT_EQ(ReadWhole(folder.path / "err.txt"), "");
    }
  }
}

// The server's answer to WILL COM-PORT, on a listener of the test's own.
void RefuseComPort(int client, int stop) {
  std::vector<uint8_t> no;
  telnet::AppendNegotiation(telnet::kDont, telnet::kComPortOption, no);
  (void)!write(client, no.data(), no.size());
  SayNothing(client, stop);
}

// A server that goes at once, resetting the connection (as one does that
// goes with bytes of the client's unread).
void Reset(int client, int) {
  const linger abort{1, 0};
  setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Connection faults are the port's failures: exit status 4, with what went
// wrong and where in the message.
TEST(NetworkPort, ConnectionFaultsEndTheBatchAsLineFailures) {
  TempFolder folder("kx410-net-faults");
  LoopbackListener silent(SayNothing);
  LoopbackListener refusing(RefuseComPort);
  LoopbackListener resetting(Reset);
  const int nobody = FreeLoopbackPort();
  struct Case {
    std::string port;
    std::string said;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:" + std::to_string(nobody), "COM1 (rfc2217://127.0.0.1:" + std::to_string(nobody) +
                                                            "): cannot connect to 127.0.0.1 port " +
                                                            std::to_string(nobody) + ": Connection refused"},
      {"tcp://127.0.0.1:" + std::to_string(nobody), "cannot connect to 127.0.0.1 port " + std::to_string(nobody)},
      {"rfc2217://127.0.0.1:" + std::to_string(silent.port()),
       "the server did not take up the COM-PORT option (RFC 2217) within 3 s"},
      {"rfc2217://127.0.0.1:" + std::to_string(refusing.port()),
       "the server refuses the COM-PORT option (RFC 2217)"},
      {"tcp://no-such-host.invalid:4001", "the host no-such-host.invalid is not known"},
      {"tcp://127.0.0.1:" + std::to_string(resetting.port()),
       "(Error 57) [COM1 (tcp://127.0.0.1:" + std::to_string(resetting.port()) +
           "): the server closed the connection]"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunBatchOnPort(folder, c.port, "status");
    const std::string err = ReadWhole(folder.path / "err.txt");
    EXPECT_EQ(o.status, 4) << c.port << "\n" << err;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.port << "\n" << err;
    EXPECT_EQ(err.find("server's own rate"), std::string::npos) << c.port << "\n" << err;
  }
}

}  // namespace
}  // namespace kx410::test
