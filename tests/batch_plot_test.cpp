// kx410-batch plot: the console's plot screen of a saved file as a PNG,
// pixel for pixel what the console shows after the same keys.

#include <gtest/gtest.h>

#include <filesystem>

#include "batch_support.h"
#include "platform/png.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

// Plots the same CSV file by pressing the console's keys in a Rig and by running the batch
// program, then compares the pixels. ConsolePlot takes them from the rig's screen, BatchPlot from
// the PNG it reads back. Both use the rig's folder, so a test copies its fixture into data there
// first. The last test needs no console and checks how runs end when a file cannot be read or
// written.
const std::filesystem::path kFixtures = std::filesystem::path(KX410_SOURCE_DIR) / "tests/plot_fixtures";

Rig& Type(Rig& rig, const std::string& text) {
  for (char c : text) rig.Press(std::string(1, c));
  return rig;
}

// The console's plot of data\NAME.csv in the rig's folder after `keys`.
std::vector<uint8_t> ConsolePlot(Rig& rig, const std::string& name, const std::function<void(Rig&)>& keys) {
  rig.WaitText(18, 32, "(Press F1 to Link)")
      .Press(keys::F(5))
      .WaitUntil([&rig] { return RowHas(rig, 15, "Enter Name File of File to Plot"); }, "plot prompt");
  // Waits for "Redraw" so that the plot screen is up before `keys` presses anything.
  Type(rig, name).Press(keys::kEnter).WaitText(59, 44, "Redraw");
  keys(rig);
  rig.Run();
  return rig.screen().Pixels();
}

// Where two screens differ, for the failure message.
std::string Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "sizes differ";
  // The box starts inside out so that the first differing pixel sets all four edges. Index 1283,
  // for example, is x 3, y 2, as 1283 = 2 * 640 + 3.
  int n = 0, x0 = 640, y0 = 480, x1 = -1, y1 = -1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++n;
    const int x = static_cast<int>(i % 640), y = static_cast<int>(i / 640);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  return std::to_string(n) + " pixels differ in (" + std::to_string(x0) + "," + std::to_string(y0) + ")-(" +
         std::to_string(x1) + "," + std::to_string(y1) + ")";
}

// `args` must name plot.png as the output, since that is the file read back from `folder`. A
// failed run is reported but does not stop the helper.
std::vector<uint8_t> BatchPlot(const std::filesystem::path& folder, std::vector<std::string> args) {
  const BatchResult r = RunBatchIn(folder, args);
  EXPECT_EQ(r.status, 0) << r.err;
  int width = 0, height = 0;
  const auto pixels = ReadScreenPng((folder / "plot.png").string(), width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  return pixels;
}

TEST(BatchPlot, TheConsolesFirstDraw) {
  Rig rig;
  std::filesystem::copy_file(kFixtures / "site1.csv", rig.Folder() / "data/site1.csv");
  const auto console = ConsolePlot(rig, "site1", [](Rig&) {});
  // The same path as the console shows it, so the file name field matches.
  const auto batch = BatchPlot(rig.Folder(), {"plot", "data\\site1.csv", "--png", "plot.png"});
  EXPECT_TRUE(console == batch) << Difference(console, batch);
}

TEST(BatchPlot, TheFileNameRowIsTheConsolesWhateverPathNamesTheFile) {
  Rig rig;
  std::filesystem::copy_file(kFixtures / "site1.csv", rig.Folder() / "data/site1.csv");
  const auto console = ConsolePlot(rig, "site1", [](Rig&) {});
  // The file name is part of the picture, so each spelling of the path has to come out as the
  // console shows "site1".
  for (const std::string& typed : {std::string("data/site1.csv"), (rig.Folder() / "data/site1.csv").string(),
                                   std::string("./data/site1.csv")}) {
    SCOPED_TRACE(typed);
    const auto batch = BatchPlot(rig.Folder(), {"plot", typed, "--png", "plot.png"});
    EXPECT_TRUE(console == batch) << Difference(console, batch);
  }
}

TEST(BatchPlot, ScaleCountAndStartAsThePlotKeysSetThem) {
  Rig rig;
  std::filesystem::copy_file(kFixtures / "day.csv", rig.Folder() / "data/day.csv");
  const auto console = ConsolePlot(rig, "day", [](Rig& r) {
    // F2 opens the settings; a blank starts editing a field, Return ends it and Down goes to the
    // next. The order is upper limit, lower limit, count, start, whereas --scale takes the lower
    // limit first: 90 then 40 here, 40:90 there.
    r.Press(keys::F(2));
    Type(r.Press(" "), "90").Press(keys::kEnter);
    Type(r.Press(keys::kDown).Press(" "), "40").Press(keys::kEnter);
    Type(r.Press(keys::kDown).Press(" "), "60").Press(keys::kEnter);
    Type(r.Press(keys::kDown).Press(" "), "30").Press(keys::kEnter);
    r.Press(keys::kEnter).Press(keys::F(5)).Wait(500).WaitText(59, 44, "Redraw");
  });
  const auto batch = BatchPlot(rig.Folder(), {"plot", "data\\day.csv", "--png", "plot.png", "--scale", "40:90",
                                              "--count", "60", "--start", "30"});
  EXPECT_TRUE(console == batch) << Difference(console, batch);
  // And it is not the plain plot.
  const auto plain = BatchPlot(rig.Folder(), {"plot", "data\\day.csv", "--png", "plot.png"});
  // Had keys and options both been ignored, the comparison above would have passed with two plain
  // plots.
  EXPECT_FALSE(plain == batch);
}

TEST(BatchPlot, FilesThatCannotBeDrawn) {
  const auto folder = MakeTempFolder();
  std::filesystem::copy_file(kFixtures / "short_block.csv", folder / "short.csv");
  const BatchResult missing = RunBatchIn(folder, {"plot", "none.csv", "--png", "plot.png"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_NE(missing.err.find("file not found (Error 53)"), std::string::npos) << missing.err;
  const BatchResult shortBlock = RunBatchIn(folder, {"plot", "short.csv", "--png", "plot.png"});
  EXPECT_EQ(shortBlock.status, 5);
  EXPECT_NE(shortBlock.err.find("(Error 62)"), std::string::npos) << shortBlock.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "plot.png"));
  std::filesystem::copy_file(kFixtures / "site1.csv", folder / "site1.csv");
  // The site1.csv fixture can be drawn, so status 5 here comes from the output path, whose folder
  // does not exist.
  const BatchResult unwritable = RunBatchIn(folder, {"plot", "site1.csv", "--png", "no/dir/plot.png"});
  EXPECT_EQ(unwritable.status, 5) << unwritable.err;
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kx410::test
