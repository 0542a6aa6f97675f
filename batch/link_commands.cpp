// status, clock and download: the commands that link to the logger. Each
// links as the console's Link key does, does its work through the console's
// own actions, and unlinks again, whichever way it ends.

#include <iostream>

#include "batch/export.h"
#include "batch/outcome.h"
#include "batch/ports.h"
#include "batch/progress.h"
#include "batch/run.h"
#include "batch/session.h"
#include "batch/status_report.h"
#include "batch/store_export.h"
#include "common/failure.h"
#include "common/numbers.h"
#include "platform/posix/ports_file.h"
#include "retrieval/retrieval.h"
#include "retrieval/save_checks.h"

namespace kx410::batch {

namespace {

// Rewritten at most five times a second: fast enough to watch, and the
// terminal is not flooded at 19200 baud.
constexpr Micros kProgressInterval = 200000;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

// The line that shows how linking and the download get on, rewritten in
// place on the error stream.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
  ~ProgressLine() { Clear(); }
  // Whether a new text would be shown now: the idle step builds one only then.
  bool Due(Micros now) const { return shown_ && (shownAt_ < 0 || now - shownAt_ >= kProgressInterval); }
  void Show(const std::string& text, Micros now) {
    if (!Due(now) || text == last_) return;
    err_ << '\r' << text << "\x1b[K" << std::flush;
    last_ = text;
    shownAt_ = now;
  }
  void Clear() {
    if (!shown_ || last_.empty()) return;
    err_ << "\r\x1b[K" << std::flush;
    last_.clear();
  }

 private:
  std::ostream& err_;
  bool shown_;
  std::string last_;
  Micros shownAt_ = -1;
};

// The definitions file with the options over it, as a linked command uses it.
kx410::Settings LinkSettings(Run& run) {
  kx410::Settings s = *run.ReadSettings(true);
  const LinkOptions& o = run.line.options;
  if (UpperCase(s.commPath) == "MODEM" && !o.modemNumber)
    throw SettingsProblem{"the definitions file reaches the logger by modem: give the number with --modem NUMBER"};
  if (o.pulse && !o.modemNumber) throw SettingsProblem{"--pulse dials with --modem NUMBER only"};
  return s;
}

// The devices behind COM1 and COM2, with the ports.conf beside the
// definitions file in use.
std::map<std::string, std::string> Devices(Run& run, const kx410::Settings& s) {
  try {
    return PortDevices(s.comPortName, run.line.options.port, run.DefinitionsFolder());
  } catch (const PortsFileError& e) {
    throw SettingsProblem{e.what()};
  }
}

// The settings, the platform and the session of one linked command.
class Connection {
 public:
  explicit Connection(Run& run)
      : run_(run),
        settings_(LinkSettings(run)),
        platform_(run.env.linkPlatform({Devices(run, settings_), run.line.options.log})),
        progress_(run.env.err, ShowsProgress(run.line.options.quiet, run.env.errorIsTerminal)),
        session_(*platform_, settings_, run.ReadAccess(), [this] { OnIdle(); }) {}

  Session& session() { return session_; }
  const Settings& settings() const { return settings_; }

  // Runs `body` linked; unlinks after it, and when it fails closes the data
  // files, unlinks (a modem is hung up) and gives the port back before the
  // failure goes on to become the exit status.
  int Linked(const std::function<int()>& body) {
    try {
      if (!session_.Link(run_.line.options.modemNumber)) {
        progress_.Clear();
        const Outcome o = RemoteLinkFailed();
        run_.env.err << "kx410-batch: " << o.message << '\n';
        return o.status;
      }
      run_.loggingTimerMode = session_.Status().loggingTimerMode;
      const int status = body();
      session_.Unlink();
      progress_.Clear();
      return status;
    } catch (const PlatformError& e) {
      // A telephone line lost mid-run leaves the logger unheard: that is
      // the line's failure, which the modem names, not the logger's.
      const bool lineLost = LineLostBehind(e);
      progress_.Clear();
      run_.loggingTimerMode = session_.Status().loggingTimerMode;
      CleanUp();
      if (!lineLost) throw;
      if (run_.env.failed) run_.env.failed(e.code(), e.detail());
      const Outcome o = LineLost();
      run_.env.err << "kx410-batch: " << o.message << '\n';
      return o.status;
    } catch (...) {
      progress_.Clear();
      run_.loggingTimerMode = session_.Status().loggingTimerMode;
      CleanUp();
      throw;
    }
  }

