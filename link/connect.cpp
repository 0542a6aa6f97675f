// Linking and unlinking, directly or through a pair of Hayes modems.

#include <array>

#include "common/numbers.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

constexpr size_t kModemLineLength = 64;
constexpr int kDialAttempts = 1000;

}  // namespace

void Link::ToggleLink(const std::string& number) {
  ToggleLink([&]() -> std::optional<std::string> { return number; });
}

void Link::ToggleLink(const NumberPrompt& askNumber) {
  if (linkState != 0) {
    Unlink();
    return;
  }
  OpenLoggerPort();
  if (UpperCase(settings_.commPath) == "MODEM" && !DialRemoteLogger(askNumber)) return;
  // A port offered over plain TCP runs at the rate its server was set up
  // with, whatever the definitions file asks for: said once, here, and
  // left standing a moment as the options' announcements are.
  serverOwnRate_ = port_ && !port_->SetsLine();
  if (serverOwnRate_) {
    ShowMessage("", 0);
    ShowMessage(kServerOwnRateNote, 2);
    runtime_.Delay(1000, false);
  }
  ShowMessage("", 0);
  ShowMessage("Linking to Logger", 2);
  SendWakeUp();
  linkState = 1;
  ReadLoggerStatus(true);
  if (linkState == 1) {
    AnnounceOptions();  // between the status, which tells the options, and the headers
    RefreshBuffers();
    if (status.loggingState == kLoggingStateLogging) ShowEnduranceEstimate();
    else events_.Banner();
  }
  events_.MenuChanged();
}

void Link::AnnounceOptions() {
  const auto& names = OptionNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (options.optionByte[i] == 0) continue;
    ShowMessage("", 0);
    ShowMessage(std::string(names[i]) + " Option Installed", 2);
    runtime_.Delay(500, false);
  }
}

bool Link::DialRemoteLogger(const NumberPrompt& askNumber) {
  DrainInput();  // the modem's answer to the set-up string
  const std::optional<std::string> given = askNumber ? askNumber() : std::nullopt;
  if (!given) {
    CloseLoggerPort();
    return false;
  }
  const std::string number = Trim(*given);
  const std::string protocol = UpperCase(settings_.dialProtocol.substr(0, 4));
  if (protocol == "PULS") SendText("ATDP" + number + "\r");
  else if (protocol == "TONE") SendCharacters("ATDT" + number + "\r");
  ShowMessage("  Dialling Remote Logger  ", 1);

  int attempts = kDialAttempts;
  int key = 0;
  modemResult = ModemResult::Ok;
  do {
    const std::string line = ReadModemLine();
    runtime_.Delay(100, false);
    modemResult = ClassifyModemLine(line, modemResult);
    if (carrierDropped_) modemResult = ModemResult::NoCarrier;
    if (line.empty()) {
      ShowMessage("", 0);
      ShowMessage("Waiting for Modems ... " + line, 2);
    }
    --attempts;
    key = KeyCode(runtime_.ReadKey());
  } while (modemResult != ModemResult::Connect && modemResult != ModemResult::NoCarrier && attempts != 0 &&
           key != kKeyEsc);

  if (modemResult != ModemResult::Connect || attempts == 0) {
    ShowMessage("", 0);
    ShowMessage("Remote Link Failed", 1);
    ShowMessage("Check Modem(s) and Connections", 2);
    Unlink();
    return false;
  }
  // Give the modems time to settle the connection before the logger is woken.
  runtime_.Delay(3000, false);
  ShowMessage("", 0);
  return true;
}

std::string Link::ReadModemLine() {
  // The modem sends about one character per clock step here; a line that
  // never ends ends at the buffer's 64 characters.
  std::string line;
  while (PendingCount() > 0 && (line.empty() || line.back() != '\n') && line.size() < kModemLineLength) {
    const Received got = Receive(1);
    if (!got.Whole(1)) break;  // a failed read ends the line as a missing character does
    line += static_cast<char>(got.bytes[0]);
    runtime_.Delay(25, false);
  }
  return line.size() >= 3 ? line.substr(0, line.size() - 2) : std::string();
}

void Link::Unlink() {
  // Before a modem line goes: a download must end while the logger can
  // still be heard.
  StopDownload();
  if (UpperCase(settings_.commPath) == "MODEM") {
    ShowMessage("", 0);
    ShowMessage("Disconnecting Telephone Line ..", 2);
    // "+++" with a guard time of silence on both sides brings the modem back
    // to command mode; "ath" then hangs up.
    runtime_.Delay(3000, false);
    SendText("+");
    runtime_.Delay(500, false);
    SendText("+");
    runtime_.Delay(500, false);
    SendText("+");
    runtime_.Delay(2000, false);
    SendCharacters("ath\r");
    runtime_.Delay(1000, false);
  }
  linkState = 0;
  status.loggingState = 0;
  events_.ScreenCleared();
  events_.Banner();
  events_.MenuChanged();
  CloseLoggerPort();
}

}  // namespace kx410
