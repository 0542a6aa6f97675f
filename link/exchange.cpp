// The serial channel and the primitives every exchange is built from.

#include <algorithm>

#include "common/numbers.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/screen.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

// Using the channel while nothing is open: the name or the rate of the
// definitions file matched no device, so the first exchange fails here.
constexpr int kBadChannel = 52;

bool IsLoggerRate(int baud) {
  return baud == 1200 || baud == 2400 || baud == 4800 || baud == 9600 || baud == 19200;
}

}  // namespace

SerialPort& Link::Port() {
  if (!port_) throw PlatformError(kBadChannel, "serial channel not open");
  return *port_;
}

void Link::OpenLoggerPort() {
  Screen& s = screen_;
  s.ShowMessage("", 0);
  // Re-opening at another rate never trips over the port still being open.
  port_.reset();
  const std::string name = UpperCase(settings_.comPortName);
  if (name == "COM1" || name == "COM2") {
    s.ShowMessage(name == "COM1" ? "Initialising Com1:" : "Initialising Com2:", 2);
    const int baud = settings_.pcBaudRate;
    if (IsLoggerRate(baud))
      port_ = runtime_.Guarded([&] { return runtime_.platform().serial().Open(name, LoggerLineSettings(baud)); });
  }
  if (UpperCase(settings_.commPath) == "MODEM") {
    s.ShowMessage("Initialising Modem", 2);
    // The modem needs its time after the port comes up and after the
    // command; its answer stays in the buffer until the next drain.
    runtime_.Delay(2000, false);
    SendCharacters("ATE1Q0Y0X4V1&D0%C0%E0\r");
    runtime_.Delay(2000, false);
  }
}

void Link::CloseLoggerPort() { port_.reset(); }

void Link::OpenAsLinked() {
  OpenLoggerPort();
  linkState = 1;
}

void Link::CloseIfStillLinked() {
  if (linkState != 1) return;
  CloseLoggerPort();
  linkState = 0;
}

void Link::SendByte(int value) {
  const uint8_t b = static_cast<uint8_t>(value);
  runtime_.Guarded([&] { Port().Write(std::span<const uint8_t>(&b, 1)); });
}

void Link::SendText(const std::string& text) {
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  runtime_.Guarded([&] { Port().Write(bytes); });
}

void Link::SendCharacters(const std::string& text) {
  for (char ch : text) SendByte(static_cast<uint8_t>(ch));
}

size_t Link::PendingCount() {
  return runtime_.Guarded([&] { return Port().Pending(); });
}

std::vector<uint8_t> Link::ReadBytes(size_t count) {
  return runtime_.Guarded([&] { return Port().Read(count); });
}

void Link::DrainInput() {
  for (size_t n = PendingCount(); n != 0; n = PendingCount())
    if (ReadBytes(n).empty()) return;  // a failed read was passed over
}

void Link::SendWakeUp() {
  SendCommand(LoggerCommand::WakeUp);
  SendCommand(LoggerCommand::WakeUpSecond);
}

int Link::PollForReply(size_t expected, int budget, int pauseMs, PollOrder order, bool escAborts) {
  if (port_) port_->Awaiting(expected);
  const std::function<bool()> ready = [&] { return PendingCount() >= expected; };
  if (order == PollOrder::TestFirst) {
    while (!ready() && budget > 0) {
      --budget;
      runtime_.Delay(pauseMs, false, ready);
    }
    return budget;
  }
  do {
    if (escAborts && KeyCode(runtime_.ReadKey()) == kKeyEsc) runtime_.Raise(kLoggerNoAnswer);
    --budget;
    runtime_.Delay(pauseMs, false, ready);
  } while (!ready() && budget > 0);
  return budget;
}

std::optional<std::vector<uint8_t>> Link::ReadArriving(size_t count, int& budget, int pauseMs) {
  std::vector<uint8_t> out;
  while (out.size() < count) {
    if (PendingCount() == 0) {
      budget = PollForReply(1, budget, pauseMs, PollOrder::TestFirst);
      if (PendingCount() == 0) return std::nullopt;
    }
    const std::vector<uint8_t> got = ReadBytes(std::min(count - out.size(), PendingCount()));
    if (got.empty()) return std::nullopt;
    out.insert(out.end(), got.begin(), got.end());
  }
  return out;
}

SettingsBlock Link::ReadSettingsBlock(const SettingsPacing& pacing) {
  if (pacing.drainFirst) DrainInput();
  SendCommand(LoggerCommand::ReadSettingsBlock);
  if (pacing.pauseAfterCommandMs > 0) runtime_.Delay(pacing.pauseAfterCommandMs, false);
  int budget = 100;
  std::vector<uint8_t> block;
  if (pacing.pauseAfterByteMs == 0) {
    const auto got = ReadArriving(kSettingsBlockSize, budget, 100);
    if (!got) runtime_.Raise(kLoggerNoAnswer);
    block = *got;
  } else {
    while (block.size() < kSettingsBlockSize) {
      const auto got = ReadArriving(1, budget, 100);
      if (!got) runtime_.Raise(kLoggerNoAnswer);
      block.push_back((*got)[0]);
      runtime_.Delay(pacing.pauseAfterByteMs, false);
    }
  }
  // Both reads end with all sixteen bytes or raise: the block is whole.
  return *DecodeSettingsBlock(block);
}

void Link::WriteSettingsBlock(const SettingsBlock& block, int pauseAfterCommandMs, int pauseAfterByteMs) {
  SendCommand(LoggerCommand::WriteSettingsBlock);
  if (pauseAfterCommandMs > 0) runtime_.Delay(pauseAfterCommandMs, false);
  for (uint8_t b : EncodeSettingsBlock(block)) {
    SendByte(b);
    if (pauseAfterByteMs > 0) runtime_.Delay(pauseAfterByteMs, false);
  }
}

void Link::SendItems(const WireItems& items, int pauseMs, bool pauseAfterLast) {
  for (size_t i = 0; i < items.size(); ++i) {
    runtime_.Guarded([&] { Port().Write(items[i]); });
    if (i + 1 < items.size() || pauseAfterLast) runtime_.Delay(pauseMs, false);
  }
}

void Link::HangUpModem() {
  // The modem takes "+++" as an escape only with a guard time of silence
  // before and after it.
  runtime_.Delay(1100, false);
  for (int i = 0; i < 3; ++i) SendByte('+');
  runtime_.Delay(1100, false);
  SendText("ATH");
  SendByte(13);
}

}  // namespace kx410