  bool LineLostBehind(const PlatformError& e) {
    const int code = e.code();
    return UpperCase(settings_.commPath) == "MODEM" &&
           (code == kLoggerNoAnswer || code == kLoggerAsleep || code == kDeviceTimeout) && session_.LineLost();
  }

  // The download's expected count, for the progress line.
  void ExpectRecords(int records) {
    expected_ = records;
    downloadStartedAt_ = -1;
  }

 private:
  void OnIdle() {
    run_.CheckStop();
    const Micros now = platform_->clock().Now();
    if (const auto saved = session_.RecordsSaved()) {
      if (downloadStartedAt_ < 0) downloadStartedAt_ = now;
      if (!progress_.Due(now)) return;
      progress_.Show(DownloadProgress(*saved, expected_, static_cast<double>(now - downloadStartedAt_) / 1e6),
                     now);
    } else if (!progress_.Due(now)) {
      return;
    } else if (const auto lines = session_.MessageLines(); !lines.empty()) {
      progress_.Show(Joined(lines), now);
    }
  }

  // What still can be done after a failure or a stop signal; a second one
  // while doing it must not hide the first.
  void CleanUp() noexcept {
    try {
      session_.CloseDataFiles();
    } catch (const PlatformError&) {
    }
    try {
      session_.Unlink();
    } catch (const PlatformError&) {
    } catch (const EndRequested&) {
    }
  }

  Run& run_;
  kx410::Settings settings_;
  std::unique_ptr<Platform> platform_;
  ProgressLine progress_;
  int expected_ = 0;
  Micros downloadStartedAt_ = -1;
  Session session_;
};

LoggerReport ReportOf(Session& s) {
  LoggerReport r;
  r.serial = s.Serial();
  r.clock = s.LoggerTime();
  r.status = s.Status();
  r.options = s.Options();
  for (int k = 1; k <= kBufferCount; ++k) r.headers[static_cast<size_t>(k)] = s.Header(k);
  r.baud = s.BaudRate();
  return r;
}

std::string SignedSeconds(long long s) {
  // Built by appending: GCC 12 at -O2 takes "+" + a temporary for an
  // overlapping copy (-Wrestrict).
  std::string text = s > 0 ? "+" : "";
  text += std::to_string(s);
  text += " s";
  return text;
}

void PrintClock(std::ostream& out, const std::string& label, Session& s) {
  const CalendarTime pc = s.PcTime();
  const std::string logger = LoggerClockText(s.LoggerTime());
  out << FitText(label, 16) << (logger.empty() ? "no date" : logger) << '\n';
  out << FitText("PC clock", 16) << IsoTime(pc.year, pc.month, pc.day, pc.hour, pc.minute, pc.second) << '\n';
  if (const auto d = ClockDifference(s.LoggerTime(), pc)) {
    out << FitText("difference", 16) << SignedSeconds(*d)
        << (*d > 0   ? " (the logger is ahead)"
            : *d < 0 ? " (the logger is behind)"
                     : "")
        << '\n';
  }
}

// --dry-run: everything a linked command does before its first byte to the
// logger. The definitions and the access codes are read, the port's device
// found, and the port opened at the file's rate (the console's first rate
// when the file's is none of the logger's) and closed again; nothing is
// sent, so a modem is not dialled and the logger is not woken.
int DryRun(Run& run) {
  const kx410::Settings s = LinkSettings(run);
  const auto devices = Devices(run, s);
  run.ReadAccess();
  const auto platform = run.env.linkPlatform({devices, run.line.options.log});
  const std::string name = UpperCase(Trim(s.comPortName));
  if (!devices.contains(name))
    throw PlatformError(kDeviceUnavailable, "the definitions file names the port \"" + Trim(s.comPortName) + "\"");
  int baud = s.pcBaudRate;
  if (baud != 1200 && baud != 2400 && baud != 4800 && baud != 9600 && baud != 19200) baud = 9600;
  platform->serial().Open(name, LoggerLineSettings(baud)).reset();
  run.env.out << "dry run: " << name << " (" << devices.at(name) << ") opened at " << baud
              << " baud and closed; nothing was sent" << (run.line.options.modemNumber ? ", nothing dialled" : "")
              << '\n';
  return kExitDone;
}

// The console's Save refuses a name with a character outside letters,
// digits and "_", and asks again for an empty one: the batch, which cannot
// ask again, ends with the same words before it opens the port (over a
// modem that is a call not made).
std::optional<std::string> NameRefusal(const DownloadCommand& c) {
  if (c.name.empty()) return "Enter a Filename for Statistical Buffer" + NumberText(c.buffer);
  if (const auto refusal = FileNameRefusal(c.name)) {
    std::vector<std::string> lines;
    for (const MessageLine& line : refusal->lines) lines.push_back(line.text);
    return Joined(lines);
  }
  return std::nullopt;
}

}  // namespace

