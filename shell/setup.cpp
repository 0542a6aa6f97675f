/*
 * Asks the operator for the data path, serial settings, colours or logger speed and puts the
 * answers into the console's shared settings. SetupDialog picks a dialog by number; most questions
 * go through Ask, which tells a cancelled prompt from an empty answer. In general an empty answer
 * keeps the present value and an unknown one repeats the question. Save is the single place where
 * the definitions file is written, and the dialogs call it themselves once their answers are
 * accepted.
 */
#include "shell/setup.h"

#include "common/numbers.h"
#include "shell/console.h"

namespace kx410 {

void Setup::SetupDialog(int mode) {
  switch (mode) {
    case 1: DataPath(); break;
    case 2: Communications(); break;
    case 3: ColourScheme(); break;
    case 4: LoggerSpeed(); break;
    default: Save(); break;
  }
  console_.screen.ShowMessage("", 0);
}

void Setup::Save() {
  console_.runtime.Guarded([&] { WriteDefinitionsFile(console_.platform.files(), console_.settings); });
}

// The answer is filled in even when the prompt was cancelled, so callers must test the result
// before using it. A null line3 leaves out the second line, and slot3 is then ignored.
bool Setup::Ask(const char* line1, int slot1, const char* line3, int slot3, std::string& answer, int maxLength) {
  Screen& s = console_.screen;
  s.ShowMessage("", 0);
  s.ShowMessage(line1, slot1);
  if (line3) s.ShowMessage(line3, slot3);
  const FieldEntry entry = console_.prompter.EditField(maxLength);
  answer = entry.text;
  return !entry.cancelled;
}

void Setup::DataPath() {
  Screen& s = console_.screen;
  Settings& settings = console_.settings;
  const std::string current = TrimRight(settings.dataPath);
  std::string path;
  // refused is false on the first pass and true on later ones, so the warning appears only after a
  // path was turned down.
  for (bool refused = false;; refused = true) {
    s.ShowMessage("", 0);
    s.ShowMessage("Edit the Current Default Data Path", 0);
    s.ShowMessage(current, 3);
    s.ShowMessage("Use <BackSpace>  then type a New Path", 1);
    // The definitions file keeps its texts between double quotes; one inside
    // the path would end it there when the file is read back.
    if (refused) s.ShowMessage("A path cannot hold a double quote (\"); type it again", 4);
    const FieldEntry entry = console_.prompter.EditField(64, current);
    if (entry.cancelled) return;
    path = entry.text;
    if (path.find('"') == std::string::npos) break;
  }
  settings.dataPath = FitText(path, 32);
  Save();
}

// The questions run in a fixed order: port, baud rate, path and, for a modem, dialling protocol.
// Enter keeps the value shown in brackets, and Esc returns without a save.
void Setup::Communications() {
  Settings& settings = console_.settings;
  std::string answer;
  for (;;) {
    const std::string prompt = "Select the Serial Port (" + settings.comPortName + ")";
    if (!Ask(prompt.c_str(), 1, "COM(1) or COM(2)", 3, answer, 1)) return;
    if (answer.empty()) break;
    if (answer == "1" || answer == "2") {
      settings.comPortName = answer == "1" ? "COM1" : "COM2";
      break;
    }
  }
  for (;;) {
    const std::string prompt = "Select the PC Baud Rate (" + NumberText(settings.pcBaudRate) + ")";
    if (!Ask(prompt.c_str(), 1, nullptr, 0, answer, 5)) return;
    if (answer.empty()) break;
    if (answer == "1200" || answer == "2400" || answer == "4800" || answer == "9600" || answer == "19200") {
      // Only the five listed rates get here, so stoi cannot fail, and the largest, 19200, still
      // fits a signed 16-bit field.
      settings.pcBaudRate = static_cast<int16_t>(std::stoi(answer));
      break;
    }
  }
  for (;;) {
    const std::string prompt = "Set Communication Path (" + settings.commPath + ")";
    if (!Ask(prompt.c_str(), 1, nullptr, 0, answer, 3)) return;
    const std::string a = UpperCase(answer);
    // Enter ends the dialog here with a save, so the dialling question follows only when MOD is
    // typed.
    if (a.empty()) return Save();
    if (a == "DIR") {
      settings.commPath = "DIREC";
      return Save();
    }
    if (a == "MOD") {
      settings.commPath = "MODEM";
      break;
    }
  }
  for (;;) {
    const std::string prompt = "Set Dialling Protocol (" + settings.dialProtocol + ")";
    if (!Ask(prompt.c_str(), 1, nullptr, 0, answer, 3)) return;
    const std::string a = UpperCase(answer);
    if (a.empty()) break;
    if (a == "PUL" || a == "TON") {
      // The trailing blank makes "TONE " as long as "PULSE", five characters.
      settings.dialProtocol = a == "PUL" ? "PULSE" : "TONE ";
      break;
    }
  }
  Save();
}

void Setup::ColourScheme() {
  Console& c = console_;
  std::string answer;
  // Esc keeps the present colours but still saves.
  if (!Ask("Color or Monochrome Display (C/M) ?", 2, nullptr, 0, answer, 1)) return Save();
  // Any answer except M, in either case, selects the colour scheme, and so does a bare Enter.
  c.settings.colourTable = UpperCase(answer) == "M" ? kMonochromeScheme : kColourScheme;
  // The frame, the logger's data and the menu bar are all drawn again, since changing the table
  // does not recolour what is already on screen.
  c.screen.DrawScreenFrame();
  c.link.Refresh();
  if (c.link.Linked()) c.link.ShowEnduranceEstimate();
  c.screen.DrawMenuBar();
  Save();
}

void Setup::LoggerSpeed() {
  Console& c = console_;
  struct Speed {
    const char* answer;
    int code;
  };
  // The logger is sent the code, not the rate: "9600" goes out as 8.
  static constexpr Speed kSpeeds[] = {{"1200", 5}, {"2400", 6}, {"4800", 7}, {"9600", 8}, {"19200", 9}};
  std::string answer;
  const Speed* chosen = nullptr;
  while (!chosen) {
    const std::string prompt = "Set a Baud Rate for the Logger (" + NumberText(c.settings.pcBaudRate) + ")";
    if (!Ask(prompt.c_str(), 1, nullptr, 0, answer, 5)) return;
    // Enter saves the settings and leaves the logger's speed alone; Esc leaves without saving.
    if (answer.empty()) return Save();
    for (const Speed& s : kSpeeds)
      if (answer == s.answer) chosen = &s;
  }
  c.link.SendCommand(LoggerCommand::SetSpeed);
  c.runtime.Delay(200, false);
  // Only the logger is told the new rate; pcBaudRate stays as it was, hence the message below
  // asking for a comms reset.
  c.link.SendByte(chosen->code);
  c.screen.ShowMessage("Logger Speed Changed to " + answer + " Baud", 1);
  c.screen.ShowMessage("Reset Comms and Re-Link at New Speed", 3);
  // Holds the two messages on screen before the asleep condition is raised.
  c.runtime.Delay(2000, false);
  // The logger now listens at its new rate only; it sleeps until woken.
  c.runtime.Raise(kLoggerAsleep);
}

}  // namespace kx410
