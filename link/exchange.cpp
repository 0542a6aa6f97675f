// The serial channel and the primitives every exchange is built from.

#include <algorithm>

#include "common/numbers.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "platform/serial_peer.h"
#include "runtime/runtime.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

// Using the channel while nothing is open: the name or the rate of the
// definitions file matched no device, so the first exchange fails here.
constexpr int kBadChannel = 52;

bool IsLoggerRate(int baud) {
  return baud == 1200 || baud == 2400 || baud == 4800 || baud == 9600 || baud == 19200;
}

// A download record on the line: its lead byte and 19 bytes. A streaming
// logger sends them back to back, so a line that has been quiet for longer
// than one of them is not streaming.
constexpr Micros kRecordBytes = 20;
// The longest a download is waited out when it ends early: as long as a
// status request waits at one rate (120 polls of a clock step, ~6.6 s).
constexpr ClockSteps kStopLimitSteps = 120;

}  // namespace

SerialPort& Link::Port() {
  if (!port_) throw PlatformError(kBadChannel, "serial channel not open");
  return *port_;
}

int Link::OpenLoggerPort() {
  ShowMessage("", 0);
  // Re-opening at another rate never trips over the port still being open.
  port_.reset();
  lastReceived_.clear();
  carrierUp_ = carrierDropped_ = false;
  int failure = 0;
  const std::string name = UpperCase(settings_.comPortName);
  if (name == "COM1" || name == "COM2") {
    ShowMessage(name == "COM1" ? "Initialising Com1:" : "Initialising Com2:", 2);
    const int baud = settings_.pcBaudRate;
    if (IsLoggerRate(baud)) {
      Attempted<std::unique_ptr<SerialPort>> opened = runtime_.Attempt(
          [&] { return runtime_.platform().serial().Open(name, LoggerLineSettings(baud)); });
      if (opened.value) port_ = std::move(*opened.value);
      failure = opened.failure;
    }
  }
  if (UpperCase(settings_.commPath) == "MODEM") {
    ShowMessage("Initialising Modem", 2);
    // The modem needs its time after the port comes up and after the
    // command; its answer stays in the buffer until the next drain.
    runtime_.Delay(2000, false);
    SendCharacters("ATE1Q0Y0X4V1&D0%C0%E0\r");
    runtime_.Delay(2000, false);
  }
  return failure;
}

void Link::CloseLoggerPort() {
  // The port goes whatever happens while a download is stopped.
  struct Closer {
    std::unique_ptr<SerialPort>& port;
    ~Closer() { port.reset(); }
  } closer{port_};
  StopDownload();
}

void Link::StopDownload() {
  if (!downloading_) return;
  downloading_ = false;
  try {
    TakeUntilQuiet(kStopLimitSteps, false);
  } catch (const PlatformError&) {
    // The port has failed (gone, or its buffer overflowed): nothing more can
    // be taken from it, and it is about to be closed.
  }
}

bool Link::AwaitQuietLine(ClockSteps limitSteps) { return TakeUntilQuiet(limitSteps, true); }

bool Link::TakeUntilQuiet(ClockSteps limitSteps, bool guarded) {
  if (!guarded && !port_) return true;
  const auto pending = [&]() -> size_t { return guarded ? PendingCount() : port_->Pending(); };
  const auto take = [&](size_t n) {
    if (guarded) Receive(n);
    else port_->Read(n);
  };
  const kx410::Clock& clock = runtime_.platform().clock();
  const int baud = settings_.pcBaudRate;
  const Micros record = IsLoggerRate(baud) ? kRecordBytes * ByteTime(LoggerLineSettings(baud)) : 0;
  // The whole steps that cover a record's time (at least one), and one
  // more: the first step of a wait is cut short by where it starts.
  const ClockSteps quietSteps = std::max<ClockSteps>(1, (record * 182 + 9999999) / 10000000) + 1;
  const ClockSteps giveUpAt = clock.Steps() + limitSteps;
  ClockSteps quietUntil = clock.Steps() + quietSteps;
  for (;;) {
    const ClockSteps now = clock.Steps();
    if (const size_t n = pending(); n > 0) {
      take(n);
      if (now >= giveUpAt) return false;
      quietUntil = now + quietSteps;
    } else if (now >= quietUntil) {
      return true;
    }
    runtime_.Idle(quietUntil);
  }
}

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

Link::Waiting Link::WaitingBytes() {
  const Attempted<size_t> counted = runtime_.Attempt([&] { return Port().Pending(); });
  if (port_) {
    if (const auto carrier = port_->CarrierDetect()) {
      if (*carrier) carrierUp_ = true;
      else if (carrierUp_) carrierDropped_ = true;
    }
  }
  return {counted.value, counted.failure};
}

Link::Received Link::Receive(size_t count) {
  Attempted<std::vector<uint8_t>> read = runtime_.Attempt([&] { return Port().Read(count); });
  Received received{read.value ? std::move(*read.value) : std::vector<uint8_t>{}, read.failure};
  // Enough for a modem's result line, whatever came before it.
  constexpr size_t kKept = 64;
  lastReceived_.append(received.bytes.begin(), received.bytes.end());
  if (lastReceived_.size() > kKept) lastReceived_.erase(0, lastReceived_.size() - kKept);
  return received;
}

bool Link::ModemSaidNoCarrier() const {
  return carrierDropped_ || lastReceived_.find("NO CARRIER") != std::string::npos;
}

void Link::DrainInput() {
  for (size_t n = PendingCount(); n != 0; n = PendingCount()) {
    const Received got = Receive(n);
    if (got.failure != 0 || got.bytes.empty()) return;  // a failed read was passed over, or none came
  }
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
    const Received got = Receive(std::min(count - out.size(), PendingCount()));
    if (got.failure != 0 || got.bytes.empty()) return std::nullopt;
    out.insert(out.end(), got.bytes.begin(), got.bytes.end());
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