int RunLinked(const StatusCommand& c, Run& run) {
  if (run.line.options.dryRun) return DryRun(run);
  Connection connection(run);
  return connection.Linked([&] {
    const LoggerReport report = ReportOf(connection.session());
    connection.session().Unlink();
    if (c.json) {
      run.env.out << StatusJson(report).Text() << '\n';
    } else {
      for (const std::string& line : StatusLines(report)) run.env.out << line << '\n';
    }
    return static_cast<int>(kExitDone);
  });
}

int RunLinked(const ClockCommand& c, Run& run) {
  if (run.line.options.dryRun) return DryRun(run);
  Connection connection(run);
  Session& s = connection.session();
  return connection.Linked([&]() -> int {
    // The clock as it is now, not as it was when the link began.
    s.ReadStatus();
    PrintClock(run.env.out, "logger clock", s);
    if (!c.set) return kExitDone;
    if (s.Status().loggingState != 0) {
      run.env.err << "kx410-batch: the logger is logging: the console sets its clock in standby only\n";
      return kExitFailed;
    }
    // The console sends the seconds as 0: set at the turn of the minute, the
    // logger is then right to the second.
    for (int waited = 0; s.PcTime().second != 0 && waited < 1300; ++waited) s.Pause(50);
    s.SetLoggerClock(s.PcTime());
    s.ReadStatus();
    PrintClock(run.env.out, "set to", s);
    return kExitDone;
  });
}

int RunLinked(const DownloadCommand& c, Run& run) {
  if (const auto refusal = NameRefusal(c)) {
    run.env.err << "kx410-batch: " << *refusal << '\n';
    return kExitFailed;
  }
  if (run.line.options.dryRun) return DryRun(run);
  Connection connection(run);
  Session& s = connection.session();
  return connection.Linked([&]() -> int {
    int expected = 0;
    if (c.buffer == 0) {
      for (const int k : FinishedBuffers(s.Status())) expected += IntervalCount(s.Header(k), s.Options());
      if (s.Status().loggingState == kLoggingStateLogging && s.Status().currentBuffer <= kBufferCount)
        expected += IntervalCount(s.Header(s.Status().currentBuffer), s.Options());
    } else {
      expected = IntervalCount(s.Header(c.buffer), s.Options());
    }
    connection.ExpectRecords(expected);
    const Session::SaveResult result = s.Save(c.buffer, c.name);
    if (!result.saved) {
      run.env.err << "kx410-batch: " << Joined(result.refusal) << '\n';
      return kExitFailed;
    }
    std::string stem = Retrieval::DataFileStem(connection.settings().dataPath, c.name);
    for (char& ch : stem)
      if (ch == '\\') ch = '/';
    run.env.out << result.report << ' ' << stem << ".csv"
                << (s.Options().optStlHistory() != 0 ? " " + stem + ".dat" : "") << '\n';
    // The lines kept stay; a script must still know that records are missing.
    if (!IsWhole(result.tally)) {
      const DownloadTally& t = result.tally;
      run.env.err << "kx410-batch: download incomplete: " << t.expected << " expected, " << t.saved << " saved, "
                  << t.unreadable << " unreadable\n";
      return kExitFailed;
    }
    return kExitDone;
  });
}

int RunLinked(const SyncCommand& c, Run& run) {
  if (run.line.options.dryRun) return DryRun(run);
  std::unique_ptr<SyncRun> sync;
  try {
    sync = std::make_unique<SyncRun>(c, run);
  } catch (const store::StoreError& e) {
    run.env.err << "kx410-batch: " << e.what() << '\n';
    return kExitFile;  // the store is a file that could not be read or written
  }
  Connection connection(run);
  try {
    return sync->Sync(connection.session());
  } catch (const store::StoreError& e) {
    run.env.err << "kx410-batch: " << e.what() << '\n';
    return kExitFile;  // the store is a file that could not be read or written
  }
}

}  // namespace kx410::batch
