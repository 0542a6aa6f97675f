// Network ports through a real serial device server: ser2net on the
// loopback address in front of kx410-sim on a pseudo-terminal, as plain TCP
// and with telnet(rfc2217). What the batch reads and writes through it is
// what it reads and writes on the local port; the rate the baud search
// tries really changes on the simulator's line; a server that goes away
// mid-download ends the run as a line failure, and the next link works
// once it is back.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "net_support.h"
#include "platform/posix/launch.h"
#include "real_support.h"

namespace kx410::test {
namespace {

const std::string kSim = std::string(KX410_BINARY_DIR) + "/kx410-sim";

struct Server {
  const char* name;
  const char* accepter;  // before ",127.0.0.1,PORT"
  const char* scheme;
};

class OutsideSer2net : public ::testing::TestWithParam<Server> {
 protected:
  std::string PortName(int port) const {
    return std::string(GetParam().scheme) + "127.0.0.1:" + std::to_string(port);
  }
  std::string Accepter(int port) const {
    return std::string(GetParam().accepter) + ",127.0.0.1," + std::to_string(port);
  }
};

// The same buffer downloaded on the local pseudo-terminal and through the
// server gives the same file, byte for byte: streamed, and acknowledged
// record by record. Its levels are loud enough that every record holds
// 0xFF bytes, which the COM-PORT option doubles on the wire.
TEST_P(OutsideSer2net, DownloadsStatusAndClockAsOnTheLocalPort) {
  TempFolder folder("kx410-ser2net");
  std::filesystem::create_directories(folder.path / "data");
  for (const bool acknowledged : {false, true}) {
    std::vector<std::string> args{"--prefill", "1:15", "--ambient", "130"};
    if (acknowledged) args.insert(args.end(), {"--option", "7=1"});
    SimulatorProcess sim(kSim, args, 5000, true);
    const int port = FreeLoopbackPort();
    Ser2net server(folder.path, Accepter(port), sim.device(), port);
    const std::string network = PortName(port);
    const std::string kind = acknowledged ? "ACK" : "STR";

    ASSERT_EQ(RunBatchOnPort(folder, sim.device(), "download 1 LOCAL" + kind).status, 0)
        << ReadWhole(folder.path / "err.txt");
    const Outcome through = RunBatchOnPort(
        folder, network, "--log " + (folder.path / "net.log").string() + " download 1 NET" + kind);
    ASSERT_EQ(through.status, 0) << ReadWhole(folder.path / "err.txt");
    const std::string local = ReadWhole(folder.path / "data" / ("LOCAL" + kind + ".csv"));
    EXPECT_GT(local.size(), 500u);
    EXPECT_NE(local.find("127.5,127.5"), std::string::npos);  // level bytes of 255
    EXPECT_EQ(ReadWhole(folder.path / "data" / ("NET" + kind + ".csv")), local) << kind;
    EXPECT_NE(ReadWhole(folder.path / "net.log").find(" FF FF "), std::string::npos);

    const Outcome status = RunBatchOnPort(folder, network, "status --json");
    ASSERT_EQ(status.status, 0) << ReadWhole(folder.path / "err.txt");
    EXPECT_NE(status.output.find("\"title\":\"Prefilled 1\""), std::string::npos) << status.output;
    const bool raw = std::string(GetParam().scheme) == "tcp://";
    EXPECT_EQ(ReadWhole(folder.path / "err.txt"),
              raw ? "kx410-batch: TCP port: the server's own rate is in use\n" : "");
    // The logger clock beside the PC's (setting it waits for the turn of
    // the minute, up to a minute of the suite's time, for the same
    // exchanges).
    const Outcome clock = RunBatchOnPort(folder, network, "clock");
    EXPECT_EQ(clock.status, 0) << ReadWhole(folder.path / "err.txt");
    EXPECT_NE(clock.output.find("PC clock"), std::string::npos) << clock.output;
  }
}

// ser2net killed in the middle of a download: the lines already received
// stay in the file, the run ends with the line's status, and once the
// server is back the next run links on a new connection.
TEST_P(OutsideSer2net, AServerGoneMidDownloadKeepsTheLinesAndTheNextLinkWorks) {
  TempFolder folder("kx410-ser2net-gone");
  std::filesystem::create_directories(folder.path / "data");
  const auto transcript = folder.path / "transcript.txt";
  SimulatorProcess sim(kSim, {"--prefill", "4:1", "--transcript", transcript.string()}, 5000, true);
  const int port = FreeLoopbackPort();
  Ser2net server(folder.path, Accepter(port), sim.device(), port);
  const auto csv = folder.path / "data" / "GONE.csv";
  const auto err = folder.path / "err.txt";
  const std::string command = BatchOnPort(folder, PortName(port)) + "download 1 GONE > " +
                              (folder.path / "out.txt").string() + " 2> " + err.string() + "; echo $? > " +
                              (folder.path / "status.txt").string();
  std::thread download([&] { std::system(command.c_str()); });
  // 240 records at 9600 baud take about 5 s: the server goes after 40.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t lines = 0;
  while (lines < 16 + 40 && std::chrono::steady_clock::now() < until) {
    const std::string text = ReadWhole(csv);
    lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    usleep(10000);
  }
  server.Kill();
  download.join();
  ASSERT_GE(lines, 16u + 40u) << ReadWhole(err);
  EXPECT_EQ(ShellLine("cat " + (folder.path / "status.txt").string()), "4") << ReadWhole(err);
  const std::string kept = ReadWhole(csv);
  EXPECT_GE(static_cast<size_t>(std::count(kept.begin(), kept.end(), '\n')), lines);
  EXPECT_LT(static_cast<size_t>(std::count(kept.begin(), kept.end(), '\n')), 16u + 240u);
  EXPECT_NE(ReadWhole(err).find("(Error 57)"), std::string::npos) << ReadWhole(err);
  EXPECT_NE(ReadWhole(err).find("the server closed the connection"), std::string::npos) << ReadWhole(err);

  // The logger cannot tell that the host went and streams on to the end
  // of the buffer (its end marker, '<'); a link before then would find it
  // busy, as on a cable.
  const auto streamed = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadWhole(transcript).find("logger>host 3C <") == std::string::npos &&
         std::chrono::steady_clock::now() < streamed)
    usleep(20000);
  server.Start();
  const Outcome again = RunBatchOnPort(folder, PortName(port), "status");
  EXPECT_EQ(again.status, 0) << ReadWhole(err);
}

INSTANTIATE_TEST_SUITE_P(Outside, OutsideSer2net,
                         ::testing::Values(Server{"Raw", "tcp", "tcp://"},
                                           Server{"Rfc2217", "telnet(rfc2217),tcp", "rfc2217://"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rates of a baud search as the simulator's line shows them: the
// server really set each one. The logger answers at 19200 only; the
// definitions file asks for 9600 first.
TEST(OutsideSer2netComPort, EachRateOfTheBaudSearchReachesTheLine) {
  TempFolder folder("kx410-ser2net-baud");
  const auto transcript = folder.path / "transcript.txt";
  SimulatorProcess sim(kSim, {"--baud", "19200", "--transcript", transcript.string()}, 5000, true);
  const int port = FreeLoopbackPort();
  Ser2net server(folder.path, "telnet(rfc2217),tcp,127.0.0.1," + std::to_string(port), sim.device(), port);
  const Outcome status = RunBatchOnPort(folder, "rfc2217://127.0.0.1:" + std::to_string(port), "status --json");
  ASSERT_EQ(status.status, 0) << ReadWhole(folder.path / "err.txt");
  EXPECT_NE(status.output.find("\"baud\":19200"), std::string::npos) << status.output;
  // The rates in the order the line took them, each once.
  std::vector<std::string> rates;
  const std::string text = ReadWhole(transcript);
  const std::regex line(" line (\\d+) 8N(\\d) (\\S+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    const std::string seen = (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str();
    if (rates.empty() || rates.back() != seen) rates.push_back(seen);
  }
  // Each connection finds ser2net's own 9600n82 without flow control; the
  // console's settings follow it.
  const std::vector<std::string> tried{"9600 2 RTS/CTS", "19200 2 RTS/CTS"};
  std::vector<std::string> set;
  for (const auto& r : rates)
    if (r.find("RTS/CTS") != std::string::npos && (set.empty() || set.back() != r)) set.push_back(r);
  std::string seen;
  for (const auto& r : rates) seen += r + "; ";
  EXPECT_EQ(set, tried) << seen;
}

}  // namespace
}  // namespace kx410::test
