// The Plot action through the whole console: the prompt, the drawn graph,
// the plot's keys, the failures and the return to the main screen.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/numbers.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KX410_SOURCE_DIR) / "tests/plot_fixtures";

void PutFixture(Rig& rig, const std::string& fixture, const std::filesystem::path& to) {
  std::filesystem::copy_file(kFixtures / fixture, rig.Folder() / to,
                             std::filesystem::copy_options::overwrite_existing);
}

Rig& Type(Rig& rig, const std::string& text) {
  for (char c : text) rig.Press(std::string(1, c));
  return rig;
}

// From the start screen: F5, the name, ENTER.
Rig& AskToPlot(Rig& rig, const std::string& name) {
  rig.WaitText(18, 32, "(Press F1 to Link)")
      .Press(keys::F(5))
      .WaitUntil([&rig] { return RowHas(rig, 15, "Enter Name File of File to Plot"); }, "plot prompt");
  return Type(rig, name).Press(keys::kEnter);
}

Rig& OpenPlot(Rig& rig, const std::string& name) { return AskToPlot(rig, name).WaitText(59, 44, "Redraw"); }

bool OnMainScreen(Rig& rig) { return rig.Text(5, 4, 7) == "Battery" && rig.Text(59, 41, 9) == "F5-Plot  "; }

bool MessageWindowEmpty(Rig& rig) {
  for (int row = 14; row <= 18; ++row)
    if (rig.Text(row, 19, 43) != std::string(43, ' ')) return false;
  return true;
}

