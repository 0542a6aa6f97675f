// A measurement's way from the logger to the operator's graph: download a
// buffer into a data file, unlink, and plot that file.

#include <gtest/gtest.h>

#include "rig/rig.h"
#include "sim/logger.h"

namespace kx410::test {
namespace {

// Sends one key press per character, so a "\r" at the end of the text acts as the ENTER key.
Rig& Type(Rig& rig, const std::string& text) {
  for (char c : text) rig.Press(std::string(1, c));
  return rig;
}

TEST(RoundTrip, DownloadedBufferPlotsWithItsHeader) {
  // The whole trip runs with option byte 7 at 0 and at 1, and the plot must meet the same checks
  // both times.
  for (int acknowledged : {0, 1}) {
    sim::LoggerConfig config;
    config.options.optionByte[7] = static_cast<uint8_t>(acknowledged);
    config.prefill = {sim::PrefilledBuffer{}};
    config.prefill[0].title = "Depot yard";
    config.prefill[0].hours = 6;
    sim::Logger logger(config);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    // F1 links at first; after F8 has turned the menu page, the same key saves a buffer.
    rig.Press(keys::F(1)).WaitText(24, 10, "Standby").Press(keys::F(8)).Press(keys::F(1));
    rig.WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt");
    Type(rig, "1");
    rig.WaitUntil([&] { return RowHas(rig, 15, "Enter a Filename"); }, "name prompt");
    Type(rig, "depot\r");
    rig.WaitUntil([&] { return RowHas(rig, 18, "Press <ENTER> to Continue .."); }, "saved", 300000);
    // The unlinking has to come before the plot, as F5 carries the Plot label only while unlinked.
    // The two blanks in "Link  " make sure that all six label cells were redrawn.
    rig.Press(keys::kEnter)
        .Press(keys::F(8))
        .WaitText(59, 5, "UnLink")
        .Press(keys::F(1))
        .WaitText(59, 5, "Link  ");
    rig.Press(keys::F(5))
        .WaitUntil([&] { return RowHas(rig, 15, "Enter Name File of File to Plot"); }, "plot prompt");
    Type(rig, "depot\r").WaitText(59, 44, "Redraw", 60000);
    rig.Run();
    ASSERT_FALSE(rig.TimedOut()) << acknowledged;
    EXPECT_TRUE(RowHas(rig, 5, "Depot yard")) << rig.ScreenDump();
    EXPECT_TRUE(RowHas(rig, 6, "depot.csv"));
    EXPECT_TRUE(RowHas(rig, 2, "415217"));
    // Something was drawn inside the graph in the Leq colour.
    int leq = 0;
    // Counts pixels of colour 9 well inside the graph; more than 50 means a curve and not a stray
    // mark.
    for (int y = 60; y < 256; ++y)
      for (int x = 60; x < 560; ++x) leq += rig.screen().Pixel(x, y) == 9;
    EXPECT_GT(leq, 50) << acknowledged;
    if (acknowledged) rig.SaveScreen("roundtrip-plot");
  }
}

}  // namespace
}  // namespace kx410::test
