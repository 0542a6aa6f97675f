#pragma once
// The menu: what each function key shows and does on each page in each
// state of the logger and the link. One table answers both questions, so
// the bar cannot offer a key that does something else, and the dispatcher
// cannot run an action the bar does not account for. Pure: no screen, no
// port.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kx410 {

// Everything the function keys depend on.
struct MenuState {
  // The logger's logging state: standby (0), logging, or a value that is
  // neither and has no menu.
  enum class Logging { Standby, Logging, Other };
  Logging logging = Logging::Standby;
  bool linked = false;
  int page = 0;              // 0 main, 1 more, 2 tape, 3 service
  bool serviceCode = false;  // the operator's service code unlocks the service page
  int tapeAux = 0;           // the tape/auxiliary option byte: 0 none, 1, 2
  int analogStats = 0;       // the analog statistics option byte
};

// The keys the menu answers; every other key means nothing to it.
enum class MenuKey { F1, F2, F3, F4, F5, F6, F7, F8, F12 };
inline constexpr std::array<MenuKey, 9> kMenuKeys = {MenuKey::F1, MenuKey::F2, MenuKey::F3,
                                                     MenuKey::F4, MenuKey::F5, MenuKey::F6,
                                                     MenuKey::F7, MenuKey::F8, MenuKey::F12};
// The menu key of a function key's extended code, if it is one of them.
std::optional<MenuKey> MenuKeyOf(int extendedCode);

// What a key starts. Where an action is followed "in every case" by a
// redraw or the banner, the cells whose own step does not apply carry the
// redraw or the banner alone (RedrawMenuBar, Banner).
enum class MenuAction {
  None,
  // page changes, each drawn on the bar at once
  ShowMainPage,
  ShowMorePage,
  ShowTapePage,
  ShowServicePage,
  // main page
  ToggleLink,
  StartLogging,   // then the bar is drawn again
  StopLogging,    // then the bar is drawn again
  RedrawMenuBar,  // the Start/Stop key where neither applies
  DisplayRefresh,
  AnalogOutputs,
  PlotFile,
  ToggleWeighting,
  TapeTimerStatus,
  AuxTimerStatus,
  LoggingTimerStatusThenInitialise,
  Initialise,
  // more page; each of the last five ends with the banner
  SaveBuffer,
  ColourScheme,
  DataPath,
  ClearNewestBuffer,
  SetLoggerClock,
  CalibrateLogger,
  CommsSettings,
  LoggerSpeed,
  Banner,  // SysCal and Comms/Baud where their own step does not apply
  // tape page
  TapePowerOn,
  TapePowerOff,
  AuxPowerOn,
  AuxPowerOff,
  RecorderSetup,
  RecorderVariables,
  TapeGainOrSignal,
  // service page
  CalibrationOn,
  CalibrationOff,
  ArmDecay,
  TogglePeakHold,
  ManualStatistics,
};

struct MenuCell {
  // Six characters (one cell has five); nullptr where nothing is written:
  // F12, and every key of a state that has no bar.
  const char* label = nullptr;
  MenuAction action = MenuAction::None;
};

// The one table: the label and the action of `key` in `state`.
MenuCell MenuKeyCell(const MenuState& state, MenuKey key);

using MenuLabels = std::array<std::string, 8>;
// The eight labels of F1..F8; nullopt for a state that has no bar (nothing
// is drawn, the bar keeps what it showed).
std::optional<MenuLabels> MenuBarLabels(const MenuState& state);

}  // namespace kx410
