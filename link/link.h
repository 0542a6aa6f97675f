#pragma once
// The logger link: the serial channel and its exchanges, linking and modem
// dialling, the status, options, clock and buffer-header records, the live
// level and the endurance estimate. It draws nothing and asks nothing: what
// it reads and does goes to its LinkEvents, for a presenter to show.
//
// Every exchange follows one pattern: drain stale input, send a one-byte
// command (sometimes with a payload written item by item with fixed pauses),
// count polls of the received-byte count with a pause between them, then read
// a reply of fixed length. Pauses are the console's Delay without key
// polling, so their effective lengths follow the PC clock's 55 ms steps.
//
// The link needs the run-time services, the operator's settings (port,
// rate, path and dialling) and someone to report to (LinkEvents); nothing
// of the screen or the shell. A program without the console builds one
// from those and calls ToggleLink() to link.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/codec.h"
#include "link/commands.h"
#include "link/link_events.h"
#include "link/records.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace kx410 {

class Runtime;
struct Settings;
namespace test {
class AnsweredLogger;
}

// Peak hold and the decay-time measurement, armed by the service page.
struct LiveLevelState {
  int16_t peakHold = 0;  // 1: hold the highest level while in standby
  int16_t decayArmed = 0;
  int16_t decayStartThreshold = 0;
  int16_t decayStartLevel = 0;
  float decayStartTime = 0;  // time of day, seconds
  float decayEndTime = 0;
};

// Thrown, once the port is closed, where the console would wait for its
// operator to acknowledge that the logger is an older model it must not
// drive, when no operator is there (Link::attended false). Carries the
// lines the console shows.
struct OlderModelRefused {
  std::vector<std::string> message;
};

// What linking says of a port that cannot set the line (plain TCP).
inline constexpr const char* kServerOwnRateNote = "TCP port: the server's own rate is in use";

class Link {
 public:
  // `settings` is written by the baud search (pcBaudRate); the messages of
  // linking, dialling and the exchanges, and the records read, go to
  // `events`.
  Link(Runtime& runtime, Settings& settings, LinkEvents& events)
      : runtime_(runtime), settings_(settings), events_(events) {}

