// Linking and unlinking, directly or through a pair of Hayes modems.

#include <array>

#include "common/numbers.h"
#include "link/link.h"
#include "shell/console.h"

namespace kx410 {

namespace {

constexpr size_t kModemLineLength = 64;
constexpr int kDialAttempts = 1000;
constexpr int kModemConnected = 1;
constexpr int kModemNoCarrier = 3;

}  // namespace

void Link::ToggleLink() {
  Console& c = console_;
  Screen& s = c.screen;
  if (c.shell.linkState != 0) {
    Unlink();
    return;
  }
  OpenLoggerPort();
  if (UpperCase(c.settings.commPath) == "MODEM" && !DialRemoteLogger()) return;
  s.ShowMessage("", 0);
  s.ShowMessage("Linking to Logger", 2);
  SendWakeUp();
  c.shell.linkState = 1;
  ReadLoggerStatus();
  if (c.shell.linkState == 1) {
    AnnounceOptions();
    for (int k = 1; k <= status.currentBuffer && k <= kBufferCount; ++k) ReadBufferHeader(k);
    DrawBufferPanel();
    if (status.loggingState == kLoggingStateLogging) ShowEnduranceEstimate();
    else s.ShowBanner();
  }
  s.DrawMenuBar();
}

void Link::AnnounceOptions() {
  static constexpr std::array<const char*, 6> kNames = {
      "Tape/Auxiliary Option Installed",    "Short Leq History Option Installed",
      "Analog Statistics Option Installed", "B&K 2155 Logging Option Installed",
      "Extended Memory MX Option Installed", "Barometric Pressure Option Installed"};
  for (size_t i = 0; i < kNames.size(); ++i) {
    if (options.optionByte[i] == 0) continue;
    console_.screen.ShowMessage("", 0);
    console_.screen.ShowMessage(kNames[i], 2);
    console_.Delay(500, false);
  }
}

bool Link::DialRemoteLogger() {
  Console& c = console_;
  Screen& s = c.screen;
  DrainInput();  // the modem's answer to the set-up string
  s.ShowMessage("", 0);
  s.ShowMessage("Enter the Remote Telephone Number", 1);
  std::string number;
  s.EditField(number, 25);
  if (c.shell.cancelFlag == 1) {
    CloseLoggerPort();
    return false;
  }
  number = Trim(number);
  const std::string protocol = UpperCase(c.settings.dialProtocol.substr(0, 4));
  if (protocol == "PULS") SendText("ATDP" + number + "\r");
  else if (protocol == "TONE") SendCharacters("ATDT" + number + "\r");
  s.ShowMessage("  Dialling Remote Logger  ", 1);

  int attempts = kDialAttempts;
  int key = 0;
  modemResult = 0;
  do {
    const std::string line = ReadModemLine();
    c.Delay(100, false);
    modemResult = static_cast<int16_t>(ClassifyModemLine(line, modemResult));
    if (line.empty()) {
      s.ShowMessage("", 0);
      s.ShowMessage("Waiting for Modems ... " + line, 2);
    }
    --attempts;
    key = Screen::KeyCode(c.ReadKey());
  } while (modemResult != kModemConnected && modemResult != kModemNoCarrier && attempts != 0 &&
           key != 27);

  if (modemResult != kModemConnected || attempts == 0) {
    s.ShowMessage("", 0);
    s.ShowMessage("Remote Link Failed", 1);
    s.ShowMessage("Check Modem(s) and Connections", 2);
    Unlink();
    return false;
  }
  // Give the modems time to settle the connection before the logger is woken.
  c.Delay(3000, false);
  s.ShowMessage("", 0);
  return true;
}

std::string Link::ReadModemLine() {
  // The modem sends about one character per clock step here; a line that
  // never ends ends at the buffer's 64 characters.
  std::string line;
  while (PendingCount() > 0 && (line.empty() || line.back() != '\n') &&
         line.size() < kModemLineLength) {
    const std::vector<uint8_t> b = ReadBytes(1);
    if (b.empty()) break;
    line += static_cast<char>(b[0]);
    console_.Delay(25, false);
  }
  return line.size() >= 3 ? line.substr(0, line.size() - 2) : std::string();
}

void Link::Unlink() {
  Console& c = console_;
  Screen& s = c.screen;
  if (UpperCase(c.settings.commPath) == "MODEM") {
    s.ShowMessage("", 0);
    s.ShowMessage("Disconnecting Telephone Line ..", 2);
    // "+++" with a guard time of silence on both sides brings the modem back
    // to command mode; "ath" then hangs up.
    c.Delay(3000, false);
    SendText("+");
    c.Delay(500, false);
    SendText("+");
    c.Delay(500, false);
    SendText("+");
    c.Delay(2000, false);
    SendCharacters("ath\r");
    c.Delay(1000, false);
  }
  c.shell.linkState = 0;
  c.shell.menuPage = 0;
  status.loggingState = 0;
  s.DrawScreenFrame();
  s.ShowBanner();
  s.DrawMenuBar();
  CloseLoggerPort();
}

}  // namespace kx410
