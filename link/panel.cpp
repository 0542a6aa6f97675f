// The status gauges (weighting, battery, memory, serial number) and the
// panel of the eight statistical buffers, with the logging timer fetch the
// panel needs.

#include <cstdlib>

#include "common/calendar.h"
#include "common/numbers.h"
#include "link/link.h"
#include "platform/framebuffer.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/unwind.h"
#include "screen/prompter.h"
#include "screen/screen.h"

namespace kx410 {

namespace {

constexpr int kWarningHertz = 200;

// Text anchor of buffer cell k (1..8).
int CellRow(int k) { return 26 + 8 * ((k - 1) % 4); }
int CellColumn(int k) { return k <= 4 ? 2 : 42; }

}  // namespace

void Link::DrawStatusGauges() {
  Screen& s = screen_;
  Framebuffer& f = screen_.frame();

  runtime_.tick.Suspend();
  s.PrintAt(11, 48, std::string(1, status.frequencyWeighting), s.Colour(8));
  runtime_.ResumeTick();

  const int b = status.batteryPercent;
  if (b >= 0 && b <= 100) {
    f.FillBox(38, 150, 62, 50, s.Colour(5));
    f.FillBox(38, 150, 62, 125, s.Colour(2));
    f.Line(38, 150 - b, 62, 150 - b, s.Colour(1));
    f.Line(38, 149 - b, 62, 149 - b, 15);
    f.Line(38, 151 - b, 62, 151 - b, 15);
  }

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

  if (const auto h = MemoryGaugeHeight(status.memoryPointer, options.optExtendedMemory())) {
    f.FillBox(578, 150, 602, 50, s.Colour(5));
    f.FillBox(578, 150, 602, 150 - *h, s.Colour(2));
  }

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
    prompter_.WaitForKey({kKeyEsc}, false);
    CloseLoggerPort();
    throw ProgramEnd{0};
  }
  serial += SerialGroup(options.serialPart2) + SerialGroup(options.serialPart3);
  // Printed in whatever colour the text is in by now, as the title line is.
  s.PrintAt(2, 73, serial, f.TextColour());
  loggerSerial = FitText(serial, 8);
}

void Link::DrawBufferPanel() {
  if (linkState == 0) return;
  Screen& s = screen_;
  Framebuffer& f = screen_.frame();

  f.FillBox(0, 195, 639, 451, 0);
  for (int k = 1; k <= kBufferCount; ++k) {
    const int x = k <= 4 ? 0 : 320, y = 195 + 64 * ((k - 1) % 4);
    f.Box(x, y, x + 319, y + 64, s.Colour(0));
  }

  runtime_.tick.Suspend();
  for (int k = 1; k <= kBufferCount; ++k) {
    std::string label = "B";
    label += std::to_string(k);
    label += ':';
    s.PrintAt(CellRow(k), CellColumn(k), label, s.Colour(2));
  }

  const bool logging = status.loggingState == kLoggingStateLogging;
  const int n = logging ? status.currentBuffer : status.currentBuffer - 1;
  if (n <= kBufferCount) {
    // Both texts carry over to the next cell when a buffer holds a letter
    // or code they do not know.
    std::string weighting, stl;
    for (int k = 1; k <= n; ++k) {
      const BufferHeader& h = headers[k];
      const int row = CellRow(k), col = CellColumn(k);
      const int colour = logging && k == n ? s.Colour(9) : s.Colour(0);
      s.PrintAt(row, col + 4, h.bufferTitle.substr(0, 34), colour);
      s.PrintAt(row + 2, col,
                h.bufferStartTime + ", " + ShortDate(h.bufferStartDate) + " - " + h.bufferStopTime + ", " +
                    ShortDate(h.bufferStopDate),
                colour);
      if (k == status.currentBuffer) {
        ExchangeLoggingTimer(Transfer::Fetch);
        const std::string timer = TimerLineText(status.loggingTimerMode, loggingTimer, WeekdayNames());
        if (!timer.empty()) s.PrintAt(row + 1, col, timer, colour);
      }
      if (h.bufferWeighting == 'A') weighting = "A-Wtd";
      else if (h.bufferWeighting == 'C') weighting = "C-Wtd";
      if (h.bufferStlInterval == 0) stl = "    ";
      else if (h.bufferStlInterval >= 1 && h.bufferStlInterval <= 15)
        stl = "STL:" + NumberText(h.bufferStlInterval);
      s.PrintAt(row + 3, col, NumberDigits(h.bufferInterval) + " Min Stats " + weighting + " " + stl, colour);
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
    loggingTimer = DecodeLoggingTimer(ReadBytes(kLoggingTimerSize));
    return;
  }
  ShowMessage("", 0);
  ShowMessage("Setting up Programmable Timer", 2);
  SendCommand(LoggerCommand::WriteLoggingTimer);
  for (uint8_t b : EncodeTimerRecords(loggingTimer)) SendByte(b);
  ShowMessage("", 0);
}

}  // namespace kx410
