// The "Save" action: settings read, buffer and file name prompts, the
// download command, the record exchange (streamed, or acknowledged record by
// record) and the report.
//
// Every pause here is a Delay without key polling: once the command has
// gone out the operator cannot interrupt the download. The waits are counted
// in pauses on the PC clock, whose 55 ms steps make the effective time-outs
// (about 1.1 s per answer in the acknowledged download, 55 s in the
// streamed one); each pause ends as soon as the awaited bytes are waiting,
// so a download runs at the speed of the line, not of the clock.

#include "retrieval/retrieval.h"

#include <functional>
#include <stdexcept>

#include "common/calendar.h"
#include "common/numbers.h"
#include "link/codec.h"
#include "link/link.h"
#include "retrieval/save_checks.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "settings/access.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

// Acknowledged download: 20 pauses of 5 ms (20 clock steps, ~1.1 s) for the
// answer byte and again for the record; ten repeated requests after a
// silence, ten repeats of a record after a bad answer byte.
constexpr int kAckBudget = 20;
constexpr int kAckPauseMs = 5;
constexpr int kFirstRetryLimit = 10;
constexpr int kSecondRetryLimit = 10;
// A record that keeps coming incomplete is asked for again this often, then
// the logger is taken to have failed.
constexpr int kIncompleteLimit = 10;

// Streamed download: 1000 pauses of 10 ms (~55 s) for each answer byte and
// each record.
constexpr int kStreamBudget = 1000;
constexpr int kStreamPauseMs = 10;
// The stream is waited on in stretches of 20 clock steps (~1.1 s, what
// the acknowledged download gives an answer): a logger that streams sends
// its records back to back, so a line quiet for that long after an end
// marker has ended. 50 stretches make the 1000 steps above.
constexpr int kQuietBudget = 20;

// Bound on the passes of DrainUntilQuiet: more than the bytes of a record,
// so a spoilt record is gone, without waiting for ever on a chattering line.
constexpr int kQuietPasses = 64;

// Using a data file that could not be opened (the handler went on past the
// failed open).
constexpr int kBadFileNumber = 52;

// A short-term Leq record carries nothing that can be checked; an interval
// record must be one the logger could have made.
bool IsPossible(std::span<const uint8_t> bytes) {
  if (bytes.size() < kRecordSize) return false;
  const auto record = bytes.first<kRecordSize>();
  return !IsIntervalRecord(record) || IsPossibleRecord(DecodeStatRecord(record, false));
}

// Closes whatever a download left open, and forgets its count of records,
// when SaveBuffer is left by an unwind the failure handler chose without
// its clean-up (a data file that could not be opened, for example).
class OpenFilesGuard {
 public:
  OpenFilesGuard(std::unique_ptr<TextWriter>& a, std::unique_ptr<TextWriter>& b, std::optional<int32_t>& saved,
                 LinkEvents& events)
      : a_(a), b_(b), saved_(saved), events_(events) {}
  ~OpenFilesGuard() {
    a_.reset();
    b_.reset();
    saved_.reset();
    events_.DownloadClosed();
  }
  OpenFilesGuard(const OpenFilesGuard&) = delete;
  OpenFilesGuard& operator=(const OpenFilesGuard&) = delete;

 private:
  std::unique_ptr<TextWriter>& a_;
  std::unique_ptr<TextWriter>& b_;
  std::optional<int32_t>& saved_;
  LinkEvents& events_;
};

}  // namespace

std::string Retrieval::DataFileStem(const std::string& dataPath, const std::string& name) {
  // The prompt lets only letters, digits and the underscore through, so the
  // name can never climb out of the data folder; checked again here for any
  // other caller.
  if (name.empty() || !IsValidDataFileName(name))
    throw PlatformError(kPathFileAccess, "data file name refused: " + name);
  const std::string path = TrimRight(dataPath);
  if (path.empty()) throw PlatformError(kPathNotFound, "no data path is set");
  return path + "\\" + name;
}

LinkEvents& Retrieval::Events() { return link_.Events(); }

void Retrieval::ShowMessage(const std::string& text, int slot) { Events().Message(MessageLine{slot, text}); }

Prompter& Retrieval::Operator() {
  if (!prompter_) throw std::logic_error("the Save dialog asks an operator, and this download has none");
  return *prompter_;
}

void Retrieval::SaveBuffer() {
  OpenFilesGuard guard(csv_, dat_, recordsSaved_, Events());
  const SettingsBlock settings = ReadSettingsIfUsed();
  if (const std::optional<int> buffer = AskBuffer(settings)) {
    if (const std::optional<std::string> name = AskFileName(*buffer)) {
      const int32_t records = Download(*buffer, *name, settings);
      Report(*buffer, records, tally_);
    }
  }
  Finish();
}

