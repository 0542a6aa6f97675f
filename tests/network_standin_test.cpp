// What the console makes of a network port, in virtual time, with the
// headless back-end's port standing in for one: the note that a plain TCP
// port runs at its server's rate, and carrier detect from a server's
// modem-state notifications as the modem path's word that the line is lost.

#include <gtest/gtest.h>

#include "batch_support.h"
#include "link/link.h"
#include "rig/rig.h"
#include "sim/logger.h"
#include "sim/modem.h"

namespace kx410::test {
namespace {

const std::string kF1 = std::string(1, '\0') + ";";

TEST(NetworkStandIn, LinkingOnAPlainTcpPortSaysThatTheServersRateIsInUse) {
  for (const bool setsLine : {false, true}) {
    SCOPED_TRACE(setsLine ? "a port that sets the line" : "plain TCP");
    sim::Logger logger(sim::LoggerConfig{});
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    rig.platform().peerSerial().StandInNetworkPort(setsLine);
    bool said = false;
    const auto noteShown = [&] {
      for (int row = 14; row <= 18; ++row) said = said || RowHas(rig, row, kServerOwnRateNote);
      // The banner again once the link is up (it stood there before F1).
      return rig.console().link.Linked() && RowHas(rig, 15, "TVN Environmental Loggers");
    };
    rig.WaitText(18, 32, "(Press F1 to Link)").Press(kF1).WaitUntil(noteShown, "linked");
    rig.Run();
    EXPECT_TRUE(rig.console().link.Linked());
    EXPECT_EQ(said, !setsLine);
    EXPECT_EQ(rig.console().link.ServerOwnRate(), !setsLine);
  }
}

// The modem behind a serial device server, with its result words lost
// once the line drops: only carrier detect tells the console.
class WordsLostWhenTheLineDrops : public SerialPeer {
 public:
  explicit WordsLostWhenTheLineDrops(sim::Modem& modem) : modem_(modem) {}
  void LineOpened(const LineSettings& s, Micros now) override { modem_.LineOpened(s, now); }
  void LineClosed(Micros now) override { modem_.LineClosed(now); }
  void Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) override {
    std::vector<uint8_t> said;
    modem_.Receive(byte, now, said);
    Pass(said, out);
  }
  void Advance(Micros now, std::vector<uint8_t>& out) override {
    std::vector<uint8_t> said;
    modem_.Advance(now, said);
    Pass(said, out);
  }
  Micros NextEvent(Micros now) const override { return modem_.NextEvent(now); }
  bool Carrier() const { return modem_.Connected(); }

 private:
  void Pass(const std::vector<uint8_t>& said, std::vector<uint8_t>& out) {
    if (modem_.Connected()) connected_ = true;
    if (connected_ && !modem_.Connected()) return;
    out.insert(out.end(), said.begin(), said.end());
  }
  sim::Modem& modem_;
  bool connected_ = false;
};

TEST(NetworkStandIn, CarrierLostBehindTheServerIsTheModemLinesFailure) {
  const struct {
    const char* legend;
    bool reportsCarrier;
    int status;
    const char* message;
  } cases[] = {
      {"carrier detect reported", true, 4,
       "kx410-batch: Remote Link Failed: the telephone line was lost (NO CARRIER): Check Modem(s) and Connections\n"},
      {"no modem lines", false, 3, "kx410-batch: the logger did not answer (Error 77)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    sim::LoggerConfig config;
    sim::PrefilledBuffer b;
    b.hours = 8;
    b.statInterval = 1;
    config.prefill.push_back(b);
    sim::Logger logger(config);
    sim::ModemConfig mc;
    mc.dropLineAfter = 12 * 1000000;
    sim::Modem modem(logger, mc);
    WordsLostWhenTheLineDrops server(modem);
    Settings settings = ShippedSettings();
    settings.commPath = "MODEM";
    settings.dialProtocol = "TONE ";
    LinkedBatch batch(ShippedFolder(settings));
    batch.prepare = [&](HeadlessPlatform& p) {
      p.peerSerial().StandInNetworkPort(true, [&]() -> std::optional<bool> {
        if (!c.reportsCarrier) return std::nullopt;
        return server.Carrier();
      });
    };
    const BatchResult r = batch.Run(&server, {"--modem", "555 123", "download", "1", "DROPPED"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    const std::string csv = batch.File("DROPPED.csv");
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 16 + 10);
  }
}

}  // namespace
}  // namespace kx410::test
