// The tape/auxiliary timers, the recorder status and the recorder's run-time
// variables on the line. Fetches read only once the whole answer is
// waiting, so a time-out leaves the records as they were.

#include "common/numbers.h"
#include "link/link.h"
#include "runtime/runtime.h"
#include "screen/screen.h"
#include "timers/codec.h"

namespace kx410 {

namespace {

constexpr int kFetchBudget = 1000;
constexpr int kFetchPauseMs = 10;

}  // namespace

void Timers::ExchangeTapeAuxTimers(Transfer transfer) {
  Link& link = link_;
  Screen& s = screen_;
  if (transfer == Transfer::Fetch) {
    link.DrainInput();
    link.SendCommand(LoggerCommand::ReadTapeAuxTimers);
    // The time-out wins even when the last byte came in the last poll.
    if (link.PollForReply(kTapeAuxTimersSize, kFetchBudget, kFetchPauseMs, Link::PollOrder::PauseFirst) == 0)
      runtime_.Raise(kLoggerNoAnswer);
    const auto read = link.ReceiveRecord(kTapeAuxTimersSize, DecodeTapeAuxTimers);
    if (!read) runtime_.Raise(kLoggerNoAnswer, read.Shortfall("tape/aux timers", kTapeAuxTimersSize));
    tapeAuxTimers = *read.record;
    s.ShowMessage("", 0);
    return;
  }
  s.ShowMessage("", 0);
  if (transfer != Transfer::Send) return;
  s.ShowMessage("Setting up Tape/Aux Timer", 2);
  link.SendCommand(LoggerCommand::WriteTapeAuxTimers);
  for (uint8_t b : EncodeTimerRecords(tapeAuxTimers)) link.SendByte(b);
  s.ShowMessage("", 0);
}

void Timers::ExchangeRecorderStatus(Transfer transfer) {
  Link& link = link_;
  Screen& s = screen_;
  s.ShowMessage("", 0);
  if (!link_.Linked() || (transfer != Transfer::Send && transfer != Transfer::Fetch)) return;
  if (transfer == Transfer::Fetch) {
    s.ShowMessage("Reading Tape Recorder/Auxiliary Status", 2);
    link.DrainInput();
    link.SendCommand(LoggerCommand::ReadRecorderStatus);
    if (link.PollForReply(kRecorderStatusSize, kFetchBudget, kFetchPauseMs, Link::PollOrder::PauseFirst) == 0)
      runtime_.Raise(kLoggerNoAnswer);
    const auto read = link.ReceiveRecord(kRecorderStatusSize, DecodeRecorderStatus);
    if (!read) runtime_.Raise(kLoggerNoAnswer, read.Shortfall("recorder status", kRecorderStatusSize));
    recorder = *read.record;
  } else {
    s.ShowMessage("Setting Tape Recorder/Auxiliary Status", 2);
    link.SendCommand(LoggerCommand::WriteRecorderStatus);
    // The logger needs a moment after the letter before the frame.
    runtime_.Delay(50, false);
    for (uint8_t b : EncodeRecorderStatus(recorder)) link.SendByte(b);
  }
  s.ShowMessage("", 0);
}

std::optional<RecorderRunVariables> Timers::ReadRecorderRunVariables() {
  Link& link = link_;
  if (!link_.Linked()) return std::nullopt;
  link.DrainInput();
  link.SendCommand(LoggerCommand::ReadRunVariables);
  // A time-out and a read that fails both leave the variables unread.
  const bool answered = link.PollForReply(kRunVariablesSize, kFetchBudget, kFetchPauseMs,
                                          Link::PollOrder::TestFirst) != 0;
  const auto read = answered ? link.ReceiveRecord(kRunVariablesSize, DecodeRunVariables)
                             : Link::Outcome<RecorderRunVariables>{};
  if (!read) {
    screen_.ShowMessage("", 0);
    screen_.ShowMessage("Unable to Read Tape/Aux Variables !", 2);
    runtime_.Delay(1000, false);
    return std::nullopt;
  }
  runVariables = *read.record;
  return runVariables;
}

}  // namespace kx410