int32_t Retrieval::DownloadBuffer(int buffer, const std::string& name) {
  return DownloadBuffer(buffer, name, ReadSettingsIfUsed());
}

int32_t Retrieval::DownloadBuffer(int buffer, const std::string& name, const SettingsBlock& settings) {
  OpenFilesGuard guard(csv_, dat_, recordsSaved_, Events());
  const int32_t records = Download(buffer, name, settings);
  Finish();
  return records;
}

int32_t Retrieval::DownloadBuffer(int buffer, const std::string& name, const SettingsBlock& settings,
                                  DownloadObserver& observer) {
  struct Watched {
    Retrieval& r;
    ~Watched() {
      r.observer_ = nullptr;
      r.files_ = true;
    }
  } watched{*this};
  observer_ = &observer;
  files_ = !name.empty();
  return DownloadBuffer(buffer, name, settings);
}

SettingsBlock Retrieval::ReadSettingsIfUsed() {
  const LoggerOptions& opt = link_.Options();
  if (opt.optStlHistory() == 0 && opt.optAnalogStats() == 0) return {};  // all 0: not read
  ShowMessage("", 0);
  ShowMessage("Please Wait ..", 2);
  return ReadSettingsBlock();
}

void Retrieval::CloseDataFiles() {
  // Taken out first: whatever happens while closing one, neither stays open.
  std::unique_ptr<TextWriter> csv = std::move(csv_);
  std::unique_ptr<TextWriter> dat = std::move(dat_);
  CloseFile(csv);
  CloseFile(dat);
}

SettingsBlock Retrieval::ReadSettingsBlock() {
  // The logger that cannot give its settings will not give a buffer (77).
  // The host has always paused a clock step after each byte, which makes
  // the read last about 0.9 s.
  return link_.ReadSettingsBlock({.drainFirst = true, .pauseAfterByteMs = 1});
}

void Retrieval::ShowRefusal(const SaveRefusal& refusal) {
  ShowMessage("", 0);
  for (const MessageLine& line : refusal.lines) ShowMessage(line.text, line.slot);
  runtime_.Delay(refusal.pauseMs, false);
}

std::optional<int> Retrieval::AskBuffer(const SettingsBlock& settings) {
  for (;;) {
    ShowMessage("", 0);
    ShowMessage("Select Buffer Number (1-8, 0=Dump ALL)", 1);
    const std::optional<std::string> answer = Operator().EditField(1).Answer();
    if (!answer) return std::nullopt;
    const std::string& text = *answer;
    const int64_t n = RoundHalfEven(ReadNumber(text));
    if (const auto refusal = BufferRefusal(n, text, link_.Status(), settings.recycledFlag != 0)) {
      ShowRefusal(*refusal);
      continue;
    }
    return static_cast<int>(n);
  }
}

std::optional<std::string> Retrieval::AskFileName(int buffer) {
  for (;;) {
    ShowMessage("", 0);
    ShowMessage("Enter a Filename for Statistical Buffer" + NumberText(buffer), 1);
    ShowMessage("(Default Path is  " + TrimRight(settings_.dataPath) + "\\ )", 2);
    std::optional<std::string> answer = Operator().EditField(8).Answer();
    if (!answer) return std::nullopt;
    std::string name = std::move(*answer);
    if (const auto refusal = FileNameRefusal(name)) {
      ShowRefusal(*refusal);
      name.clear();
    }
    if (!name.empty()) return name;
  }
}

