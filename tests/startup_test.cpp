/*
 * Brings up the console in a rig, waits for the link prompt, then checks the title row, its serial
 * number still blank, and the banner.
 */
#include <gtest/gtest.h>

#include "rig/rig.h"

namespace kx410::test {
namespace {

TEST(StartUp, ShowsTheFrameAndTheStartBanner) {
  Rig rig;
  rig.WaitText(18, 32, "(Press F1 to Link)");
  rig.Run();
  EXPECT_EQ(rig.Text(2, 17, 63), "Tolvane - Control Program KX-410 v1.5     - Logger S/N:        ");
  EXPECT_EQ(rig.Text(14, 28, 25), "TVN Environmental Loggers");
  rig.SaveScreen("startup");
  std::cout << rig.ScreenDump();
}

}  // namespace
}  // namespace kx410::test
