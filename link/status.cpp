// The logger status ("A" with the baud search, "B"), clock ("T") and
// options ("D") exchanges and the status line of row 24.

#include "common/numbers.h"
#include "link/link.h"
#include "runtime/runtime.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

// The baud search tries these after the configured rate, fastest first;
// indexed by the search stage 5..1.
constexpr int16_t kSearchRates[] = {0, 1200, 2400, 4800, 9600, 19200};
// How long a busy line is waited on before the status is asked for when
// linking: as long as a status request waits at one rate (120 polls of a
// clock step, about 6.6 s).
constexpr ClockSteps kQuietLineLimitSteps = 120;

}  // namespace

void Link::ReadLoggerStatus(bool linking) {
  if (linkState == 0) return;
  ShowMessage("", 0);
  ShowMessage("Reading Logger Status", 1);
  ShowMessage("Please Wait ..", 3);
  DrainInput();

  // Compared as written, not upper-cased.
  const bool modem = settings_.commPath == "MODEM";
  int stage = 6;
  do {
    SendWakeUp();
    if (modem) {
      // Over a telephone line the wake-up takes its time; what the modems
      // send meanwhile is thrown away.
      runtime_.Delay(2000, false);
      DrainInput();
      runtime_.Delay(2000, false);
    }
    const std::string text = "Reading Logger Status @" + NumberText(settings_.pcBaudRate) + " Baud";
    const auto showText = [&] {
      ShowMessage("", 0);
      ShowMessage(text, 1);
      ShowMessage("Please Wait ..", 3);
    };
    if (linking && stage == 6) {
      // A logger still streaming a download (a run killed in the middle of
      // one could not stop it) hears nothing until its end marker, and its
      // records would be read as the status. Linked already, a failure here
      // unlinks (and hangs a modem up) as a status that never came does.
      showText();
      if (!AwaitQuietLine(kQuietLineLimitSteps))
        runtime_.Raise(kLoggerNoAnswer, "the logger keeps sending without being asked (a download under way?)");
    }
    SendCommand(LoggerCommand::Status);
    if (modem) runtime_.Delay(3000, false);
    showText();
    const int budget = PollForReply(kStatusBlockSize, 120, 50, PollOrder::PauseFirst, true);
    if (PendingCount() >= kStatusBlockSize) stage = 10;
    if (budget == 0 && stage != 10) {
      --stage;
      if (stage == 0) runtime_.Raise(kLoggerNoAnswer);
      settings_.pcBaudRate = kSearchRates[stage];
    }
    if (stage != 10) {
      CloseLoggerPort();
      OpenLoggerPort();
    }
  } while (stage != 10);
  const Outcome<LoggerStatus> read = ReceiveRecord(kStatusBlockSize, DecodeStatus);
  if (!read) runtime_.Raise(kLoggerNoAnswer, read.Shortfall("status", kStatusBlockSize));
  // Sixteen bytes are all the link can check for; bytes of something else
  // (a download's records) are told from a status by what they say.
  if (const auto impossible = ImpossibleStatus(*read.record))
    runtime_.Raise(kLoggerNoAnswer, "the status reply cannot be the logger's: " + *impossible);
  status = *read.record;

  // Clock and options follow without a drain: the logger sends exactly the
  // announced 16 bytes. A request that goes unanswered for 800 polls is
  // sent once more; after 1000 the logger is taken to be gone.
  // A reply whose read fails is as good as none: its bytes are not taken
  // for the record, and what is left of them must not be read as the next.
  const auto readBlock = [&](LoggerCommand command, size_t size, const char* what, auto decode) {
    SendCommand(command);
    int budget = 200 + PollForReply(size, 800, 10, PollOrder::PauseFirst);
    if (PendingCount() < size) {
      SendCommand(command);
      budget = PollForReply(size, 200, 10, PollOrder::PauseFirst);
    }
    if (budget == 0) runtime_.Raise(kLoggerNoAnswer);
    auto read = ReceiveRecord(size, decode);
    if (!read) runtime_.Raise(kLoggerNoAnswer, read.Shortfall(what, size));
    return std::move(*read.record);
  };
  loggerClock = readBlock(LoggerCommand::Clock, kClockBlockSize, "clock", [&](std::span<const uint8_t> bytes) {
    LoggerClock clock = loggerClock;
    DecodeClock(bytes, clock);
    return clock;
  });
  options = readBlock(LoggerCommand::Options, kOptionsBlockSize, "options", DecodeOptions);

  ShowStatusLine();
  ShowMessage("", 0);
}

void Link::ShowStatusLine() {
  events_.StatusWord(status);
  ShowStatusGauges();
  events_.Temperature(status.temperatureCode);
}

void Link::WriteLoggerStatus() {
  if (linkState == 0) return;
  ShowMessage("", 0);
  ShowMessage("Setting Logger Status", 2);
  SendCommand(LoggerCommand::WriteStatus);
  // The logger needs 200 ms to get ready for the block, then 2 ms per item.
  runtime_.Delay(200, false);
  SendItems(EncodeStatusItems(status), 2, true);
  SendCommand(LoggerCommand::StatusWriteEnd);
  ShowMessage("", 0);
}

}  // namespace kx410
