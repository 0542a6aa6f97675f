/*
 * Checks what the console paints and how its input field behaves, with the console run up to its
 * start banner on a Rig and then called directly. Texts are read back from character cells counted
 * from 1, lines and fills from pixels counted from 0, with eight pixels to a cell. Menu tests put
 * a logger state in place and redraw the bar. Window tests depend on the order of messages, since
 * a message stays until something is drawn over it or an empty text clears the window.
 */
#include <gtest/gtest.h>

#include <array>

#include "answered_logger.h"
#include "common/message_line.h"
#include "common/numbers.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

// The first of a label's six cells, three columns after its "F1-" to "F8-" prefix. The step from
// the second to the third is 9 and not 10, so the columns cannot be worked out by a fixed step.
constexpr std::array<int, 8> kLabelColumns = {5, 15, 24, 34, 44, 54, 64, 74};

std::array<std::string, 8> Labels(Rig& rig) {
  std::array<std::string, 8> out;
  for (int k = 0; k < 8; ++k) out[k] = rig.Text(59, kLabelColumns[k], 6);
  return out;
}

TEST(StartScreen, TextsStandWhereTheOperatorExpectsThem) {
  Rig rig;
  rig.Start();
  struct Case {
    int row, column;
    const char* text;
  };
  // The menu entries are nine cells long, prefix and label together, so a label shorter than six
  // characters is checked with its blanks.
  const Case cases[] = {
      {2, 17, "Tolvane - Control Program KX-410 v1.5     - Logger S/N:"},
      {5, 4, "Battery"},
      {5, 72, "Memory"},
      {5, 18, "30"},
      {5, 48, "90"},
      {5, 52, "100"},
      {5, 62, "120"},
      {13, 12, "%"},
      {13, 70, "%"},
      {11, 32, "SPL =       dB ( )"},
      {24, 2, "Status:"},
      {24, 27, "Temp:"},
      {24, 41, "Time:"},
      {24, 58, "Date:"},
      {14, 28, "TVN Environmental Loggers"},
      {16, 24, "Quiet Facts .. Clear Choices ......"},
      {18, 32, "(Press F1 to Link)"},
      {59, 2, "F1-Link  "},
      {59, 12, "F2-"},
      {59, 21, "F3-"},
      {59, 41, "F5-Plot  "},
      {59, 61, "F7-Reset "},
      {59, 71, "F8-More.."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rig.Text(c.row, c.column, static_cast<int>(std::string(c.text).size())), c.text)
        << "row " << c.row << " column " << c.column;
  // The title ends at column 79; the eight cells for the serial number are blank.
  EXPECT_EQ(rig.Text(2, 1, 16), std::string(16, ' '));
  // The title text is 55 characters long from column 17, so it ends at 71 and the serial number's
  // cells run from 72 to 79.
  EXPECT_EQ(rig.Text(2, 72, 8), std::string(8, ' '));
  EXPECT_EQ(rig.screen().Cell(2, 17).colour, 14);
  EXPECT_EQ(rig.screen().Cell(59, 5).colour, 14);  // page 0 labels: entry 6, forced to 14
  // The key prefix keeps colour 7; the forced 14 applies to the label after it.
  EXPECT_EQ(rig.screen().Cell(59, 2).colour, 7);
  rig.SaveScreen("start-screen");
}

TEST(StartScreen, PixelsOfTheFrame) {
  Rig rig;
  rig.Start();
  const Framebuffer& f = rig.screen();
  struct Case {
    int x, y, colour;
    const char* what;
  };
  // Several points come in pairs across an edge, such as x = 32 and 31 at the battery tick or y =
  // 451 and 452 under the last panel, so that a shift by one pixel fails.
  const Case cases[] = {
      {0, 0, 7, "outer corner"},
      {639, 479, 7, "outer corner"},
      {2, 2, 7, "title inner outline"},
      {637, 20, 7, "title inner outline"},
      {300, 22, 7, "title outline bottom"},
      {2, 453, 7, "menu bar outline"},
      {319, 300, 7, "panel edge"},
      {320, 300, 7, "panel edge"},
      {100, 259, 7, "shared panel edge"},
      {100, 451, 7, "last panel bottom"},
      {100, 452, 0, "below the panels"},
      {138, 98, 15, "message outer outline"},
      {140, 100, 15, "message inner outline"},
      {139, 99, 0, "between message outlines"},
      {50, 100, 7, "battery gauge fill"},
      {37, 49, 4, "battery inner outline"},
      {35, 47, 15, "battery outer outline"},
      {32, 75, 15, "battery tick"},
      {31, 75, 0, "beyond the tick"},
      {608, 150, 15, "memory tick"},
      {300, 58, 7, "level bar fill"},
      {119, 50, 4, "level bar inner outline"},
      {117, 48, 15, "level bar outer outline"},
      {140, 45, 15, "level tick top"},
      {500, 70, 15, "level tick bottom"},
      {160, 45, 0, "between ticks"},
      {226, 76, 15, "readout box"},
      {414, 91, 15, "readout box"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Pixel(c.x, c.y), c.colour) << c.what << " (" << c.x << "," << c.y << ")";
}

TEST(StartScreen, MonochromeSchemeDrawsInSevenAndFifteenOnly) {
  Rig::Options options;
  // The options already hold the shipped settings, so one field can be changed in place and the
  // rest stays as shipped.
  options.settings->colourTable = kMonochromeScheme;
  Rig rig(options);
  rig.Start();
  // The menu bar's labels are the exception: their entries are forced to 14.
  const Framebuffer& f = rig.screen();
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      // Turns a pixel into its cell: y from 464 to 471 gives row 59. Just the cells coloured 14
      // are skipped, so the rest of the menu row is still checked.
      if (y / 8 + 1 == 59 && f.Cell(59, x / 8 + 1).colour == 14) continue;
      const int p = f.Pixel(x, y);
      // ASSERT stops at the first wrong pixel; otherwise a wrong scheme could report up to 307,200
      // of them.
      ASSERT_TRUE(p == 0 || p == 7 || p == 15) << p << " at " << x << "," << y;
    }
  EXPECT_EQ(rig.screen().Pixel(300, 58), 7);  // level bar interior is entry 0
}

// One row of the label table: the state, link, page, options and service code the bar depends on,
// and the eight labels it must then show. State 0 offers "Start" and state 170 offers "Stop" when
// linked.
struct MenuCase {
  int loggingState;
  bool linked;
  int page;
  int tapeAux;
  int analogStats;
  const char* serviceCode;
  std::array<const char*, 8> labels;
};

TEST(MenuBar, LabelsForEveryStateOfTheTable) {
  const char* b = "      ";
  // Some rows differ in a single input to show its effect. With state 170, linked, on page 0,
  // analogStats 1 adds " ASI  " under F4, while tapeAux 2 adds the three timers under F5 to F7.
  const MenuCase cases[] = {
      {0, false, 0, 0, 0, "000", {"Link  ", b, b, b, "Plot  ", b, "Reset ", "More.."}},
      {0, false, 1, 0, 0, "000", {"      ", b, "Colors", "Path  ", b, b, "Comms ", "More.."}},
      {0, true, 0, 0, 0, "000", {"UnLink", "Start ", "Update", b, "F-Wt  ", b, "Reset ", "More.."}},
      {0, true, 0, 1, 0, "TVN", {"UnLink", "Start ", "Update", "Tape  ", "F-Wt  ", "Maint.", "Reset ", "More.."}},
      {0, true, 1, 0, 0, "000", {"Save  ", "Clear ", "Colors", "Path  ", "Time  ", "SysCal", "Baud  ", "More.."}},
      {0, true, 2, 1, 0, "000", {"T-On  ", "T-Off ", "A-On  ", "A-Off ", "Setup ", b, b, "More.."}},
      {0, true, 2, 2, 0, "TVN", {"T-On  ", "T-Off ", "A-On  ", "A-Off ", "Setup ", "T-Data", "T-Gain", "More.."}},
      {0, true, 3, 0, 0, "TVN", {"CalOn ", "CalOff", "Decay ", "Peak  ", "Manual", b, b, "More.."}},
      {170, false, 0, 1, 1, "TVN", {"Link  ", b, b, b, b, b, b, "More.."}},
      {170, false, 1, 1, 1, "TVN", {b, b, "Colors", "Path  ", b, b, b, "More.."}},
      {170, true, 0, 0, 0, "000", {"UnLink", "Stop  ", "Update", b, b, b, b, "More.."}},
      {170, true, 0, 0, 1, "000", {"UnLink", "Stop  ", "Update", " ASI  ", b, b, b, "More.."}},
      {170, true, 0, 2, 0, "000", {"UnLink", "Stop  ", "Update", b, "TTimer", "ATimer", "LTimer", "More.."}},
      {170, true, 1, 2, 1, "TVN", {"Save  ", b, "Colors", "Path  ", b, b, b, "More.."}},
  };
  // The rows share one rig, so what an earlier row drew is still on the bar when the next begins;
  // that is why it is overwritten first.
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  for (const auto& m : cases) {
    // Start from a bar of "X" so every label cell must be written.
    c.screen.ShowMenuPage(m.page);
    for (int col : kLabelColumns) c.screen.PrintAt(59, col, "XXXXXX", 7);
    // The logger's state and the service code must be in place before DrawMenuBar(), which picks
    // the labels from them.
    AnsweredLogger(c.link)
        .LoggingState(m.loggingState)
        .Linked(m.linked)
        .Option(0, m.tapeAux)
        .Option(2, m.analogStats);
    c.settings.serviceCode = m.serviceCode;
    c.screen.DrawMenuBar();
    const auto got = Labels(rig);
    // The first label on page 1, unlinked with state 0, is the one exception to the table: its
    // last "X" must survive.
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(got[k], k == 0 && m.page == 1 && !m.linked && m.loggingState == 0
                            ? std::string("     X")  // five blanks: the sixth cell is not written
                            : std::string(m.labels[k]))
          << "state " << m.loggingState << " linked " << m.linked << " page " << m.page << " F" << k + 1;
    // Entries 6 and 7 are forced to 14 first, so every page's labels are 14.
    EXPECT_EQ(rig.screen().Cell(59, 74).colour, 14);
  }
}

TEST(MenuBar, OtherLoggingStatesLeaveTheLabelsAsTheyWere) {
  Rig rig;
  rig.Start();
  Console& c = rig.console();
  const auto before = Labels(rig);
  // 169 and 171 are the neighbours of 170, so a test for a range instead of the exact value would
  // fail here.
  for (int state : {1, 85, 169, 171, 255}) {
    AnsweredLogger(c.link).LoggingState(state);
    // Page 1 has other labels than the page shown before, so a redraw that did take place would be
    // noticed.
    c.screen.ShowMenuPage(1);
    c.screen.DrawMenuBar();
    EXPECT_EQ(Labels(rig), before) << state;
  }
}

TEST(MenuBar, ForcesEntriesSixAndSevenTo14AndSavesThem) {
  Rig::Options options;
  // 3 and 9 differ from 14 and from each other, so the values read later can only come from the
  // forcing.
  options.settings->colourTable[6] = 3;
  options.settings->colourTable[7] = 9;
  Rig rig(options);
  rig.Start();
  EXPECT_EQ(rig.console().settings.colourTable[6], 14);
  EXPECT_EQ(rig.console().settings.colourTable[7], 14);
  // The settings in use are written out and read again, which shows that the 14 reaches the file
  // in place of the 3.
  WriteDefinitionsFile(rig.platform().files(), rig.console().settings);
  EXPECT_EQ(ReadDefinitionsFile(rig.platform().files()).colourTable[6], 14);
}

TEST(MessageWindow, SlotGeometry) {
  Rig rig;
  rig.Start();
  Screen& s = rig.console().screen;
  struct Case {
    std::string text;
    int slot, row, column;
  };
  // Slots 0 to 4 centre a text on column 41, with halves rounded to the even column: 41 - 25 / 2 =
  // 28.5 gives 28, and 41 - 27 / 2 = 27.5 also gives 28. Slots from 10 start at column 19. Those
  // from 20, 30, 40 and 50 are fields at columns 19, 30, 41 and 52. The last digit picks the row,
  // from 14 for 0 to 18 for 4.
  const std::vector<Case> cases = {
      {std::string(25, 'a'), 0, 14, 28},
      {std::string(27, 'b'), 1, 15, 28},
      {"cc", 2, 16, 40},
      {"d", 4, 18, 40},  // 40.5 rounds to 40
      {"left", 12, 16, 19},
      {"f1", 20, 14, 19},
      {"f2", 31, 15, 30},
      {"f3", 42, 16, 41},
      {"f4", 54, 18, 52},
  };
  for (const auto& c : cases) {
    // Clears the window so that the previous case cannot supply the text or fill the cell before
    // it.
    s.ShowMessage("", 0);
    s.ShowMessage(c.text, c.slot);
    EXPECT_EQ(rig.Text(c.row, c.column, static_cast<int>(c.text.size())), c.text) << c.slot;
    EXPECT_EQ(rig.Text(c.row, c.column - 1, 1), " ") << c.slot;
    EXPECT_EQ(rig.screen().Cell(c.row, c.column).colour, 14) << c.slot;
  }
  // Slots outside the table print nothing.
  s.ShowMessage("", 0);
  // Last digits above 4, tens above 5 and a negative number are all ignored without an error.
  for (int slot : {5, 9, 15, 25, 60, -1}) s.ShowMessage("zzz", slot);
  for (int row = 14; row <= 18; ++row) EXPECT_EQ(rig.Text(row, 19, 43), std::string(43, ' '));
  // A long centred text runs over the window's edges, centred on column 41.
  s.ShowMessage(std::string(60, 'w'), 0);
  // 60 characters centred on 41 start at column 11 and end at 70, well beyond the window's columns
  // 19 to 61.
  EXPECT_EQ(rig.Text(14, 11, 60), std::string(60, 'w'));
  s.ShowMessage(std::string(50, 'v'), 13);
  EXPECT_EQ(rig.Text(17, 19, 50), std::string(50, 'v'));
  // An empty text clears the whole window, whatever the slot, and what ran
  // over its edges with it; the outlines and the frame beside it stand.
  s.ShowMessage("", 33);
  for (int row = 14; row <= 18; ++row) EXPECT_EQ(rig.Text(row, 1, 80), std::string(80, ' ')) << row;
  for (int y : {100, 112, 140, 150})
    for (int x : {138, 140, 500, 502}) EXPECT_EQ(rig.screen().Pixel(x, y), 15) << x << "," << y;
  // This is the area the long text covered: rows 14 to 18 are y 104 to 143, and columns 11 to 70
  // are x 80 to 559. The four excluded columns are the window's vertical outlines.
  for (int y = 104; y < 144; ++y)
    for (int x = 80; x < 560; ++x)
      if (x != 138 && x != 140 && x != 500 && x != 502) {
        ASSERT_EQ(rig.screen().Pixel(x, y), 0) << x << "," << y;
      }
  EXPECT_EQ(rig.screen().Pixel(140, 100), 15);
  // Messages are drawn in 14, so the text colour must be back at 7 for whatever prints next.
  EXPECT_EQ(rig.screen().TextColour(), 7);
}

TEST(MessageWindow, TableFieldBlanksOnlyItsOwnColumns) {
  Rig rig;
  rig.Start();
  Screen& s = rig.console().screen;
  s.ShowMessage("", 0);
  s.ShowMessage("first", 20);
  s.ShowMessage("second", 30);
  s.ShowMessage("third", 40);
  s.ShowMessage("fourth", 50);
  // The fields start 11 columns apart: "first" and six blanks reach column 30, and "second" and
  // five blanks reach 41. A field that blanked more than its own ten columns would wipe out a
  // neighbour.
  EXPECT_EQ(rig.Text(14, 19, 39), "first      second     third      fourth");
}

// A program without a screen keeps the window's text from the same lines:
// after each line it reads what the console's window shows, overlaps,
// blanked fields and texts beyond the window's edges included.
TEST(MessageWindow, TheTextKeptWithoutAScreenIsTheScreens) {
  Rig rig;
  rig.Start();
  Screen& s = rig.console().screen;
  // Reads columns 19 to 61 of the window's five rows, trims them and leaves out empty rows.
  // MessageWindowText must do the same, so a text of 60 characters counts as the 43 that show
  // inside the window.
  const auto shown = [&] {
    std::vector<std::string> lines;
    for (int row = 14; row <= 18; ++row)
      if (const std::string text = Trim(rig.Text(row, 19, 43)); !text.empty()) lines.push_back(text);
    return lines;
  };
  // The order matters, as later lines are drawn over what earlier ones left. The saving message is
  // shown twice with a number one digit longer, which moves its start.
  const std::vector<MessageLine> lines = {
      {0, ""},
      {1, "Reading Logger Status @ 9600 Baud"},
      {3, "Please Wait .."},
      {11, "left over the centred line"},  // the same row as slot 1
      {20, "first"},
      {30, "second"},
      {40, "third"},
      {50, "fourth"},
      {21, "x"},  // a narrow field: blanks only its own ten columns
      {2, std::string(60, 'w')},
      {13, std::string(50, 'v')},
      {7, "no such slot"},
      {0, ""},
      {4, "Press <ENTER> to Continue .."},
      {2, "Saving Statistics #1 ..Please Wait"},
      {2, "Saving Statistics #12 ..Please Wait"},
  };
  // The screen still holds the start banner, while the kept text begins empty, so the window is
  // cleared to give both the same start.
  s.ShowMessage("", 0);
  MessageWindowText kept;
  for (const MessageLine& line : lines) {
    s.ShowMessage(line.text, line.slot);
    kept.Show(line);
    EXPECT_EQ(kept.Lines(), shown()) << line.slot << " " << line.text;
  }
  // The screen draws its own banner and the kept text takes the lines of BannerLines(), so the two
  // sources are held to the same wording and slots.
  s.ShowBanner();
  for (const MessageLine& line : BannerLines()) kept.Show(line);
  EXPECT_EQ(kept.Lines(), shown());
}

TEST(EditField, Cases) {
  struct Case {
    const char* legend;
    std::string initial;
    int maxLength;
    std::vector<std::string> keys;
    std::string result;
    int cancel;
    std::string echo;  // text in slot 3 afterwards ("" when none)
  };
  // A field ends on ENTER, on ESC or as soon as the text reaches its maximum length, so with
  // length 1 the "y" ends it and the "z" is never taken. The echo has a blank on either side and
  // appears once the text is edited; an initial text that is accepted unchanged leaves the row
  // empty.
  const std::vector<Case> cases = {
      {"typed then ENTER", "", 10, {"1", "2", keys::kEnter}, "12", 0, " 12 "},
      {"max length 1 ends at once", "", 1, {"y", "z"}, "y", 0, " y "},
      {"ENTER at once", "", 1, {keys::kEnter}, "", 0, ""},
      {"backspace on empty", "", 5, {keys::kBackSpace, keys::kEnter}, "", 0, ""},
      {"initial kept on ENTER", "60", 5, {keys::kEnter}, "60", 0, ""},
      {"initial shortened", "60", 5, {keys::kBackSpace, keys::kEnter}, "6", 0, " 6 "},
      {"function and cursor keys ignored",
       "",
       5,
       {keys::F(1), keys::kUp, "\x01", "a", keys::kEnter},
       "a",
       0,
       " a "},
      {"ESC keeps what was typed", "", 5, {"a", "b", keys::kEsc}, "ab", 1, ""},
      {"reaching the length keeps the character", "ab", 3, {"c"}, "abc", 0, " abc "},
  };
  for (const auto& c : cases) {
    // A fresh rig for each case, because keys left unread, like that "z", would otherwise go into
    // the next field.
    Rig rig;
    rig.Start();
    Console& con = rig.console();
    con.screen.ShowMessage("", 0);
    // The keys are queued beforehand, since EditField() does not return until the entry has ended.
    for (const auto& k : c.keys) rig.Keys().Push(k);
    const FieldEntry entry = con.prompter.EditField(c.maxLength, c.initial);
    EXPECT_EQ(entry.text, c.result) << c.legend;
    EXPECT_EQ(entry.cancelled, c.cancel != 0) << c.legend;
    // After ESC the typed text is still in the entry, but Answer() is empty. Callers that must
    // respect a cancel should go by Answer() or the flag, not by the text.
    EXPECT_EQ(entry.Answer().has_value(), c.cancel == 0) << c.legend;
    if (c.cancel) {
      EXPECT_EQ(rig.Text(16, 28, 27), "*** Operation Cancelled ***") << c.legend;
    } else if (c.echo.empty()) {
      EXPECT_EQ(rig.Text(17, 19, 43), std::string(43, ' ')) << c.legend;
    } else {
      // Dividing by 2.0 keeps the half that the rounding needs: " y " gives 39.5 and so column 40,
      // while " abc " gives 38.5 and so column 38.
      const int col = static_cast<int>(RoundHalfEven(41 - c.echo.size() / 2.0));
      EXPECT_EQ(rig.Text(17, col, static_cast<int>(c.echo.size())), c.echo) << c.legend;
    }
  }
}

}  // namespace
}  // namespace kx410::test
