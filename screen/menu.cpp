#include "screen/menu.h"

#include "platform/keyboard.h"

namespace kx410 {

namespace {

constexpr const char* kBlank = "      ";

}  // namespace

std::optional<MenuKey> MenuKeyOf(int extendedCode) {
  switch (extendedCode) {
    case kKeyF1: return MenuKey::F1;
    case kKeyF2: return MenuKey::F2;
    case kKeyF3: return MenuKey::F3;
    case kKeyF4: return MenuKey::F4;
    case kKeyF5: return MenuKey::F5;
    case kKeyF6: return MenuKey::F6;
    case kKeyF7: return MenuKey::F7;
    case kKeyF8: return MenuKey::F8;
    case kKeyF12: return MenuKey::F12;
    default: return std::nullopt;
  }
}

MenuCell MenuKeyCell(const MenuState& m, MenuKey key) {
  using enum MenuAction;
  const bool linked = m.linked;
  const bool standby = m.logging == MenuState::Logging::Standby;
  const bool logging = m.logging == MenuState::Logging::Logging;
  const bool code = m.serviceCode;
  const bool tape = m.tapeAux != 0;
  // The bar has labels for the two operator pages in standby and while
  // logging, and for the tape and service pages only where they can be
  // entered: linked, in standby.
  const bool bar = (standby || logging) &&
                   (m.page == 0 || m.page == 1 || ((m.page == 2 || m.page == 3) && linked && standby));
  // A label where `shown`, blank otherwise.
  auto when = [](bool shown, const char* label) { return shown ? label : kBlank; };
  auto cell = [bar](const char* label, MenuAction action) { return MenuCell{bar ? label : nullptr, action}; };

  switch (m.page) {
    case 0:
      switch (key) {
        case MenuKey::F1: return cell(linked ? "UnLink" : "Link  ", ToggleLink);
        case MenuKey::F2:
          if (linked && standby) return cell("Start ", StartLogging);
          if (linked && logging) return cell("Stop  ", StopLogging);
          return cell(kBlank, RedrawMenuBar);
        case MenuKey::F3: return cell(when(linked, "Update"), DisplayRefresh);
        case MenuKey::F4:
          // The tape page needs the tape option; so, oddly, does the analog
          // display, although its label asks only for the analog option.
          if (linked && standby) return cell(when(tape, "Tape  "), tape ? ShowTapePage : None);
          if (linked)
            return cell(when(logging && m.analogStats == 1, " ASI  "),
                        tape && m.analogStats == 1 ? AnalogOutputs : None);
          return cell(kBlank, None);
        case MenuKey::F5:
          if (!linked) return cell(when(standby, "Plot  "), PlotFile);
          if (standby) return cell("F-Wt  ", ToggleWeighting);
          return cell(when(logging && tape, "TTimer"), logging && tape ? TapeTimerStatus : None);
        case MenuKey::F6:
          if (linked && standby) return cell(when(code, "Maint."), code ? ShowServicePage : None);
          return cell(when(linked && logging && tape, "ATimer"),
                      linked && logging && tape ? AuxTimerStatus : None);
        case MenuKey::F7:
          // The initialisation prompt comes in every state, even under a
          // blank label.
          if (linked && logging && tape) return cell("LTimer", LoggingTimerStatusThenInitialise);
          return cell(when(standby, "Reset "), Initialise);
        case MenuKey::F8: return cell("More..", ShowMorePage);
        case MenuKey::F12: return {};
      }
      break;
    case 1:
      switch (key) {
        // Unlinked in standby the first cell gets five blanks: the sixth
        // keeps what page 0 left there.
        case MenuKey::F1: return linked ? cell("Save  ", SaveBuffer) : cell(standby ? "     " : kBlank, None);
        case MenuKey::F2:
          return cell(when(linked && standby, "Clear "), linked && !logging ? ClearNewestBuffer : None);
        case MenuKey::F3: return cell("Colors", ColourScheme);
        case MenuKey::F4: return cell("Path  ", DataPath);
        case MenuKey::F5: return linked && standby ? cell("Time  ", SetLoggerClock) : cell(kBlank, None);
        case MenuKey::F6: return linked && standby ? cell("SysCal", CalibrateLogger) : cell(kBlank, Banner);
        case MenuKey::F7:
          if (!linked) return cell(when(standby, "Comms "), CommsSettings);
          if (standby) return cell("Baud  ", LoggerSpeed);
          return cell(kBlank, Banner);
        case MenuKey::F8: return cell("More..", ShowMainPage);
        case MenuKey::F12: return {nullptr, code && linked && standby ? ShowServicePage : None};
      }
      break;
    // Pages 2 and 3 are entered only linked and in standby, and their keys
    // trust that, apart from the few that ask again.
    case 2:
      switch (key) {
        case MenuKey::F1: return cell("T-On  ", TapePowerOn);
        case MenuKey::F2: return cell("T-Off ", TapePowerOff);
        case MenuKey::F3: return cell("A-On  ", AuxPowerOn);
        case MenuKey::F4: return cell("A-Off ", AuxPowerOff);
        case MenuKey::F5: return cell("Setup ", RecorderSetup);
        case MenuKey::F6: return cell(when(code, "T-Data"), code ? RecorderVariables : None);
        // Also under a blank label; on a recorder without a gain setting
        // the dialog asks for the tape signal instead.
        case MenuKey::F7: return cell(when(m.tapeAux == 2, "T-Gain"), TapeGainOrSignal);
        case MenuKey::F8: return cell("More..", ShowMainPage);
        case MenuKey::F12: return {};
      }
      break;
    case 3: {
      const bool ready = linked && standby && code;
      switch (key) {
        case MenuKey::F1: return cell("CalOn ", CalibrationOn);
        case MenuKey::F2: return cell("CalOff", CalibrationOff);
        case MenuKey::F3: return cell("Decay ", ready ? ArmDecay : None);
        case MenuKey::F4: return cell("Peak  ", ready ? TogglePeakHold : None);
        case MenuKey::F5: return cell("Manual", ManualStatistics);
        case MenuKey::F6:
        case MenuKey::F7: return cell(kBlank, None);
        case MenuKey::F8: return cell("More..", ShowMainPage);
        case MenuKey::F12: return {};
      }
      break;
    }
    default: break;
  }
  return {};
}

std::optional<MenuLabels> MenuBarLabels(const MenuState& state) {
  MenuLabels labels;
  for (size_t k = 0; k < labels.size(); ++k) {
    const char* label = MenuKeyCell(state, kMenuKeys[k]).label;
    if (!label) return std::nullopt;
    labels[k] = label;
  }
  return labels;
}

}  // namespace kx410