int32_t Retrieval::Download(int buffer, const std::string& name, const SettingsBlock& settings) {
  Link& link = link_;
  const LoggerOptions& opt = link.Options();
  const bool stl = opt.optStlHistory() != 0;
  const bool pressure = opt.optPressure() != 0;

  ShowMessage("", 0);
  if (files_) csv_ = OpenForAppend(name, ".csv");
  link.DrainInput();
  link.SendCommand(DownloadBufferCommand(buffer));
  link.DownloadStarted();
  // The tick's screen writes must not run between the steps of the exchange.
  runtime_.tick.SwitchOff();

  const DataAccess access{access_.Markers(settings_.serviceCode), access_.Service(settings_.serviceCode)};
  DownloadLines lines({stl, pressure, access});
  DataFileHeader header;
  header.version = kProgramVersion;
  header.serial = link.Serial();
  header.buffer = buffer == 0 ? NeverFilledHeader() : link.Headers()[static_cast<size_t>(buffer)];
  header.unitsPerInterval = MemoryUnitsPerInterval(opt.optExtendedMemory());
  header.stlInterval = settings.stlInterval;
  header.pressure = pressure;
  recordsSaved_ = 0;
  tally_ = {};
  const int32_t expected = RecordsHeld(buffer, link.Status(), link.Headers(), header.unitsPerInterval);
  expected_ = expected;
  Events().DownloadProgress(0, expected);
  // A failure passed over from here on (a receive overflow) has lost bytes
  // of the stream.
  const int passedOver = runtime_.PassedOver();
  StreamFrames frames;
  try {
    WriteLines(csv_, CsvHeaderLines(header));
    if (observer_) observer_->Began(header);
    if (stl && files_) {
      dat_ = OpenForAppend(name, ".dat");
      WriteLines(dat_, DatHeaderLines(header));
    }
    if (opt.optAckDownload() == 1) AcknowledgedExchange(lines);
    else StreamedExchange(lines, frames, expected);
  } catch (...) {
    // Ended before the end marker (a signal to end, a failure the handling
    // unwound from): the logger's transfer is stopped before anything else
    // talks to it, whether the port stays open or not.
    link.StopDownload();
    throw;
  }
  link.DownloadEnded();
  CloseFile(csv_);
  CloseFile(dat_);
  tally_ = {expected, lines.readable(), lines.unreadable() + frames.unreadable()};
  if (runtime_.PassedOver() != passedOver && tally_.unreadable == 0) tally_.unreadable = 1;
  return lines.recordCount();
}

void Retrieval::StreamedExchange(DownloadLines& lines, StreamFrames& frames, int32_t expected) {
  Link& link = link_;
  const auto showSaving = [&] {
    ShowMessage("Saving Statistics #" + NumberText(lines.recordCount()) + " ..Please Wait", 2);
  };
  const auto received = [&] { return lines.readable() + lines.unreadable() + frames.unreadable(); };
  bool quiet = false;
  int silentSteps = 0;  // clock steps waited for bytes that have not all come
  for (;;) {
    const StreamFrames::Next next = frames.Take(
        quiet, expected > 0 ? std::optional<int32_t>(expected - received()) : std::nullopt);
    if (next.kind == StreamFrames::Kind::Record) {
      showSaving();
      Keep(lines, next.record, false);
      continue;
    }
    if (next.kind == StreamFrames::Kind::EndMark) {
      showSaving();
      // A "<" in line noise must not end the stream while the headers
      // promise more: the end is the "<" after which the line stays quiet.
      if (quiet || expected <= 0 || received() >= expected) return;
    }
    // As many bytes as the frames need to tell, one after a "<" (the end,
    // or noise if anything follows).
    const size_t have = frames.Pending();
    const size_t wanted = frames.EndsWithEndMark() || next.need <= have ? 1 : next.need - have;
    // The time-out runs until what was waited for has come, as it always
    // has for a whole record; a stretch in which nothing came is quiet.
    const int left = link.PollForReply(wanted, kQuietBudget, kStreamPauseMs, Link::PollOrder::PauseFirst);
    const size_t pending = link.PendingCount();
    const bool arrived = pending >= wanted;
    silentSteps = arrived ? 0 : silentSteps + kQuietBudget - left;
    quiet = pending == 0;
    // A read that fails has lost its bytes of the stream: the download's
    // tally counts it among the failures gone on from.
    if (pending > 0) frames.Add(link.Receive(pending).bytes);
    if (arrived || next.kind == StreamFrames::Kind::EndMark || silentSteps < kStreamBudget) continue;
    // The logger has stopped: a record that stands whole is kept before
    // the failure.
    if (const auto record = frames.Remaining()) Keep(lines, *record, false);
    runtime_.Raise(kLoggerNoAnswer);
  }
}

