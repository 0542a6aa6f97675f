/*
 * Checks the layers under the console: the framebuffer's pixels and text cells, the PNG copy of
 * the screen, disk files, the headless clock and the screenshot request. The framebuffer tests
 * draw into a fresh object and read back pixels, cells and the generation numbers that tell which
 * text rows changed. The disk tests each work in a temporary folder of their own and remove it at
 * the end. The PNG and screenshot tests go through a started Rig, so what they save is the
 * console's real screen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "common/failure.h"
#include "common/numbers.h"
#include "platform/files.h"
#include "platform/framebuffer.h"
#include "platform/headless/headless.h"
#include "platform/png.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

// Built at the first call and kept until the program ends, so a reference handed to a Framebuffer
// stays valid through every test.
const Font& SystemFont() {
  static const Font font = Font::BuiltIn();
  return font;
}

TEST(Framebuffer, PrintDrawsGlyphsAndRecordsCells) {
  Framebuffer f(SystemFont());
  f.Clear();
  f.FillBox(0, 0, 639, 479, 9);  // text must paint its background 0
  f.SetTextColour(14);
  f.SetCursor(3, 5);
  f.Print("A\xF8");
  EXPECT_EQ(f.Cell(3, 5).character, 'A');
  // Where char is signed, this byte is negative in the string; the cell must still hold it as
  // 0xF8.
  EXPECT_EQ(f.Cell(3, 6).character, 0xF8);
  EXPECT_EQ(f.Cell(3, 6).colour, 14);
  EXPECT_EQ(f.CursorColumn(), 7);
  for (int ch : {int('A'), 0xF8}) {
    const auto& glyph = SystemFont().Glyph(static_cast<uint8_t>(ch));
    // Rows and columns count from 1 and a cell is 8 by 8 pixels: row 3 starts at y 16, column 5 at
    // x 32 and column 6 at x 40.
    const int x0 = (ch == 'A' ? 4 : 5) * 8, y0 = 16;
    int lit = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // The highest bit of a glyph row is its leftmost pixel.
        const bool on = glyph[y] & (0x80 >> x);
        lit += on;
        EXPECT_EQ(f.Pixel(x0 + x, y0 + y), on ? 14 : 0);
      }
    // Without this, a blank glyph drawn as plain background would pass the comparison above.
    EXPECT_GT(lit, 4) << "glyph " << ch << " is empty";
  }
  // Text beyond the grid is not drawn and does not wrap.
  f.SetCursor(60, 79);
  // Only x (column 79) and y (column 80) fit; z must neither go to the next row nor start again at
  // the top left.
  f.Print("xyz");
  EXPECT_EQ(f.Cell(60, 80).character, 'y');
  EXPECT_EQ(f.Cell(1, 1).character, 0);
}

TEST(Framebuffer, FilledBoxForgetsOnlyTheTextOfCellsItCovers) {
  Framebuffer f(SystemFont());
  f.Clear();
  f.SetCursor(14, 17);
  f.Print("abcdefgh");
  f.FillBox(141, 101, 499, 149, 0);          // the message window's inside
  EXPECT_EQ(f.Cell(14, 17).character, 'a');  // x 128..135: outside
  EXPECT_EQ(f.Cell(14, 18).character, 'b');  // x 136..143: only partly covered
  EXPECT_EQ(f.Cell(14, 19).character, 0);    // x 144..151: covered
  // A forgotten cell holds 0 but reads as a space in TextAt.
  EXPECT_EQ(f.TextAt(14, 17, 4), "ab  ");
}

TEST(Framebuffer, LinesAndBoxesIncludeBothEndsAndClip) {
  Framebuffer f(SystemFont());
  f.Clear();
  // Drawn upwards, from the larger y to the smaller, so the order of the ends must not matter.
  f.Line(10, 20, 10, 15, 3);
  for (int y = 15; y <= 20; ++y) EXPECT_EQ(f.Pixel(10, y), 3);
  EXPECT_EQ(f.Pixel(10, 14), 0);
  f.Box(-5, -5, 700, 500, 2);  // clipped away entirely but for nothing
  f.Line(0, 0, 3, 3, 5);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(f.Pixel(i, i), 5);
  f.FillBox(630, 470, 700, 500, 6);
  EXPECT_EQ(f.Pixel(639, 479), 6);
  const uint64_t g = f.Generation();
  f.SetPixel(1, 1, 1);
  f.Print("");
  EXPECT_GT(f.Generation(), g);
}

// A back-end looks again only at the text rows the framebuffer says changed
// since the generation it showed, so every drawing must name each row it
// touches, and only those.
TEST(Framebuffer, EachDrawingMarksTheRowsItTouches) {
  struct Case {
    const char* drawing;
    std::function<void(Framebuffer&)> draw;
    std::vector<int> rows;  // text rows 1..60 that changed
  };
  // Text row r covers y 8(r-1) to 8r-1. So y 15 and 16 lie in rows 2 and 3, and y 470 to 479 in
  // rows 59 and 60. The box from y 100 to 120 touches rows 13 to 16, the middle ones through its
  // sides.
  const Case cases[] = {
      {"print", [](Framebuffer& f) { f.SetCursor(5, 79), f.Print("abc"); }, {5}},
      {"filled box over a row boundary", [](Framebuffer& f) { f.FillBox(0, 15, 10, 16, 2); }, {2, 3}},
      {"box", [](Framebuffer& f) { f.Box(100, 100, 200, 120, 3); }, {13, 14, 15, 16}},
      {"line to the last row", [](Framebuffer& f) { f.Line(0, 470, 5, 479, 4); }, {59, 60}},
      {"pixel not yet counted", [](Framebuffer& f) { f.SetPixel(3, 8, 1); }, {2}},
      {"box clipped away", [](Framebuffer& f) { f.FillBox(700, 10, 800, 20, 5); }, {}},
  };
  for (const Case& c : cases) {
    Framebuffer f(SystemFont());
    f.Clear();
    // Taken after Clear, which marks every row itself; taken earlier, no row could count as
    // unchanged.
    const uint64_t shown = f.Generation();
    c.draw(f);
    for (int r = 1; r <= kTextRows; ++r) {
      const bool expected = std::find(c.rows.begin(), c.rows.end(), r) != c.rows.end();
      EXPECT_EQ(f.RowChanged(r) > shown, expected) << c.drawing << ", row " << r;
    }
  }
  Framebuffer f(SystemFont());
  const uint64_t before = f.Generation();
  f.Clear();
  for (int r = 1; r <= kTextRows; ++r) EXPECT_GT(f.RowChanged(r), before) << "clear, row " << r;
}

TEST(ScreenPng, WritesPaletteImageThatReadsBackExactly) {
  Rig rig;
  rig.Start();
  const std::string path = rig.SaveScreen("start-screen-roundtrip");
  int w = 0, h = 0;
  const auto pixels = ReadScreenPng(path, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  EXPECT_EQ(pixels, rig.screen().Pixels());
}

TEST(DiskFiles, FailuresCarryTheOperatorsCodes) {
  const auto dir = MakeTempFolder();
  DiskFiles files(dir);
  std::filesystem::create_directory(dir / "sub");
  struct Case {
    const char* legend;
    std::function<void()> op;
    int code;
  };
  const Case cases[] = {
      {"file not found", [&] { files.OpenRead("none.csv"); }, kFileNotFound},
      {"folder not found, reading", [&] { files.OpenRead("nowhere\\x.csv"); }, kPathNotFound},
      {"folder not found, writing", [&] { files.OpenWrite("nowhere/x.csv"); }, kPathNotFound},
      {"folder not found, appending", [&] { files.OpenAppend("no/where/x.csv"); }, kPathNotFound},
      {"a folder opened as a file", [&] { files.OpenWrite("sub"); }, kPathFileAccess},
      {"a file used as a folder",
       [&] {
         // The first call must succeed and leave an ordinary file, so that the second fails on its
         // folder part.
         files.OpenWrite("plain")->Close();
         files.OpenWrite("plain/x");
       },
       kPathNotFound},
  };
  for (const auto& c : cases) {
    try {
      c.op();
      // Reached only when the operation did not throw. It records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << c.legend << ": no failure";
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), c.code) << c.legend << ": " << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(DiskFiles, ItemsLinesAppendAndEnd) {
  const auto dir = MakeTempFolder();
  DiskFiles files(dir);
  {
    auto out = files.OpenWrite("data\\t.csv");  // the DOS separator works too
    out->WriteLine("\"a, b\" , 12,  x y  ");
    out->Close();
  }
  {
    auto out = files.OpenAppend("data/t.csv");
    out->WriteLine("last");
    out->Close();
  }
  auto in = files.OpenRead("data/t.csv");
  // The comma inside the quotes belongs to the item, while blanks around items are dropped. The
  // third item must also use up the line end, or the ReadLine below would return an empty rest
  // instead of "last".
  EXPECT_EQ(in->ReadItem(), "a, b");
  EXPECT_EQ(in->ReadItem(), "12");
  EXPECT_EQ(in->ReadItem(), "x y");
  EXPECT_FALSE(in->AtEnd());
  EXPECT_EQ(in->ReadLine(), "last");
  EXPECT_TRUE(in->AtEnd());
  // Reading past the end gives an empty line, not a failure.
  EXPECT_EQ(in->ReadLine(), "");
  std::filesystem::remove_all(dir);
}

TEST(DiskFiles, EachWriteIsOnTheDiskBeforeTheFileIsClosed) {
  // A download that is killed keeps every line it has written.
  const auto dir = MakeTempFolder();
  DiskFiles files(dir);
  auto out = files.OpenAppend("data/live.csv");
  out->WriteLine("\"5/3/1995\",\"9:05\",60");
  // A second, independent stream sees only what has left the writer's own buffer. It is opened as
  // binary so that the CR LF ending is compared as written.
  std::ifstream in(dir / "data/live.csv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\"5/3/1995\",\"9:05\",60\r\n");
  out->Close();
  std::filesystem::remove_all(dir);
}

TEST(VirtualClock, StepsAtEighteenPointTwoPerSecondAndWraps) {
  VirtualClock clock(86399.0, {});
  const double start = clock.TimeOfDay();
  // The time of day moves in steps of 1/18.2 s, about 0.055 s, so the start may be off by up to
  // one step.
  EXPECT_NEAR(start, 86399.0, 1 / 18.2);
  Micros t = 0;
  int steps = 0;
  double last = start;
  while (t < 2'000'000) {
    // Each step must lie after t, otherwise this loop would not end; the check below also wants
    // every step to show as a new time of day.
    t = clock.NextStep(t);
    clock.Set(t);
    const double now = clock.TimeOfDay();
    EXPECT_NE(now, last);
    last = now;
    ++steps;
  }
  EXPECT_NEAR(steps, 37.4, 1);        // two seconds of 1/18.2 s steps, and the one that passes them
  EXPECT_LT(clock.TimeOfDay(), 2.0);  // past midnight, counting from 0 again
  EXPECT_EQ(clock.Calendar().day, 2);
}

// The headless clock's calendar runs on from its start date by the
// Gregorian rules, the weekday with it.
TEST(VirtualClock, CalendarCrossesMonthAndYearEnds) {
  struct Case {
    CalendarTime start;  // at 23:59:59
    int daysLater;       // seconds after the start: one, then whole days more
    int year, month, day, weekday;
  };
  // Weekdays run from 1 for Monday to 7 for Sunday, so Sunday 28 February 2100 is followed by 1.
  // The year 2000 divides by 400 and has a 29 February; 1900 and 2100 do not.
  const Case cases[] = {
      {{2024, 2, 28, 3}, 0, 2024, 2, 29, 4}, {{2000, 2, 28, 1}, 0, 2000, 2, 29, 2},
      {{1900, 2, 28, 3}, 0, 1900, 3, 1, 4},  {{2100, 2, 28, 7}, 0, 2100, 3, 1, 1},
      {{2026, 12, 31, 4}, 0, 2027, 1, 1, 5}, {{2026, 4, 30, 4}, 0, 2026, 5, 1, 5},
      {{2024, 2, 27, 2}, 2, 2024, 3, 1, 5},  {{2026, 12, 22, 2}, 10, 2027, 1, 2, 6},
  };
  for (const Case& c : cases) {
    // The cases give only the date and weekday; the time of day comes from the first argument,
    // where 86399 s is 23:59:59.
    VirtualClock clock(86399.0, c.start);
    // The first second reaches midnight and each further day adds 86,400 s in microseconds: 27
    // February 2024 with 2 days more passes the 28th and 29th and ends on 1 March.
    clock.Set(1'000'000 + static_cast<Micros>(c.daysLater) * 86'400'000'000);
    const CalendarTime t = clock.Calendar();
    const std::string legend = std::to_string(c.start.year) + "-" + std::to_string(c.start.month) + "-" +
                               std::to_string(c.start.day) + " +" + std::to_string(c.daysLater);
    EXPECT_EQ(t.year, c.year) << legend;
    EXPECT_EQ(t.month, c.month) << legend;
    EXPECT_EQ(t.day, c.day) << legend;
    EXPECT_EQ(t.weekday, c.weekday) << legend;
    // The clock is set exactly on midnight, so date and time must turn over together.
    EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second, 0) << legend;
  }
}

}  // namespace
}  // namespace kx410::test

namespace kx410::test {
namespace {

TEST(Screenshot, SavedIntoTheDataFolderAndAnnounced) {
  Rig rig;
  rig.Start();
  // Setting the flag only asks for a picture; it is taken while the console waits in Delay, so a
  // Delay follows each request here.
  rig.platform().screenshotRequested = true;
  rig.console().runtime.Delay(100, false);
  const auto shot = rig.Folder() / "data" / "SCREEN1.png";
  ASSERT_TRUE(std::filesystem::exists(shot));
  EXPECT_EQ(Trim(rig.Text(18, 19, 43)), "Screen saved as SCREEN1.png");
  int w = 0, h = 0;
  EXPECT_EQ(ReadScreenPng(shot.string(), w, h).size(), 640u * 480u);
  // The second picture takes the next free number and leaves the first in place.
  rig.platform().screenshotRequested = true;
  rig.console().runtime.Delay(100, false);
  EXPECT_TRUE(std::filesystem::exists(rig.Folder() / "data" / "SCREEN2.png"));

  // With the folder missing, the failure must end as a message in the window; thrown out of Delay,
  // it would end the test before the check.
  rig.console().settings.dataPath = FitText("no\\such\\folder", 32);
  rig.platform().screenshotRequested = true;
  rig.console().runtime.Delay(100, false);
  EXPECT_EQ(Trim(rig.Text(18, 19, 43)), "Screen not saved (Error 76)");
}

}  // namespace
}  // namespace kx410::test