TEST(PlotScreen, GraphHeaderLegendAndLines) {
  Rig rig;
  PutFixture(rig, "site1.csv", "data/site1.csv");
  OpenPlot(rig, "site1");
  rig.Run();
  const Framebuffer& f = rig.screen();

  struct Text {
    int row, column;
    std::string text;
    int colour;
  };
  const Text texts[] = {
      {2, 3, "Tolvane - KX-410 Display Utility v1.5     - Logger S/N:       ", 14},
      {2, 74, "415217", 14},
      {5, 2, "dB(", 7},
      {5, 5, "A", 14},
      {5, 6, ",", 7},
      {5, 7, "F", 14},
      {5, 8, ", )", 7},
      {5, 13, "Measurement:  ", 7},
      {5, 28, "North boundary, east", 14},
      {6, 13, "Filename   : ", 7},
      {6, 28, "data\\site1.csv", 14},
      {7, 2, "120.0", 7},
      {15, 2, " 10.0", 7},
      {17, 2, "dB/DIV", 7},
      {32, 2, " 20.0", 7},
      {9, 74, "Lmax", 3},
      {11, 74, "L1", 4},
      {13, 74, "L5", 5},
      {15, 74, "L10", 14},
      {17, 74, "L50", 10},
      {19, 74, "L90", 14},
      {21, 74, "L95", 5},
      {23, 74, "L99", 4},
      {25, 74, "LMin", 3},
      {27, 74, "Leq", 9},
      {29, 74, "Batt", 2},
      {31, 74, "Temp", 11},
      {34, 2, "9:10 on 5/3/1995", 14},
      {36, 2, "Start Time :", 7},
      {36, 15, "09:00:00 on 05/03/1995", 14},
      {37, 2, "Stop Time  :", 7},
      {37, 15, "17:30:00 on 05/03/1995", 14},
      {38, 2, "Pre-Ref    :", 7},
      {38, 15, " 94.1 ", 14},
      {38, 24, "dB", 7},
      {39, 2, "Post-Ref   :", 7},
      {39, 15, " 94 ", 14},
      {39, 24, "dB", 7},
      {36, 40, "Scale Max :", 7},
      {36, 54, "120.0", 14},
      {37, 40, "Scale Min :", 7},
      {37, 54, " 20.0", 14},
      {38, 40, "Intervals :", 7},
      {38, 54, " 200", 14},
      {39, 40, "Start     :", 7},
      {39, 54, "   0", 14},
      {59, 2, "F1-", 7},
      {59, 5, "Data  ", 14},
      {59, 15, "Scale ", 14},
      {59, 24, "      ", 14},
      {59, 44, "Redraw", 14},
      {59, 71, "F8-", 7},
      {59, 74, "Exit  ", 14},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(rig.Text(t.row, t.column, static_cast<int>(t.text.size())), t.text)
        << "row " << t.row << " column " << t.column;
    EXPECT_EQ(f.Cell(t.row, t.column).colour, t.colour) << "colour at row " << t.row << " column " << t.column;
  }
  // Data set 12 has no legend entry; the window of 200 lines is not full, so
  // the last time label stays empty; the progress line is cleared.
  EXPECT_EQ(rig.Text(33, 74, 4), "    ");
  EXPECT_EQ(rig.Text(34, 64, 16), std::string(16, ' '));
  EXPECT_EQ(rig.Text(41, 2, 50), std::string(50, ' '));

  struct Dot {
    int x, y, colour;
    const char* what;
  };
  const Dot dots[] = {
      {300, 141, 7, "graph background"},
      {110, 141, 15, "vertical grid line"},
      {300, 152, 15, "horizontal grid line"},
      {55, 152, 15, "level tick"},
      {54, 152, 0, "left of the tick"},
      {110, 256, 15, "time tick"},
      {110, 257, 0, "below the tick"},
      {570, 100, 15, "legend box"},
      {630, 252, 15, "legend box corner"},
      {0, 340, 7, "frame"},
      {300, 346, 7, "line above the key bar"},
      {300, 333, 7, "box above the key bar"},
      {300, 347, 0, "inside the key bar box"},
      // Lmax from 70 dB (y 152) on the start line to 80 dB (y 132) on line 1 at x 62.
      {62, 132, 3, "Lmax at line 1"},
      // Line 5 (x 70 to 72): Lmax from the bottom edge (10 dB held at 20) to 90 dB.
      {72, 112, 3, "Lmax at line 5"},
      {73, 115, 7, "nothing beyond the last line"},
      {60, 249, 11, "Temp 21.5 on the start line"},
      {61, 252, 2, "Batt below the scale runs along the bottom edge"},
  };
  for (const auto& d : dots) EXPECT_EQ(f.Pixel(d.x, d.y), d.colour) << d.what << " (" << d.x << "," << d.y << ")";
}

TEST(PlotScreen, ReadingStopsWhenTheWindowIsFull) {
  Rig rig;
  PutFixture(rig, "day.csv", "data/day.csv");  // 205 data lines every 2 minutes from 7:00
  OpenPlot(rig, "day");
  rig.Run();
  // 7:00 is skipped and 7:02 only starts the lines: 7:04 is line 1, and the
  // 200th drawn line (13:42) fills the window although the file goes on.
  EXPECT_EQ(rig.Text(34, 2, 17), "7:04 on 12/6/1995");
  // The label stands at column 64 and the row ends at column 80.
  EXPECT_EQ(rig.Text(34, 64, 17), "13:42 on 12/6/199");
  EXPECT_EQ(rig.Text(5, 28, 21), "Ring road, west verge");
  rig.SaveScreen("plot");
}

