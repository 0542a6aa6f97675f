// The status gauges (weighting, battery, memory, serial number) with the
// battery warnings and the refusal of an older model, and the panel of the
// eight statistical buffers with the logging timer fetch the panel needs:
// what they show goes to the events.

#include <cstdlib>

#include "common/calendar.h"
#include "common/numbers.h"
#include "link/link.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/unwind.h"

namespace kx410 {

namespace {

constexpr int kWarningHertz = 200;

}  // namespace

void Link::ShowStatusGauges() {
  runtime_.tick.Suspend();
  events_.Weighting(status.frequencyWeighting);
  runtime_.ResumeTick();

  const int b = status.batteryPercent;
  if (b >= 0 && b <= 100) events_.BatteryGauge(b);

  Speaker& speaker = runtime_.platform().speaker();
  if (b > 9 && b < 25) {
    ShowMessage("", 0);
    ShowMessage("Low Battery Warning", 2);
    speaker.Tone(kWarningHertz, 50);
    runtime_.Delay(2000, false);
  }
  if (b < 10) {
    ShowMessage("", 0);
    ShowMessage("Low Battery Warning", 1);
    ShowMessage("The Battery is CRITICALLY LOW !!", 3);
    for (int i = 0; i < 6; ++i) {
      speaker.Tone(kWarningHertz, 4);
      runtime_.Delay(500, false);
    }
    speaker.Tone(kWarningHertz, 6);
  }

  if (const auto h = MemoryGaugeHeight(status.memoryPointer, options.optExtendedMemory())) events_.MemoryGauge(*h);

  std::string serial = SerialGroup(options.serialPart1);
  if (options.serialPart2 < 30) {
    // An older model speaks another protocol; this console must not drive
    // it. Nothing more goes to the logger or the modem.
    const std::vector<std::string> refusal = {
        "You Are Attempting to Link to an KX-010",  // as the instrument shows it
        "Using the Incorrect Host Program"};
    ShowMessage("", 0);
    ShowMessage(refusal[0], 1);
    ShowMessage(refusal[1], 2);
    ShowMessage("Press Escape to Quit", 4);
    if (!attended) {
      CloseLoggerPort();
      throw OlderModelRefused{refusal};
    }
    // The operator's ESC; other keys are dropped, and the live level stands.
    for (;;) {
      const int code = KeyCode(runtime_.ReadKey());
      if (code == kKeyEsc) break;
      if (code == 0) runtime_.Idle();
    }
    CloseLoggerPort();
    throw ProgramEnd{0};
  }
  serial += SerialGroup(options.serialPart2) + SerialGroup(options.serialPart3);
  events_.SerialNumber(serial);
  loggerSerial = FitText(serial, 8);
}

void Link::ShowBufferPanel() {
  if (linkState == 0) return;
  // The clock tick waits until the whole panel stands, the logging timer's
  // fetch included.
  runtime_.tick.Suspend();
  events_.PanelCleared();
  const bool logging = status.loggingState == kLoggingStateLogging;
  const int n = logging ? status.currentBuffer : status.currentBuffer - 1;
  if (n <= kBufferCount) {
    for (int k = 1; k <= n; ++k) {
      const BufferHeader& h = headers[k];
      const bool running = logging && k == n;
      events_.BufferHeading(k, h, running);
      if (k == status.currentBuffer) {
        ExchangeLoggingTimer(Transfer::Fetch);
        const std::string timer = TimerLineText(status.loggingTimerMode, loggingTimer, WeekdayNames());
        if (!timer.empty()) events_.BufferTimerLine(k, timer, running);
      }
      events_.BufferStatistics(k, h, running);
    }
  }
  runtime_.ResumeTick();
}

void Link::ExchangeLoggingTimer(Transfer transfer) {
  DrainInput();
  if (transfer != Transfer::Send) {
    SendCommand(LoggerCommand::ReadLoggingTimer);
    // The time-out wins even when the last byte came in the last poll.
    if (PollForReply(kLoggingTimerSize, 1000, 10, PollOrder::PauseFirst) == 0) runtime_.Raise(kLoggerNoAnswer);
    const Outcome<LoggingTimer> read = ReceiveRecord(kLoggingTimerSize, DecodeLoggingTimer);
    if (!read) runtime_.Raise(kLoggerNoAnswer, read.Shortfall("logging timer", kLoggingTimerSize));
    loggingTimer = *read.record;
    return;
  }
  ShowMessage("", 0);
  ShowMessage("Setting up Programmable Timer", 2);
  SendCommand(LoggerCommand::WriteLoggingTimer);
  for (uint8_t b : EncodeTimerRecords(loggingTimer)) SendByte(b);
  ShowMessage("", 0);
}

}  // namespace kx410