  // ---- exchange primitives ---------------------------------------------
  // Opens the port named by the settings at pcBaudRate (an unknown name or
  // rate opens nothing, and the first exchange then fails with 52); on the
  // modem path sends the modem set-up string. Returns the code of the
  // failure the opening was gone on from (the port stays closed and the
  // first exchange fails with 52 as well), 0 otherwise.
  int OpenLoggerPort();
  // Stops a download still under way first (StopDownload).
  void CloseLoggerPort();
  bool PortOpen() const { return port_ != nullptr; }
  void SendByte(int value);
  // One command byte, in a write of its own.
  void SendCommand(LoggerCommand command) { SendByte(CommandByte(command)); }
  // The characters of `text` in one write.
  void SendText(const std::string& text);
  // Each character of `text` as its own write, without pauses.
  void SendCharacters(const std::string& text);
  // The bytes waiting, or the failure the handling went on from (the count
  // is then unknown: a failed count is not an empty line).
  struct Waiting {
    std::optional<size_t> count;
    int failure = 0;  // 0: counted
  };
  Waiting WaitingBytes();
  // The count alone, none after a failure: for a poll, where a failed
  // count is one more poll without the reply.
  size_t PendingCount() { return WaitingBytes().count.value_or(0); }
  void DrainInput();
  // The bytes 5 and 124, back to back.
  void SendWakeUp();
  // Order of test and pause in a poll loop: the status, clock and options
  // waits pause before their first test, the level and header waits test
  // first.
  enum class PollOrder { PauseFirst, TestFirst };
  // Counts polls until at least `expected` bytes are waiting or the budget
  // is spent; each poll is one Delay(pauseMs), which ends as soon as the
  // bytes are there. With `escAborts` an ESC key raises 77. Returns the
  // budget left; the caller decides what a spent budget means.
  int PollForReply(size_t expected, int budget, int pauseMs, PollOrder order, bool escAborts = false);
  // What a read gave: the bytes, or the failure the handling went on from
  // (no bytes then).
  struct Received {
    std::vector<uint8_t> bytes;
    int failure = 0;  // 0: read
    // All `count` bytes were read.
    bool Whole(size_t count) const { return failure == 0 && bytes.size() >= count; }
  };
  // Takes `count` waiting bytes (fewer only if fewer are waiting).
  Received Receive(size_t count);
  // The bytes alone, none after a failure.
  std::vector<uint8_t> ReadBytes(size_t count) { return Receive(count).bytes; }
  // A reply block of `count` bytes decoded into its record, or the failure
  // the read was gone on from and what it gave (a block that did not come
  // whole is no record: its bytes are not decoded).
  template <class Record>
  struct Outcome {
    std::optional<Record> record;
    int failure = 0;                // of the read; 0 when it did not fail
    std::vector<uint8_t> received;  // what the read gave when it was not whole
    explicit operator bool() const { return record.has_value(); }
    // For the error stream: what was missing.
    std::string Shortfall(const char* what, size_t count) const {
      std::string text = std::string("the ") + what + " reply was not read whole (";
      if (failure != 0) text += "failure " + std::to_string(failure) + ", ";
      return text + std::to_string(received.size()) + " of " + std::to_string(count) + " bytes)";
    }
  };
  template <class Decode>
  auto ReceiveRecord(size_t count, Decode&& decode) -> Outcome<decltype(decode(std::span<const uint8_t>{}))> {
    Received got = Receive(count);
    if (!got.Whole(count)) return {std::nullopt, got.failure, std::move(got.bytes)};
    return {decode(std::span<const uint8_t>(got.bytes)), 0, {}};
  }
  // Whether the modem has said NO CARRIER (the telephone line is lost)
  // among the last bytes read since the port opened, or a port that reports
  // carrier detect (a serial device server) saw it drop since it came up. A
  // dropped line shows to the exchanges only as a logger that stopped
  // answering.
  bool ModemSaidNoCarrier() const;
  // Whether the last linking found a port that cannot set the line (a
  // plain TCP port), and said so in the message window.
  bool ServerOwnRate() const { return serverOwnRate_; }
  // Reads `count` bytes as they arrive; every poll for a missing byte uses
  // up one unit of `budget`. nullopt when the budget runs out first.
  std::optional<std::vector<uint8_t>> ReadArriving(size_t count, int& budget, int pauseMs);
  // Writes the items one by one, each followed by `pauseMs` except the last
  // when `pauseAfterLast` is false.
  void SendItems(const WireItems& items, int pauseMs, bool pauseAfterLast);
  // Hangs up a modem line on quitting: a pause of 1100 ms, "+" three times,
  // 1100 ms, then "ATH" and 13.
  void HangUpModem();
  // Takes what arrives, and throws it away, until no byte has come for the
  // time one download record takes at the line's rate (and at least one
  // clock step). False when the line is still busy after `limitSteps` steps.
  bool AwaitQuietLine(ClockSteps limitSteps);

  // ---- a download under way ----------------------------------------------
  // Once its command has gone out, a streamed download has the logger send
  // record after record unasked until its end marker, hearing nothing
  // meanwhile; an acknowledged one answers each request. The download says
  // when its command has gone out and when its end marker has come.
  void DownloadStarted() { downloading_ = true; }
  void DownloadEnded() { downloading_ = false; }
  // Stops a download that ends before its end marker (a signal to end, a
  // failure), so that neither this run nor the next takes its records for
  // the reply to something else. An acknowledged download is simply asked
  // for nothing more, and the answer still on its way is taken; a streamed
  // one cannot be told to stop, so the rest of the stream is taken and
  // thrown away until the line goes quiet, for at most as long as a status
  // request waits at one rate (about 6.6 s). A failure of the port ends it
  // without being handed on (the port is about to go); a signal to end
  // (EndRequested) cuts it short. Unlinking and closing the port do it
  // first; with no download under way it does nothing.
  void StopDownload();

  // ---- link and modem --------------------------------------------------
  // Where the telephone number of a modem link comes from: asked for once
  // the modem is set up and its answer taken, just before the dialling;
  // nullopt when the operator left the question with ESC.
  using NumberPrompt = std::function<std::optional<std::string>()>;
  // Links when unlinked, unlinks otherwise. On the modem path the number
  // comes from `askNumber` (none: the link is given up as after an ESC).
  void ToggleLink(const NumberPrompt& askNumber = {});
  // The same with the number given.
  void ToggleLink(const std::string& number);
  // Dials the logger through the modem, the number from `askNumber`; true
  // when connected. Otherwise the port has been closed (no number) or the
  // link undone (Unlink).
  bool DialRemoteLogger(const NumberPrompt& askNumber);
  // One modem result line without its last two characters (CR LF).
  std::string ReadModemLine();
  // Hang-up on the modem path, state reset, the unlinked screen reported,
  // close.
  void Unlink();