TEST(PlotKeys, DataSetsToggleInTheLegendAtOnceAndOnTheGraphAtRedraw) {
  Rig rig;
  PutFixture(rig, "site1.csv", "data/site1.csv");
  std::vector<std::string> seen;
  const auto cursorColumn = [&] {
    std::string s;
    for (int row = 9; row <= 31; row += 2) s += rig.Text(row, 73, 1);
    return s;
  };
  // L1's line ends at 85 dB (y 122) at x 72, over Lmax's line.
  const auto l1Pixel = [&] { return static_cast<int>(rig.screen().Pixel(72, 122)); };
  int before = -1, afterToggle = -1, afterRedraw = -1;
  OpenPlot(rig, "site1")
      .Do([&] { before = l1Pixel(); })
      .Press(keys::F(1))
      .Wait(10)
      .Do([&] { seen.push_back(cursorColumn()); })
      .Press(keys::kUp)  // already at the top
      .Press(keys::kDown)
      .Press(" ")
      .Wait(10)
      .Do([&] {
        seen.push_back(cursorColumn());
        seen.push_back(rig.Text(11, 74, 4));
        seen.push_back(rig.Text(41, 2, 60));
        afterToggle = l1Pixel();
      });
  for (int i = 0; i < 12; ++i) rig.Press(keys::kDown);  // stops at the last row
  rig.Wait(10)
      .Do([&] { seen.push_back(cursorColumn()); })
      .Press(keys::kEnter)
      .Wait(10)
      .Do([&] {
        seen.push_back(cursorColumn());
        seen.push_back(rig.Text(41, 2, 60));
      })
      .Press(keys::F(5))
      .Wait(10)
      .Do([&] {
        afterRedraw = l1Pixel();
        seen.push_back(rig.Text(11, 74, 4));
        seen.push_back(rig.Text(9, 74, 4));
      });
  rig.Run();
  const std::vector<std::string> expected = {
      ">           ",
      " >          ",
      "    ",
      "Move Cursor: SpaceBar to Toggle Data Sets: <ENTER> when Done",
      "           >",
      "            ",
      FitText("Data Set Changes Implemented .. F5 to Redraw", 60),
      "    ",
      "Lmax",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(before, 4);
  EXPECT_EQ(afterToggle, 4);  // its line stays until the redraw
  EXPECT_EQ(afterRedraw, 3);  // then only Lmax's line is left there
  EXPECT_EQ(rig.console().plot.settings().dataSetEnabled[1], 0);
}

TEST(PlotKeys, ScaleAndWindowOfLines) {
  Rig rig;
  PutFixture(rig, "site1.csv", "data/site1.csv");
  std::vector<std::string> seen;
  const auto scaleColumn = [&] {
    std::string s;
    for (int row = 36; row <= 39; ++row) s += rig.Text(row, 52, 1);
    return s;
  };
  const auto note = [&](std::function<std::string()> what) { rig.Do([&seen, what] { seen.push_back(what()); }); };
  OpenPlot(rig, "site1").Press(keys::F(2)).Press(keys::kUp).Wait(10);
  note([&] { return scaleColumn() + "|" + rig.Text(41, 2, 60); });
  // Not a number: the entry is asked for again.
  Type(rig.Press(" "), "abc").Press(keys::kEnter).Wait(10);
  note([&] { return rig.Text(36, 52, 6); });
  Type(rig, "100").Press(keys::kEnter).Wait(10);
  note([&] { return rig.Text(36, 52, 8); });
  Type(rig.Press(keys::kDown).Press(" "), "0").Press(keys::kEnter);
  Type(rig.Press(keys::kDown).Press(" "), "3").Press(keys::kEnter);
  // ESC gives the entry up and keeps the value.
  rig.Press(keys::kDown).Press(" ").Press("7").Press(keys::kEsc).Wait(10);
  note([&] { return rig.Text(39, 52, 6); });
  Type(rig.Press(" "), "2").Press(keys::kEnter).Press(keys::kDown).Wait(10);  // stops at the last row
  note([&] { return scaleColumn(); });
  rig.Press(keys::kEnter).Wait(10);
  note([&] { return scaleColumn() + "|" + rig.Text(41, 2, 60); });
  rig.Press(keys::F(5)).Wait(10);
  note([&] {
    return rig.Text(7, 2, 5) + "|" + rig.Text(15, 2, 5) + "|" + rig.Text(32, 2, 5) + "|" + rig.Text(36, 54, 5) +
           "|" + rig.Text(37, 54, 5) + "|" + rig.Text(38, 54, 4) + "|" + rig.Text(39, 54, 4);
  });
  // Lines 2 to 4 are drawn: the first time label is line 2's, the last the
  // third drawn line's.
  note([&] { return rig.Text(34, 2, 16) + "|" + rig.Text(34, 64, 16); });
  int joinPixel = -1, skippedPixel = -1, endPixel = -1;
  rig.Do([&] {
    // On 0 to 100 dB the first segment starts from the block's first
    // values, 70 dB (y 112), not from line 1 before the window (80 dB,
    // y 92), and ends at line 2's 45.5 dB (y 161) at x 227.
    joinPixel = rig.screen().Pixel(60, 112);
    skippedPixel = rig.screen().Pixel(60, 92);
    endPixel = rig.screen().Pixel(227, 161);
  });
  // Leaving and plotting again starts from the initial settings.
  rig.Press(keys::F(8))
      .WaitText(5, 4, "Battery")
      .Press(keys::F(5))
      .WaitUntil([&rig] { return RowHas(rig, 15, "Enter Name File of File to Plot"); }, "plot prompt");
  note([&] {
    const PlotSettings& s = rig.console().plot.settings();
    return NumberText(s.scaleMax) + NumberText(s.scaleMin) + NumberText(s.intervalCount) + NumberText(s.startLine);
  });
  rig.Press(keys::kEsc).WaitText(5, 4, "Battery");
  rig.Run();

  const std::vector<std::string> expected = {
      ">   |" + FitText("Move Cursor: SpaceBar to Change Value: <ENTER> when Done", 60),
      "?     ",
      "> 100.0 ",
      ">    0",
      "   >",
      "    |" + FitText("Scale Change Implemented .. F5 to Redraw", 60),
      "100.0| 10.0|  0.0|100.0|  0.0|   3|   2",
      "9:25 on 5/3/1995|9:35 on 5/3/1995",
      " 120 20 200 0",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(joinPixel, 3);
  EXPECT_NE(skippedPixel, 3);  // the graph's left edge shows there
  EXPECT_EQ(endPixel, 3);
}

TEST(PlotKeys, OtherKeysDoNothingAndF8ReturnsToTheMainScreen) {
  Rig rig;
  PutFixture(rig, "site1.csv", "data/site1.csv");
  std::vector<uint8_t> pixels;
  bool same = false;
  OpenPlot(rig, "site1").Do([&] { pixels = rig.screen().Pixels(); });
  for (const std::string& key : {keys::kEsc, keys::F(3), keys::F(4), keys::F(6), keys::F(7), keys::F(10),
                                 keys::F(11), keys::F(12), std::string("x"), keys::kEnter, keys::kUp})
    rig.Press(key);
  rig.Wait(2000)
      .Do([&] { same = rig.screen().Pixels() == pixels; })
      .Press(keys::F(8))
      .WaitUntil([&] { return OnMainScreen(rig); }, "main screen")
      .Press(keys::F(8))  // the dispatcher answers again: page 1
      .WaitText(59, 24, "Colors");
  rig.Run();
  EXPECT_TRUE(same) << "a key without a meaning in the plot changed the screen";
  EXPECT_EQ(rig.Text(2, 17, 40), "Tolvane - Control Program KX-410 v1.5   ");
  EXPECT_EQ(rig.screen().Pixel(300, 200), 0) << "the graph is gone";
  EXPECT_FALSE(RowHas(rig, 16, "Quit Program")) << "ESC in the plot must not ask to quit";
}

TEST(PlotPrompt, EscapeReturnsAndNamesOutsideTheDataFolderAreRefused) {
  Rig rig;
  // A valid file beside the data folder: no typed name may reach it.
  PutFixture(rig, "site1.csv", "x.csv");
  double refused = 0, askedAgain = 0;
  AskToPlot(rig, "..\\x")
      .WaitUntil([&] { return RowHas(rig, 15, "Illegal Character in Filename"); }, "refusal")
      .Do([&] { refused = rig.ElapsedMs(); })
      .WaitUntil([&] { return RowHas(rig, 16, "Use Alphanumeric Characters Only"); }, "hint", 10)
      .WaitUntil([&] { return RowHas(rig, 15, "Enter Name File of File to Plot"); }, "prompt again")
      .Do([&] { askedAgain = rig.ElapsedMs(); });
  Type(rig, "../x")
      .Press(keys::kEnter)
      .WaitUntil([&] { return RowHas(rig, 15, "Illegal Character in Filename"); }, "refusal")
      .WaitUntil([&] { return RowHas(rig, 15, "Enter Name File of File to Plot"); }, "prompt again")
      .Press(keys::kEsc)
      // The frame is drawn anew: the prompt and the cancel message are gone.
      .WaitUntil([&] { return MessageWindowEmpty(rig); }, "empty message window");
  rig.Run();
  EXPECT_GE(askedAgain - refused, 2900.0);
  EXPECT_TRUE(OnMainScreen(rig));
}

TEST(PlotFailures, MissingAndBadFilesGoToTheFailureHandler) {
  struct Case {
    const char* what;
    const char* fixture;  // put as data/f.csv; nullptr for none
    const char* dataPath;
    int row;
    const char* message;
    bool plotShown;  // the plot screen stands while the message is shown
    bool restarts;   // else a key returns to the main loop
  } const cases[] = {
      {"no such file", nullptr, "data", 16, "Error Number 53 Detected .. Please Wait", false, true},
      {"no such folder", nullptr, "nowhere", 15, "The Default Path cannot be found (Error  76)", false, false},
      {"no banner", "no_banner.csv", "data", 16, "Error Number 62 Detected .. Please Wait", true, true},
      {"header cut short", "cut_header.csv", "data", 16, "Error Number 62 Detected .. Please Wait", true, true},
      {"two data lines", "short_block.csv", "data", 16, "Error Number 62 Detected .. Please Wait", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig::Options options;
    options.settings->dataPath = c.dataPath;
    Rig rig(options);
    if (c.fixture) PutFixture(rig, c.fixture, "data/f.csv");
    bool plotShown = false, mainShown = false;
    AskToPlot(rig, "f").WaitUntil([&] { return RowHas(rig, c.row, c.message); }, c.message, 5000).Do([&] {
      plotShown = rig.Text(59, 44, 6) == "Redraw";
      mainShown = OnMainScreen(rig);
    });
    if (c.restarts) rig.WaitText(18, 32, "(Press F1 to Link)");
    else rig.Press("k").WaitUntil([&] { return !RowHas(rig, c.row, c.message); }, "message cleared");
    rig.Run();
    EXPECT_EQ(plotShown, c.plotShown);
    EXPECT_EQ(mainShown, !c.plotShown);
    EXPECT_TRUE(OnMainScreen(rig));
  }
}

TEST(PlotFailures, FolderGoneAtARedrawLeavesThePlotScreen) {
  Rig rig;
  PutFixture(rig, "site1.csv", "data/site1.csv");
  OpenPlot(rig, "site1")
      .Do([&] { std::filesystem::remove_all(rig.Folder() / "data"); })
      .Press(keys::F(5))
      .WaitUntil([&] { return RowHas(rig, 15, "The Default Path cannot be found (Error  76)"); }, "76")
      .Press("k")
      .WaitUntil([&] { return OnMainScreen(rig); }, "main screen")
      .Press(keys::F(8))
      .WaitText(59, 24, "Colors");
  rig.Run();
  EXPECT_EQ(rig.screen().Pixel(300, 200), 0) << "the graph is gone";
  EXPECT_EQ(rig.Text(59, 44, 6), "      ");
}

}  // namespace
}  // namespace kx410::test