void Retrieval::AcknowledgedExchange(DownloadLines& lines) {
  Link& link = link_;
  const auto next = LoggerCommand::NextRecord;
  const auto repeat = LoggerCommand::RepeatRecord;
  // Each record is asked for as soon as the one before stands whole, before
  // that one is kept: the logger's answer crosses the line while the last
  // record's lines are formatted and written. A failure in keeping it still
  // ends the download (the stop takes the answer asked for off the line).
  link.SendCommand(next);
  for (;;) {
    int firstRetryCount = 0;
    int secondRetryCount = 0;
    int incompleteCount = 0;
    std::vector<uint8_t> previous;  // the last attempt at this record that was refused
    for (;;) {
      // A byte that arrives during the last pause comes too late: the
      // budget is spent.
      if (link.PollForReply(1, kAckBudget, kAckPauseMs, Link::PollOrder::PauseFirst) == 0) {
        if (firstRetryCount >= kFirstRetryLimit) runtime_.Raise(kLoggerNoAnswer);
        ShowMessage("First Retry% = " + NumberText(firstRetryCount), 1);
        link.SendCommand(next);
        ++firstRetryCount;
        continue;
      }
      const int answer = ReadAnswerByte();
      firstRetryCount = 0;
      if (answer != kRecordLead && answer != kDownloadEnd) {
        ShowMessage("Second Retry% = " + NumberText(secondRetryCount), 1);
        DrainUntilQuiet();
        if (++secondRetryCount > kSecondRetryLimit) runtime_.Raise(kLoggerNoAnswer);
        link.SendCommand(repeat);
        continue;
      }
      if (answer == kDownloadEnd) return;
      if (link.PollForReply(kRecordSize, kAckBudget, kAckPauseMs, Link::PollOrder::PauseFirst) == 0) {
        // An incomplete record is thrown away and asked for again.
        if (++incompleteCount > kIncompleteLimit) runtime_.Raise(kLoggerNoAnswer);
        link.DrainInput();
        link.SendCommand(repeat);
        continue;
      }
      const Link::Received got = link.Receive(kRecordSize);
      const std::vector<uint8_t>& record = got.bytes;
      // A record cut short by a read the failure handler passed over, or
      // garbled on the line into one the logger cannot have made, is asked
      // for again; the same impossible record twice is the logger's own,
      // taken as it is (and left out of the data lines).
      if (!got.Whole(kRecordSize) || (!IsPossible(record) && record != previous)) {
        previous = record;
        if (++incompleteCount > kIncompleteLimit) runtime_.Raise(kLoggerNoAnswer);
        link.DrainInput();
        link.SendCommand(repeat);
        continue;
      }
      link.SendCommand(next);
      Keep(lines, record, true);
      break;
    }
  }
}

void Retrieval::Keep(DownloadLines& lines, std::span<const uint8_t> bytes, bool acknowledged) {
  // Fewer bytes only after a failed read that the handler went on from.
  if (bytes.size() < kRecordSize) return;
  const DownloadLines::Output out = lines.Take(bytes.first<kRecordSize>());
  recordsSaved_ = lines.recordCount();
  if (observer_) observer_->Took(bytes.first<kRecordSize>(), out);
  Events().DownloadProgress(lines.recordCount(), expected_);
  if (acknowledged && out.kind == DownloadLines::Kind::Interval)
    ShowMessage("Saving Statistics #" + NumberText(lines.recordCount()) + " ..Please Wait", 2);
  if (acknowledged && out.kind == DownloadLines::Kind::ShortTermLeq)
    ShowMessage("Short Term Leq #" + NumberText(lines.stlCount()), 3);
  WriteLines(csv_, out.csv);
  WriteLines(dat_, out.dat);
}

void Retrieval::Report(int buffer, int32_t recordCount, const DownloadTally& tally) {
  const std::string report = SavedReport(buffer, recordCount);
  ShowMessage(report, 2);
  // Under the report, what a download that is not whole got of the buffer.
  ShowMessage(ShortfallText(tally).value_or(std::string(28, ' ')), 3);
  ShowMessage("Press <ENTER> to Continue ..", 4);
  // Any of ENTER, BackSpace, ESC or a printable key ends the wait. The
  // field starts from the report, so a key typed there shows the report
  // with it (one taken off for BackSpace) on the input line.
  Operator().EditField(1, report);
}

void Retrieval::Finish() {
  runtime_.ResumeTick();
  Events().Banner();
}

int Retrieval::ReadAnswerByte() {
  const Link::Received got = link_.Receive(1);
  return got.Whole(1) ? got.bytes[0] : -1;
}

void Retrieval::DrainUntilQuiet() {
  Link& link = link_;
  const std::function<bool()> arrived = [&] { return link.PendingCount() > 0; };
  for (int pass = 0; pass < kQuietPasses; ++pass) {
    link.DrainInput();
    runtime_.Delay(1, false, arrived);
    if (!arrived()) return;
  }
}

std::unique_ptr<TextWriter> Retrieval::OpenForAppend(const std::string& name, const char* extension) {
  // A missing file is created; a missing folder is failure 76.
  return runtime_.Guarded(
      [&] { return runtime_.platform().files().OpenAppend(DataFileStem(settings_.dataPath, name) + extension); });
}

void Retrieval::WriteLines(std::unique_ptr<TextWriter>& file, const std::vector<std::string>& lines) {
  if (lines.empty() || !files_) return;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  runtime_.Guarded([&] {
    if (!file) throw PlatformError(kBadFileNumber, "data file not open");
    file->Write(text);
  });
}

void Retrieval::CloseFile(std::unique_ptr<TextWriter>& file) {
  if (!file) return;
  runtime_.Guarded([&] { file->Close(); });
  file.reset();
}

}  // namespace kx410