  // ---- status, headers, panel (do nothing unlinked) ---------------------
  // The status line, the gauges and the panel go to the events as they are
  // read.
  // "A" with the baud search, "T" and "D", then the status line. Raises 77
  // when the logger cannot be reached, on ESC during the status wait, and
  // for a status reply the logger cannot have sent (ImpossibleStatus; the
  // status is then left as it was). `linking`: "A" goes out only once the
  // line has gone quiet (AwaitQuietLine), since a logger still streaming a
  // download that an earlier run was killed in the middle of would have its
  // records read as the status; a line still busy after as long as a status
  // request waits at one rate (about 6.6 s) raises 77.
  void ReadLoggerStatus(bool linking = false);
  void WriteLoggerStatus();
  // "S" and the clock block of `clock` with second 0: the time and date an
  // operator's answers to the clock setting's prompts give.
  void SetLoggerClock(const LoggerClock& clock);
  // The host's picture of the logger brought up to date: the status, the
  // headers of the buffers up to the current one, and the panel reported from
  // them. Does nothing unlinked.
  void Refresh();
  // Weighting, battery gauge and warnings, memory gauge, serial number; ends
  // the program for an older logger model.
  void ShowStatusGauges();
  // The panel of the buffers up to the current one, from the headers the
  // host has, with the logging timer fetched for the current one.
  void ShowBufferPanel();
  // Reads and reports the live level while linked; does nothing otherwise.
  void ReadLiveLevel();
  // The same for waiting loops: at most one reading per step of the PC
  // clock, as often as the figure could change on the instrument's own PC.
  // A key wait has no pause of its own, and now that a reply is taken the
  // moment it is there, it would otherwise ask the logger for its level
  // hundreds of times a second.
  void RefreshLiveLevel();
  // Header k (1..8) from the logger; left as it was when no full answer
  // comes.
  void ReadBufferHeader(int buffer);
  void WriteBufferHeader(int buffer);
  // Header k as the host now has it (a title, references, the interval of
  // a new measurement) kept and written to the logger.
  void WriteBufferHeader(int buffer, const BufferHeader& header);
  // "P" fetch or "Q" send of the logging timer. A fetch that times out
  // raises 77.
  void ExchangeLoggingTimer(Transfer transfer);
  void ShowEnduranceEstimate();
  // "h": the 16 bytes of the settings block, read as they arrive within the
  // budget of a header read (100 polls of 100 ms); a logger that does not
  // send them has stopped answering (77). The dialogs that ask for the
  // block each pace the read their own way.
  struct SettingsPacing {
    bool drainFirst = true;
    int pauseAfterCommandMs = 0;  // 0: none
    int pauseAfterByteMs = 0;     // 0: the bytes are taken as they come
  };
  SettingsBlock ReadSettingsBlock(const SettingsPacing& pacing);
  // "i" and the 16 bytes, each as its own write, with the pauses given
  // (0: none) after the command and after each byte.
  void WriteSettingsBlock(const SettingsBlock& block, int pauseAfterCommandMs = 0, int pauseAfterByteMs = 0);

  // ---- the logger's state: anyone may read it --------------------------
  bool Linked() const { return linkState == 1; }
  const LoggerClock& Clock() const { return loggerClock; }
  int16_t LiveLevel() const { return liveLevel; }  // tenths of a decibel
  const LoggerStatus& Status() const { return status; }
  const LoggerOptions& Options() const { return options; }
  const BufferHeaders& Headers() const { return headers; }
  const BufferHeader& Header(int buffer) const { return headers.at(static_cast<size_t>(buffer)); }
  const LoggingTimer& TimerRecords() const { return loggingTimer; }
  const std::string& Serial() const { return loggerSerial; }
  const LiveLevelState& Live() const { return live; }
  int LevelBarPixels() const { return levelBarWidth; }  // pixels of the live level bar last shown
  ModemResult LastModemResult() const { return modemResult; }

