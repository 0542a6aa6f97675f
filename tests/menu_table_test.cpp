// The whole menu, cell by cell: every page in every logging and link state,
// every key, under every mix of the options the labels and keys look at.
// The rows are written from the description of the menu (the keys' pages
// and the bar's labels), not from the code, so a change to any one cell,
// label or action, fails here and names the cell.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "screen/menu.h"

namespace kx410 {
namespace {

using Logging = MenuState::Logging;

// What a cell's label or action waits for, beyond the row's state.
enum class Needs {
  Nothing,
  Tape,      // the tape/auxiliary option byte is not 0
  TapeGain,  // the tape/auxiliary option byte is 2
  Code,      // the service code matches
  Analog,    // the analog statistics option byte is 1
  // Both conditions at once: the tape/auxiliary byte is not 0 and the analog byte is exactly 1.
  TapeAndAnalog,
};

// One key's expected cell. Label and action have separate conditions because the menu may show a
// label whose key does nothing, or blank a label whose key still works. With the defaults, {B} is
// a blank label on a dead key and {N} is a dead key with nothing written.
struct Expect {
  const char* label;                  // nullptr: nothing written
  Needs labelNeeds = Needs::Nothing;  // blank otherwise
  MenuAction action = MenuAction::None;
  Needs actionNeeds = Needs::Nothing;
  // Taken when actionNeeds does not hold. F7 on the linked logging page uses it: with a tape
  // option it shows the logging timer status and then initialises, without one it goes straight to
  // Initialise.
  MenuAction otherwise = MenuAction::None;
};

struct Row {
  Logging logging;
  bool linked;
  int page;
  // The order must match kMenuKeys and kKeyNames, since the test walks all three with one index.
  // The first entry also decides whether the row has a bar: if F1 has a label, F2 to F8 need one
  // too, even if blank.
  std::array<Expect, 9> keys;  // F1..F8, F12
};

// One combination of the options; the test tries 0, 1 and 2 for both bytes, so that "not 0",
// "exactly 1" and "exactly 2" give different results somewhere.
struct Options {
  int tapeAux;
  int analogStats;
  bool code;
};

// The test's own reading of the conditions, kept apart from the menu code it checks. With tapeAux
// 1 and analogStats 1, Tape, Analog and TapeAndAnalog hold but TapeGain does not; with tapeAux 0
// and analogStats 1, only Analog is left of these four.
bool Holds(Needs n, const Options& o) {
  switch (n) {
    case Needs::Nothing: return true;
    case Needs::Tape: return o.tapeAux != 0;
    case Needs::TapeGain: return o.tapeAux == 2;
    case Needs::Code: return o.code;
    case Needs::Analog: return o.analogStats == 1;
    case Needs::TapeAndAnalog: return o.tapeAux != 0 && o.analogStats == 1;
  }
  // Reached only by a value outside the enumeration, as each enumerator returns above.
  return false;
}

// Six spaces, and labels are compared character by character, so the width matters. F1 on page 1
// in standby without a link is written out in the table instead, because its blank is only five
// spaces wide.
const char* const B = "      ";  // a blank label
// Unlike a blank label, which overwrites the cell with spaces, this stands for a null pointer in
// the menu cell; the comparison treats the two as different.
const char* const N = nullptr;   // no label at all

const char* LoggingName(Logging l) {
  return l == Logging::Standby ? "standby" : l == Logging::Logging ? "logging" : "other state";
}
constexpr std::array<const char*, 9> kKeyNames = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F12"};

// Built in steps: GCC 12 at -O3 takes "literal" + std::string&& for an
// overlapping copy (a false -Wrestrict).
std::string Shown(const char* label) {
  // A std::string must not be built from a null pointer, so the missing label gets its own text;
  // the quotes in the other case make trailing spaces visible in a failure message.
  if (!label) return "(none)";
  std::string shown = "\"";
  shown += label;
  shown += '"';
  return shown;
}

// For the failure messages.
const char* ActionName(MenuAction a) {
  // There is no default branch, so a compiler that warns about unhandled enumerators points here
  // when an action is added. Without a case of its own, the new action would be reported as "?".
  switch (a) {
    case MenuAction::None: return "None";
    case MenuAction::ShowMainPage: return "ShowMainPage";
    case MenuAction::ShowMorePage: return "ShowMorePage";
    case MenuAction::ShowTapePage: return "ShowTapePage";
    case MenuAction::ShowServicePage: return "ShowServicePage";
    case MenuAction::ToggleLink: return "ToggleLink";
    case MenuAction::StartLogging: return "StartLogging";
    case MenuAction::StopLogging: return "StopLogging";
    case MenuAction::RedrawMenuBar: return "RedrawMenuBar";
    case MenuAction::DisplayRefresh: return "DisplayRefresh";
    case MenuAction::AnalogOutputs: return "AnalogOutputs";
    case MenuAction::PlotFile: return "PlotFile";
    case MenuAction::ToggleWeighting: return "ToggleWeighting";
    case MenuAction::TapeTimerStatus: return "TapeTimerStatus";
    case MenuAction::AuxTimerStatus: return "AuxTimerStatus";
    case MenuAction::LoggingTimerStatusThenInitialise: return "LoggingTimerStatusThenInitialise";
    case MenuAction::Initialise: return "Initialise";
    case MenuAction::SaveBuffer: return "SaveBuffer";
    case MenuAction::ColourScheme: return "ColourScheme";
    case MenuAction::DataPath: return "DataPath";
    case MenuAction::ClearNewestBuffer: return "ClearNewestBuffer";
    case MenuAction::SetLoggerClock: return "SetLoggerClock";
    case MenuAction::CalibrateLogger: return "CalibrateLogger";
    case MenuAction::CommsSettings: return "CommsSettings";
    case MenuAction::LoggerSpeed: return "LoggerSpeed";
    case MenuAction::Banner: return "Banner";
    case MenuAction::TapePowerOn: return "TapePowerOn";
    case MenuAction::TapePowerOff: return "TapePowerOff";
    case MenuAction::AuxPowerOn: return "AuxPowerOn";
    case MenuAction::AuxPowerOff: return "AuxPowerOff";
    case MenuAction::RecorderSetup: return "RecorderSetup";
    case MenuAction::RecorderVariables: return "RecorderVariables";
    case MenuAction::TapeGainOrSignal: return "TapeGainOrSignal";
    case MenuAction::CalibrationOn: return "CalibrationOn";
    case MenuAction::CalibrationOff: return "CalibrationOff";
    case MenuAction::ArmDecay: return "ArmDecay";
    case MenuAction::TogglePeakHold: return "TogglePeakHold";
    case MenuAction::ManualStatistics: return "ManualStatistics";
  }
  return "?";
}

// Returns one row for each combination of logging state, link and page. Pages 0 and 1 are written
// out for all states, pages 2 and 3 only for standby with a link; the loop at the end fills in the
// other states from two shared key lists. The using declarations let the cells name actions and
// conditions without their prefixes.
std::vector<Row> Table() {
  using enum MenuAction;
  using enum Needs;
  // Pages 2 and 3 keep their keys in every state (they trust how they were
  // entered); only linked in standby do they have labels, and only there
  // are the decay and the peak hold armed.
  const std::array<Expect, 9> tapePage = {{{N, Nothing, TapePowerOn},
                                           {N, Nothing, TapePowerOff},
                                           {N, Nothing, AuxPowerOn},
                                           {N, Nothing, AuxPowerOff},
                                           {N, Nothing, RecorderSetup},
                                           {N, Nothing, RecorderVariables, Code},
                                           {N, Nothing, TapeGainOrSignal},
                                           {N, Nothing, ShowMainPage},
                                           {N}}};
  // F3 and F4 are dead here, while the linked standby row gives them the decay and the peak hold
  // when the service code matches. A change to the keys of page 3 therefore has to be made in both
  // places.
  const std::array<Expect, 9> servicePage = {{{N, Nothing, CalibrationOn},
                                              {N, Nothing, CalibrationOff},
                                              {N},
                                              {N},
                                              {N, Nothing, ManualStatistics},
                                              {N},
                                              {N},
                                              {N, Nothing, ShowMainPage},
                                              {N}}};
  // A cell reads as label, label condition, action, action condition, fallback action. For " ASI
  // " with tapeAux 0 and analogStats 1, the label's condition holds but the action's does not, so
  // the label is shown and the key is expected to give None.
  std::vector<Row> rows = {
      {Logging::Standby,
       false,
       0,
       {{{"Link  ", Nothing, ToggleLink},
         {B, Nothing, RedrawMenuBar},
         {B, Nothing, DisplayRefresh},
         {B},
         {"Plot  ", Nothing, PlotFile},
         {B},
         {"Reset ", Nothing, Initialise},
         {"More..", Nothing, ShowMorePage},
         {N}}}},
      {Logging::Standby,
       false,
       1,
       {{{"     "},
         {B},
         {"Colors", Nothing, ColourScheme},
         {"Path  ", Nothing, DataPath},
         {B},
         {B, Nothing, Banner},
         {"Comms ", Nothing, CommsSettings},
         {"More..", Nothing, ShowMainPage},
         {N}}}},
      {Logging::Standby,
       true,
       0,
       {{{"UnLink", Nothing, ToggleLink},
         {"Start ", Nothing, StartLogging},
         {"Update", Nothing, DisplayRefresh},
         {"Tape  ", Tape, ShowTapePage, Tape},
         {"F-Wt  ", Nothing, ToggleWeighting},
         {"Maint.", Code, ShowServicePage, Code},
         {"Reset ", Nothing, Initialise},
         {"More..", Nothing, ShowMorePage},
         {N}}}},
      {Logging::Standby,
       true,
       1,
       {{{"Save  ", Nothing, SaveBuffer},
         {"Clear ", Nothing, ClearNewestBuffer},
         {"Colors", Nothing, ColourScheme},
         {"Path  ", Nothing, DataPath},
         {"Time  ", Nothing, SetLoggerClock},
         {"SysCal", Nothing, CalibrateLogger},
         {"Baud  ", Nothing, LoggerSpeed},
         {"More..", Nothing, ShowMainPage},
         {N, Nothing, ShowServicePage, Code}}}},
      {Logging::Standby,
       true,
       2,
       {{{"T-On  ", Nothing, TapePowerOn},
         {"T-Off ", Nothing, TapePowerOff},
         {"A-On  ", Nothing, AuxPowerOn},
         {"A-Off ", Nothing, AuxPowerOff},
         {"Setup ", Nothing, RecorderSetup},
         {"T-Data", Code, RecorderVariables, Code},
         {"T-Gain", TapeGain, TapeGainOrSignal},  // the key works under a blank label too
         {"More..", Nothing, ShowMainPage},
         {N}}}},
      {Logging::Standby,
       true,
       3,
       {{{"CalOn ", Nothing, CalibrationOn},
         {"CalOff", Nothing, CalibrationOff},
         {"Decay ", Nothing, ArmDecay, Code},
         {"Peak  ", Nothing, TogglePeakHold, Code},
         {"Manual", Nothing, ManualStatistics},
         {B},
         {B},
         {"More..", Nothing, ShowMainPage},
         {N}}}},
      {Logging::Logging,
       false,
       0,
       {{{"Link  ", Nothing, ToggleLink},
         {B, Nothing, RedrawMenuBar},
         {B, Nothing, DisplayRefresh},
         {B},
         {B, Nothing, PlotFile},
         {B},
         {B, Nothing, Initialise},
         {"More..", Nothing, ShowMorePage},
         {N}}}},
      {Logging::Logging,
       false,
       1,
       {{{B},
         {B},
         {"Colors", Nothing, ColourScheme},
         {"Path  ", Nothing, DataPath},
         {B},
         {B, Nothing, Banner},
         {B, Nothing, CommsSettings},
         {"More..", Nothing, ShowMainPage},
         {N}}}},
      {Logging::Logging,
       true,
       0,
       {{{"UnLink", Nothing, ToggleLink},
         {"Stop  ", Nothing, StopLogging},
         {"Update", Nothing, DisplayRefresh},
         {" ASI  ", Analog, AnalogOutputs, TapeAndAnalog},  // the label asks less than the key
         {"TTimer", Tape, TapeTimerStatus, Tape},
         {"ATimer", Tape, AuxTimerStatus, Tape},
         {"LTimer", Tape, LoggingTimerStatusThenInitialise, Tape, Initialise},
         {"More..", Nothing, ShowMorePage},
         {N}}}},
      {Logging::Logging,
       true,
       1,
       {{{"Save  ", Nothing, SaveBuffer},
         {B},
         {"Colors", Nothing, ColourScheme},
         {"Path  ", Nothing, DataPath},
         {B},  // no clock setting while the logger logs
         {B, Nothing, Banner},
         {B, Nothing, Banner},
         {"More..", Nothing, ShowMainPage},
         {N}}}},
      // A logging state that is neither standby nor logging has no bar,
      // but its keys still do what their tests allow.
      {Logging::Other,
       false,
       0,
       {{{N, Nothing, ToggleLink},
         {N, Nothing, RedrawMenuBar},
         {N, Nothing, DisplayRefresh},
         {N},
         {N, Nothing, PlotFile},
         {N},
         {N, Nothing, Initialise},
         {N, Nothing, ShowMorePage},
         {N}}}},
      {Logging::Other,
       false,
       1,
       {{{N},
         {N},
         {N, Nothing, ColourScheme},
         {N, Nothing, DataPath},
         {N},
         {N, Nothing, Banner},
         {N, Nothing, CommsSettings},
         {N, Nothing, ShowMainPage},
         {N}}}},
      {Logging::Other,
       true,
       0,
       {{{N, Nothing, ToggleLink},
         {N, Nothing, RedrawMenuBar},
         {N, Nothing, DisplayRefresh},
         {N, Nothing, AnalogOutputs, TapeAndAnalog},
         {N},
         {N},
         {N, Nothing, Initialise},
         {N, Nothing, ShowMorePage},
         {N}}}},
      {Logging::Other,
       true,
       1,
       {{{N, Nothing, SaveBuffer},
         {N, Nothing, ClearNewestBuffer},  // "not logging" is all it asks
         {N, Nothing, ColourScheme},
         {N, Nothing, DataPath},
         {N},
         {N, Nothing, Banner},
         {N, Nothing, Banner},
         {N, Nothing, ShowMainPage},
         {N}}}},
  };
  // Adds pages 2 and 3 for five of the six state and link combinations, ten rows on top of the
  // fourteen above.
  for (Logging l : {Logging::Standby, Logging::Logging, Logging::Other})
    for (bool linked : {false, true}) {
      // Without this skip, linked standby would get a second pair of rows with no labels,
      // contradicting the written ones and breaking the row count.
      if (l == Logging::Standby && linked) continue;  // written out above
      rows.push_back({l, linked, 2, tapePage});
      rows.push_back({l, linked, 3, servicePage});
    }
  return rows;
}

TEST(MenuTable, EveryCellOfEveryPageInEveryState) {
  const std::vector<Row> rows = Table();
  ASSERT_EQ(rows.size(), 3u * 2u * 4u);  // each state, link and page once
  // Mismatches are collected rather than asserted one by one, so a single run lists every
  // differing cell.
  std::vector<std::string> wrong;
  for (const Row& row : rows)
    for (int tapeAux : {0, 1, 2})
      for (int analogStats : {0, 1, 2})
        for (bool code : {false, true}) {
          // Each of the 24 rows is tried under 3 x 3 x 2 = 18 option mixes, which makes 432 menu
          // states, each checked key by key.
          const Options o{tapeAux, analogStats, code};
          MenuState state;
          state.logging = row.logging;
          state.linked = row.linked;
          state.page = row.page;
          state.tapeAux = tapeAux;
          state.analogStats = analogStats;
          state.serviceCode = code;
          // Stays empty for rows without labels, since MenuBarLabels is expected to return no bar
          // at all there, not a bar of blanks.
          std::optional<MenuLabels> bar;
          if (row.keys[0].label) bar.emplace();
          for (size_t k = 0; k < kMenuKeys.size(); ++k) {
            const Expect& e = row.keys[k];
            // Only an existing label can turn blank; a null one stays null whatever the options
            // are.
            const char* label = e.label && !Holds(e.labelNeeds, o) ? B : e.label;
            const MenuAction action = Holds(e.actionNeeds, o) ? e.action : e.otherwise;
            // The bar has places for F1 to F8 only; F12 has a cell but no label on the bar.
            if (bar && k < 8) (*bar)[k] = label;
            const MenuCell got = MenuKeyCell(state, kMenuKeys[k]);
            std::ostringstream cell;
            cell << LoggingName(row.logging) << (row.linked ? " linked" : " unlinked") << " page " << row.page
                 << " " << kKeyNames[k] << " (tape/aux " << tapeAux << ", analog " << analogStats << ", code "
                 << (code ? "matches" : "differs") << "): ";
            // Null is compared first, so the text comparison runs only when both labels exist.
            // Comparing as strings matters, as two equal labels may sit at different addresses.
            if ((got.label == nullptr) != (label == nullptr) || (label && std::string(got.label) != label))
              wrong.push_back(cell.str() + "label " + Shown(got.label) + ", want " + Shown(label));
            if (got.action != action)
              wrong.push_back(cell.str() + "action " + ActionName(got.action) + ", want " + ActionName(action));
          }
          // Checks the bar as a whole against the same expectations, so the bar cannot differ from
          // the single cells unnoticed. Two absent bars count as equal.
          if (MenuBarLabels(state) != bar) {
            std::ostringstream cell;
            cell << LoggingName(row.logging) << (row.linked ? " linked" : " unlinked") << " page " << row.page
                 << ": the bar's labels differ from the cells'";
            wrong.push_back(cell.str());
          }
        }
  std::string all;
  for (const std::string& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells differ:\n" << all;
}

TEST(MenuTable, PagesOutsideTheFourAndOtherKeysMeanNothing) {
  // Pages run from 0 to 3, so -1 and 4 are the nearest values outside. The link is set so that a
  // missing bar or action comes from the page and not from being unlinked.
  for (int page : {-1, 4, 7}) {
    MenuState state;
    state.linked = true;
    state.page = page;
    EXPECT_FALSE(MenuBarLabels(state)) << page;
    // Only the action is checked here; the labels are covered by the missing bar above.
    for (MenuKey key : kMenuKeys) EXPECT_EQ(MenuKeyCell(state, key).action, MenuAction::None) << page;
  }
  // Function keys by their second character; Shift, Ctrl and Alt variants
  // and the keys the menu does not use are no menu keys.
  EXPECT_EQ(MenuKeyOf(kKeyF1), MenuKey::F1);
  EXPECT_EQ(MenuKeyOf(kKeyF8), MenuKey::F8);
  EXPECT_EQ(MenuKeyOf(kKeyF12), MenuKey::F12);
  // The result must be empty, not merely some unused key, so a caller can tell that the keystroke
  // is not meant for the menu.
  for (int other : {-1, 0, 58, 67, 68, 84, 101, 111, 133, 135}) EXPECT_FALSE(MenuKeyOf(other)) << other;
}

}  // namespace
}  // namespace kx410