  // ---- ... and only these change it -------------------------------------
  // At start-up and at every restart: no logger is linked, whatever the
  // link was before (the restart closed the port).
  void ResetForStartUp() { linkState = 0; }
  // A failure, or the logger's own reset, has ended the link: the logger
  // counts as unlinked at once. Nothing is sent and nothing redrawn; the
  // caller unlinks or restarts.
  void MarkUnlinked() { linkState = 0; }
  // For the reset of a logger that was never linked: the port opened and
  // the logger taken as linked, without waking it or reading its status.
  void OpenAsLinked();
  // Ends what OpenAsLinked began when the reset did not end it: the port
  // closed and the logger unlinked. Does nothing once unlinked.
  void CloseIfStillLinked();
  // The host's copies that the dialogues fill before they send them: the
  // logging timer's mode and its records ("Q"), the statistical interval
  // and the frequency weighting (with the next WriteLoggerStatus).
  void SetLoggingTimerMode(int16_t mode) { status.loggingTimerMode = mode; }
  void SetLoggingTimerRecord(size_t index, const TimerRecord& record) { loggingTimer.at(index) = record; }
  void SetStatInterval(int16_t minutes) { status.statInterval = minutes; }
  void SetWeighting(int16_t weighting) { status.frequencyWeighting = weighting; }
  // A start under the logging timer: the logger is taken as logging from
  // now on, though it may sleep until the timer's start without saying so.
  void AssumeLogging() { status.loggingState = kLoggingStateLogging; }
  // Clearing the newest measurement: `buffer` becomes the current buffer
  // again, the memory pointer goes back to where it began (the first
  // buffer always begins at the bottom), its header ends there, and the
  // status goes to the logger.
  void RollBackTo(int buffer);
  // The clock setting's answers in the host's copy as each prompt is
  // answered, before anything is sent (the status line shows them, and
  // they stay when a later prompt is left with ESC): the time with second
  // 0, then the date.
  void TakeTypedTime(int hour, int minute);
  void TakeTypedDate(int weekday, int day, int month, int year);
  // The logger's clock moved on by a second in the host's copy, between
  // two readings.
  void TickLoggerClock() { loggerClock = NextSecond(loggerClock); }
  // The service page's peak hold switched over; its new state.
  bool TogglePeakHold();
  // Arms the decay-time measurement of the live level readout.
  void ArmDecayMeasurement();

  // Whom the link reports to; the exchanges built on the link (a
  // download) report there too.
  LinkEvents& Events() { return events_; }

  // False for a program that runs without an operator: the refusal of an
  // older model then throws OlderModelRefused instead of waiting for ESC.
  bool attended = true;

 private:
  // The test seam that stands for a logger which has answered.
  friend class test::AnsweredLogger;

  // ---- records owned by the link ---------------------------------------
  int16_t linkState = 0;  // 1 while a logger has answered
  LoggerClock loggerClock;
  int16_t liveLevel = 0;  // tenths of a decibel
  LoggerStatus status;
  LoggerOptions options;
  BufferHeaders headers;
  LoggingTimer loggingTimer{};
  std::string loggerSerial = std::string(8, ' ');
  LiveLevelState live;
  int levelBarWidth = 0;  // pixels of the live level bar last shown
  ModemResult modemResult = ModemResult::Ok;

  SerialPort& Port();
  void ShowStatusLine();
  void AnnounceOptions();
  // The second half of Refresh: the headers up to the current buffer, then
  // the panel.
  void RefreshBuffers();
  // One live level sample; nullopt after a missed answer.
  std::optional<int16_t> Sample(int pollBudget);
  // The decay loops; false when the logger stopped answering.
  bool MeasureDecay(int16_t& level);
  void ShowLevelBar(int16_t level);
  std::optional<std::string> ReadTitle(int& budget);
  // AwaitQuietLine, through the failure handling when `guarded`, or on the
  // port itself, whose failures are then thrown as they come.
  bool TakeUntilQuiet(ClockSteps limitSteps, bool guarded);
  void ShowMessage(const std::string& text, int slot) { events_.Message(MessageLine{slot, text}); }

  Runtime& runtime_;
  Settings& settings_;
  LinkEvents& events_;
  std::unique_ptr<SerialPort> port_;
  bool downloading_ = false;
  std::string lastReceived_;     // the last bytes read, for a modem's result
  bool carrierUp_ = false;       // the port reported carrier since it opened
  bool carrierDropped_ = false;  // and then reported it gone
  bool serverOwnRate_ = false;
  double lastReadingAt_ = -1;  // time of day of the last live level reading
};

}  // namespace kx410
