// Every exchange with the logger against every misbehaviour the simulator
// can show, as one table: each ends the way the console is meant to end
// it (the failure shown, whether it unwinds, whether the link stays, the
// records kept), within its budget of virtual time, and the console can
// go on afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "common/failure.h"
#include "runtime/unwind.h"
#include "sim/modem.h"
#include "timers_support.h"

namespace kx410::test {
namespace {

enum class Exchange {
  Status,
  Clock,
  Options,
  Level,
  Header,
  SettingsBlock,
  Timers,
  Recorder,
  DownloadStreamed,
  DownloadAcknowledged,
  Modem,
};
enum class Fault { Silence, Short, Long, Garbage, Corrupt, Truncate, StopAfter, DropLine, Flood };

const char* Name(Exchange e) {
  static const char* const names[] = {"status",
                                      "clock",
                                      "options",
                                      "level",
                                      "header",
                                      "settings block",
                                      "timers",
                                      "recorder",
                                      "streamed download",
                                      "acknowledged download",
                                      "modem link"};
  return names[static_cast<int>(e)];
}
const char* Name(Fault f) {
  static const char* const names[] = {"silence",  "short",      "long",      "garbage", "corrupt",
                                      "truncate", "stop-after", "drop-line", "flood"};
  return names[static_cast<int>(f)];
}

// How the exchange ended.
enum class Way {
  Returned,  // it came back to its caller
  Restart,   // the failure handler restarted the console
  MainLoop,  // the failure handler abandoned the action
  // The program ended: a serial number misread from shifted bytes is an
  // older model's, which the console refuses until the operator presses ESC.
  Refused,
};

// How long an exchange and its handling take in virtual time: about as long
// as the waits it is made of (the PC clock's 55 ms steps counted as the
// logger's time-outs count them), or at most a few seconds where nothing
// has to time out.
struct Budget {
  double seconds = 0;
  bool about = false;
};
constexpr Budget About(double seconds) { return {seconds, true}; }
constexpr Budget AtMost(double seconds) { return {seconds, false}; }

struct Row {
  Exchange exchange;
  Fault fault;
  Way way;
  int code;       // the failure the message window showed, 0 for none
  bool linked;    // the link afterwards
  Budget budget;  // virtual time for the exchange and its handling
  int kept = -1;  // data lines in the .csv, -1 where there is no file
};

// The download's buffer 1: two hours at 15 minutes, a start marker first.
constexpr int kRecords = 9;
constexpr int kMeasurements = kRecords - 1;
// A burst of more bytes than the receive buffer holds, arriving at once:
// the overflow is reported once, as 57, which shows nothing and goes on,
// and the buffer is emptied together with whatever had arrived in it. In
// a streamed download that is the records that had come in and were not
// yet read (one here: the download takes what has arrived as it comes);
// the stream goes on with the whole records after them, and the report
// says the download is incomplete. An acknowledged download asks for each
// record, so none is lost.
constexpr size_t kBurst = 10000;
constexpr int kFloodLost = 1;

// The faults, for the row's own commands: silence, the command is not
// answered; short, one byte missing; long, four stray bytes after it;
// garbage, three ahead of it; corrupt, every byte wrong (in a download every
// third record with a wrong lead byte, clean when asked again); truncate,
// only its first half (every third record cut after 8 bytes); stop-after,
// one answer and no more (in a download four records); drop-line, the
// telephone line is lost (the exchange is then run over the modem); flood,
// a burst beyond the receive buffer.
const Row kRows[] = {
    // Status "A", clock "T", options "D". No answer at any rate (or one
    // that never completes) is 77, an unlink and a restart; a clock or
    // options answer still short when the request goes again after 800
    // polls is made up from both answers. Surplus bytes are read as the
    // next block, which relies on exact lengths: the serial number then
    // comes out as an older model's, refused until the operator quits. A
    // status whose fields the logger cannot report (shifted by stray bytes
    // ahead of it, or every byte wrong) is 77 as well, never a link.
    {Exchange::Status, Fault::Silence, Way::Restart, 77, false, About(42.6)},
    {Exchange::Status, Fault::Short, Way::Restart, 77, false, About(42.6)},
    {Exchange::Status, Fault::Long, Way::Refused, 0, true, AtMost(5)},
    {Exchange::Status, Fault::Garbage, Way::Restart, 77, false, AtMost(5)},
    {Exchange::Status, Fault::Corrupt, Way::Restart, 77, false, AtMost(5)},
    {Exchange::Status, Fault::Truncate, Way::Restart, 77, false, About(42.6)},
    {Exchange::Status, Fault::StopAfter, Way::Restart, 77, false, About(58.0)},
    {Exchange::Status, Fault::DropLine, Way::Restart, 77, false, About(112.6)},
    {Exchange::Status, Fault::Flood, Way::Returned, 0, true, AtMost(5)},

    {Exchange::Clock, Fault::Silence, Way::Restart, 77, false, About(58.0)},
    {Exchange::Clock, Fault::Short, Way::Refused, 0, true, About(44.0)},
    {Exchange::Clock, Fault::Long, Way::Refused, 0, true, AtMost(5)},
    {Exchange::Clock, Fault::Garbage, Way::Refused, 0, true, AtMost(5)},
    {Exchange::Clock, Fault::Corrupt, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Clock, Fault::Truncate, Way::Returned, 0, true, About(44.0)},
    {Exchange::Clock, Fault::StopAfter, Way::Restart, 77, false, About(58.0)},
    {Exchange::Clock, Fault::DropLine, Way::Restart, 77, false, About(112.6)},
    {Exchange::Clock, Fault::Flood, Way::Returned, 0, true, AtMost(5)},

    {Exchange::Options, Fault::Silence, Way::Restart, 77, false, About(58.0)},
    {Exchange::Options, Fault::Short, Way::Returned, 0, true, About(44.0)},
    {Exchange::Options, Fault::Long, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Options, Fault::Garbage, Way::Refused, 0, true, AtMost(5)},
    {Exchange::Options, Fault::Corrupt, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Options, Fault::Truncate, Way::Refused, 0, true, About(44.0)},
    {Exchange::Options, Fault::StopAfter, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Options, Fault::DropLine, Way::Restart, 77, false, About(112.6)},
    {Exchange::Options, Fault::Flood, Way::Returned, 0, true, AtMost(5)},

    // The live level "0": a missing answer is level 0 after 100 polls,
    // never a failure.
    {Exchange::Level, Fault::Silence, Way::Returned, 0, true, About(5.5)},
    {Exchange::Level, Fault::Short, Way::Returned, 0, true, About(5.5)},
    {Exchange::Level, Fault::Long, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Level, Fault::Garbage, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Level, Fault::Corrupt, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Level, Fault::Truncate, Way::Returned, 0, true, About(5.5)},
    {Exchange::Level, Fault::StopAfter, Way::Returned, 0, true, About(5.5)},
    {Exchange::Level, Fault::DropLine, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Level, Fault::Flood, Way::Returned, 0, true, AtMost(5)},

    // A header "1": no full answer within 100 polls of 100 ms leaves the
    // header as it was, no failure.
    {Exchange::Header, Fault::Silence, Way::Returned, 0, true, About(11.0)},
    {Exchange::Header, Fault::Short, Way::Returned, 0, true, About(8.6)},
    {Exchange::Header, Fault::Long, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Header, Fault::Garbage, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Header, Fault::Corrupt, Way::Returned, 0, true, About(8.5)},
    {Exchange::Header, Fault::Truncate, Way::Returned, 0, true, About(11.0)},
    {Exchange::Header, Fault::StopAfter, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Header, Fault::DropLine, Way::Returned, 0, true, About(11.0)},
    {Exchange::Header, Fault::Flood, Way::Returned, 0, true, AtMost(5)},

    // The settings block "h" before a "Dump ALL": its 16 bytes within the
    // budget of a header read, else 77 before any file is opened; any 16
    // bytes will do, and the download then saves every record.
    {Exchange::SettingsBlock, Fault::Silence, Way::Restart, 77, false, About(14.0)},
    {Exchange::SettingsBlock, Fault::Short, Way::Restart, 77, false, About(14.7)},
    {Exchange::SettingsBlock, Fault::Long, Way::Returned, 0, true, AtMost(5), 2 * kMeasurements},
    {Exchange::SettingsBlock, Fault::Garbage, Way::Returned, 0, true, AtMost(5), 2 * kMeasurements},
    {Exchange::SettingsBlock, Fault::Corrupt, Way::Returned, 0, true, AtMost(5), 2 * kMeasurements},
    {Exchange::SettingsBlock, Fault::Truncate, Way::Restart, 77, false, About(14.3)},
    {Exchange::SettingsBlock, Fault::StopAfter, Way::Returned, 0, true, AtMost(5), 2 * kMeasurements},
    {Exchange::SettingsBlock, Fault::DropLine, Way::Restart, 77, false, About(21.9)},
    {Exchange::SettingsBlock, Fault::Flood, Way::Returned, 0, true, AtMost(5), 2 * kMeasurements - kFloodLost},

    // The timers "P" and "W": 1000 polls for the whole answer, else 77.
    {Exchange::Timers, Fault::Silence, Way::Restart, 77, false, About(58.0)},
    {Exchange::Timers, Fault::Short, Way::Restart, 77, false, About(58.0)},
    {Exchange::Timers, Fault::Long, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Timers, Fault::Garbage, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Timers, Fault::Corrupt, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Timers, Fault::Truncate, Way::Restart, 77, false, About(58.0)},
    {Exchange::Timers, Fault::StopAfter, Way::Restart, 77, false, About(58.0)},
    {Exchange::Timers, Fault::DropLine, Way::Restart, 77, false, About(65.2)},
    {Exchange::Timers, Fault::Flood, Way::Returned, 0, true, AtMost(5)},

    // The recorder "U" (77 when it does not come) and its run variables
    // "Y" (a message of its own after 1000 polls, no failure).
    {Exchange::Recorder, Fault::Silence, Way::Restart, 77, false, About(58.0)},
    {Exchange::Recorder, Fault::Short, Way::Restart, 77, false, About(58.0)},
    {Exchange::Recorder, Fault::Long, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Recorder, Fault::Garbage, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Recorder, Fault::Corrupt, Way::Returned, 0, true, AtMost(5)},
    {Exchange::Recorder, Fault::Truncate, Way::Restart, 77, false, About(58.0)},
    {Exchange::Recorder, Fault::StopAfter, Way::Returned, 0, true, About(56.0)},
    {Exchange::Recorder, Fault::DropLine, Way::Restart, 77, false, About(65.2)},
    {Exchange::Recorder, Fault::Flood, Way::Returned, 0, true, AtMost(5)},

    // The streamed download has no retries: stray bytes between records
    // are passed over, a record with a wrong lead byte is passed over byte
    // by byte (records 3, 6 and 9 are lost). A record is taken where the
    // byte after it starts the next one: a record cut short (3, 6 and 9) is
    // unreadable and the one after it is taken whole, a stream of records
    // one byte short each gives nothing it could vouch for, and the end
    // marker after a cut record still ends the download. The report then
    // says how many records were expected, saved and unreadable.
    {Exchange::DownloadStreamed, Fault::Silence, Way::Restart, 77, false, About(58.0), 0},
    {Exchange::DownloadStreamed, Fault::Short, Way::Returned, 0, true, AtMost(5), 0},
    {Exchange::DownloadStreamed, Fault::Long, Way::Returned, 0, true, AtMost(5), kMeasurements},
    {Exchange::DownloadStreamed, Fault::Garbage, Way::Returned, 0, true, AtMost(5), kMeasurements},
    {Exchange::DownloadStreamed, Fault::Corrupt, Way::Returned, 0, true, AtMost(5), kMeasurements - 3},
    {Exchange::DownloadStreamed, Fault::Truncate, Way::Returned, 0, true, AtMost(5), kMeasurements - 3},
    {Exchange::DownloadStreamed, Fault::StopAfter, Way::Restart, 77, false, About(58.0), 3},
    {Exchange::DownloadStreamed, Fault::DropLine, Way::Restart, 77, false, About(65.2), 0},
    {Exchange::DownloadStreamed, Fault::Flood, Way::Returned, 0, true, AtMost(5), kMeasurements - kFloodLost},

    // The acknowledged download asks again with "}" and "{": a bad lead
    // byte or a cut record comes clean on the repeat, so every record is
    // saved; a record that is short, or has stray bytes ahead of it, every
    // time it is sent, ends in 77 after the retries.
    {Exchange::DownloadAcknowledged, Fault::Silence, Way::Restart, 77, false, About(15.1), 0},
    {Exchange::DownloadAcknowledged, Fault::Short, Way::Restart, 77, false, About(15.1), 0},
    {Exchange::DownloadAcknowledged, Fault::Long, Way::Returned, 0, true, AtMost(5), kMeasurements},
    {Exchange::DownloadAcknowledged, Fault::Garbage, Way::Restart, 77, false, AtMost(5), 0},
    {Exchange::DownloadAcknowledged, Fault::Corrupt, Way::Returned, 0, true, AtMost(5), kMeasurements},
    {Exchange::DownloadAcknowledged, Fault::Truncate, Way::Returned, 0, true, AtMost(5), kMeasurements},
    {Exchange::DownloadAcknowledged, Fault::StopAfter, Way::Restart, 77, false, About(15.2), 3},
    {Exchange::DownloadAcknowledged, Fault::DropLine, Way::Restart, 77, false, About(10.8), 0},
    {Exchange::DownloadAcknowledged, Fault::Flood, Way::Returned, 0, true, AtMost(5), kMeasurements},

    // Linking through the modem: dialling that never connects fails after
    // its 1000 passes and hangs up; once connected, the status read behind
    // the modem follows the status rows (on the modem path each rate takes
    // 7 s more), and 77 hangs the line up.
    {Exchange::Modem, Fault::Silence, Way::Returned, 0, false, About(121.9)},
    {Exchange::Modem, Fault::Short, Way::Restart, 77, false, About(128.9)},
    {Exchange::Modem, Fault::Long, Way::Refused, 0, true, AtMost(30)},
    {Exchange::Modem, Fault::Garbage, Way::Restart, 77, false, AtMost(40)},
    {Exchange::Modem, Fault::Corrupt, Way::Restart, 77, false, AtMost(40)},
    {Exchange::Modem, Fault::Truncate, Way::Restart, 77, false, About(128.9)},
    {Exchange::Modem, Fault::StopAfter, Way::Returned, 0, true, AtMost(30)},
    {Exchange::Modem, Fault::DropLine, Way::Restart, 77, false, About(132.5)},
    {Exchange::Modem, Fault::Flood, Way::Returned, 0, true, AtMost(30)},
};

std::set<uint8_t> Commands(Exchange e) {
  switch (e) {
    case Exchange::Status: return {'A'};
    case Exchange::Clock: return {'T'};
    case Exchange::Options: return {'D'};
    case Exchange::Level: return {'0'};
    case Exchange::Header: return {'1'};
    case Exchange::SettingsBlock: return {'h'};
    case Exchange::Timers: return {'P', 'W'};
    case Exchange::Recorder: return {'U', 'Y'};
    case Exchange::DownloadStreamed:
    case Exchange::DownloadAcknowledged: return {'G'};
    case Exchange::Modem: return {'A'};
  }
  return {};
}

bool IsDownload(Exchange e) { return e == Exchange::DownloadStreamed || e == Exchange::DownloadAcknowledged; }

sim::Faults FaultsFor(const Row& row) {
  sim::Faults f;
  const std::set<uint8_t> commands = Commands(row.exchange);
  f.replyFaultCommands = commands;
  switch (row.fault) {
    case Fault::Silence: f.ignoredCommands = commands; break;
    case Fault::Short: f.replyLengthChange = -1; break;
    case Fault::Long: f.replyLengthChange = 4; break;
    case Fault::Garbage: f.garbageBeforeReply = 3; break;
    case Fault::Corrupt:
      if (IsDownload(row.exchange)) f.corruptRecordEvery = 3;
      else f.corruptReplies = true;
      break;
    case Fault::Truncate:
      if (IsDownload(row.exchange)) f.truncateRecordEvery = 3;
      else f.halveReplies = true;
      break;
    case Fault::StopAfter:
      if (IsDownload(row.exchange)) f.stopDownloadAfter = 4;
      else f.stopAnsweringAfter = 1;
      // The status read goes on with "T" and "D": the logger falls silent
      // in the middle of it.
      if (row.exchange == Exchange::Status) f.replyFaultCommands = {'A', 'T', 'D'};
      if (row.exchange == Exchange::Clock) f.replyFaultCommands = {'T', 'D'};
      break;
    case Fault::DropLine: break;  // the modem's line, see Cell
    case Fault::Flood: break;     // a burst on the line, see Cell
  }
  return f;
}

sim::LoggerConfig LoggerFor(Exchange e) {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{}, sim::PrefilledBuffer{}};
  c.prefill[0].title = "North boundary";
  c.prefill[1].title = "Ring road";
  if (e == Exchange::SettingsBlock) c.options.optionByte[1] = 1;  // short Leq history: "h" first
  if (e == Exchange::DownloadAcknowledged) c.options.optionByte[7] = 1;
  if (e == Exchange::Recorder) c.options.optionByte[0] = 1;
  return c;
}

Rig::Options RigFor(bool modem) {
  Rig::Options o;
  if (modem) {
    o.settings->commPath = "MODEM";
    o.settings->dialProtocol = "TONE ";
  }
  return o;
}

// A console and its logger, linked directly or through the modem, then
// handed to the test.
struct Bench {
  Bench(Exchange exchange, bool viaModem)
      : logger(LoggerFor(exchange)), modem(logger, sim::ModemConfig{}), rig(RigFor(viaModem)) {
    rig.platform().peerSerial().Attach("COM1", viaModem ? static_cast<SerialPeer*>(&modem) : &logger);
  }

  // Links as the operator does; true when linked.
  bool Link(bool viaModem) {
    rig.Press(keys::F(1));
    if (viaModem) {
      rig.WaitUntil([&] { return RowHas(rig, 15, "Enter the Remote Telephone Number"); }, "number prompt");
      for (char ch : std::string("5551234\r")) rig.Press(std::string(1, ch));
    }
    rig.WaitText(24, 10, "Standby").WaitText(15, 28, "TVN Environmental Loggers");
    rig.Run();
    if (rig.TimedOut()) return false;
    rig.Detach(900);
    // The script stopped wherever the main loop stood, perhaps with a level
    // request on the line: its answer is let in and dropped.
    rig.console().runtime.Delay(300, false);
    rig.console().link.DrainInput();
    return rig.console().link.Linked();
  }

  sim::Logger logger;
  sim::Modem modem;
  Rig rig;
};

void Type(Rig& rig, const std::string& text) {
  for (char ch : text) rig.Keys().Push(std::string(1, ch));
}

// One run of the exchange, as the operator would start it.
void RunExchange(Exchange e, Bench& b) {
  Console& c = b.rig.console();
  switch (e) {
    case Exchange::Status:
    case Exchange::Clock:
    case Exchange::Options: c.link.ReadLoggerStatus(); break;
    case Exchange::Level: c.link.ReadLiveLevel(); break;
    case Exchange::Header: c.link.ReadBufferHeader(1); break;
    case Exchange::Timers:
      c.link.ExchangeLoggingTimer(Transfer::Fetch);
      c.timers.ExchangeTapeAuxTimers(Transfer::Fetch);
      break;
    case Exchange::Recorder:
      c.timers.ExchangeRecorderStatus(Transfer::Fetch);
      c.timers.ReadRecorderRunVariables();
      break;
    case Exchange::SettingsBlock:
      // "Dump ALL" into B1 (buffer 1 could be refused as recycled by a
      // settings block of stray bytes).
      Type(b.rig, "0B1\r");
      c.retrieval.SaveBuffer();
      break;
    case Exchange::DownloadStreamed:
    case Exchange::DownloadAcknowledged:
      // Buffer 1 into B1.
      Type(b.rig, "1B1\r");
      c.retrieval.SaveBuffer();
      break;
    case Exchange::Modem: c.ToggleLink(); break;
  }
}

struct Seen {
  std::optional<Way> way;  // nullopt: it did not end within its budget
  int code = 0;
  bool linked = false;
  double seconds = 0;
  int kept = -1;
  int overflows = 0;  // receive buffer overflows the failure handler was given
  std::string windows;
};

// The failure codes whose messages the window showed.
int CodeShown(const Operator& op) {
  if (op.Saw("Logger is Responding ..")) return kLoggerNoAnswer;
  if (op.Saw("The Logging Timer has Shutdown")) return kLoggerAsleep;
  if (op.Saw("Communications Failure (Error  24)")) return kDeviceTimeout;
  if (op.Saw("Device Unavailable")) return kDeviceUnavailable;
  const auto& windows = op.Windows();
  for (const std::string& w : windows) {
    const size_t at = w.find("Error Number");
    if (at != std::string::npos) return static_cast<int>(ReadNumber(w.substr(at + 12)));
  }
  return 0;
}

int DataLines(const Rig& rig) {
  const std::filesystem::path csv = rig.Folder() / "data" / "B1.csv";
  if (!std::filesystem::exists(csv)) return -1;
  std::ifstream in(csv, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  return lines - 16;  // the block's header
}

Seen Cell(const Row& row, Bench& b) {
  const bool viaModem = row.fault == Fault::DropLine || row.exchange == Exchange::Modem;
  Seen seen;
  if (row.exchange != Exchange::Modem && !b.Link(viaModem)) {
    ADD_FAILURE() << "no link before the exchange\n" << b.rig.ScreenDump();
    return seen;
  }
  if (row.exchange == Exchange::Modem) {
    b.rig.Start(900);
    if (row.fault == Fault::Silence) {
      sim::ModemConfig mc;
      mc.outcome = sim::DialOutcome::NoAnswer;
      b.modem.SetConfig(mc);
    } else if (row.fault == Fault::DropLine) {
      sim::ModemConfig mc;
      mc.dropLineAfter = 9'000'000;  // just after the CONNECT: within the status read
      b.modem.SetConfig(mc);
    }
  }
  if (row.fault == Fault::DropLine && row.exchange != Exchange::Modem) {
    sim::ModemConfig mc;
    mc.dropLineAfter = 1;  // at once: the carrier is lost before the request
    b.modem.SetConfig(mc);
  } else if (!(row.exchange == Exchange::Modem && row.fault == Fault::Silence)) {
    b.logger.InjectFaults(FaultsFor(row));
  }

  b.rig.console().failures.SetObserver([&seen](const PlatformError& e) {
    if (e.code() == kDeviceIoError) ++seen.overflows;
  });
  Operator op(b.rig);
  if (row.exchange == Exchange::Modem) op.Type("Enter the Remote Telephone Number", "5551234\r");
  const auto burst = [&b] { b.rig.platform().peerSerial().Burst(std::vector<uint8_t>(kBurst, 'U')); };
  if (row.fault == Fault::Flood) {
    // In the middle of a download or of the dialling, else just before the
    // exchange.
    if (IsDownload(row.exchange) || row.exchange == Exchange::SettingsBlock)
      op.When("Saving Statistics # 3", {}, burst);
    else if (row.exchange == Exchange::Modem) op.When("Dialling Remote Logger", {}, burst);
    else burst();
  }
  if (IsDownload(row.exchange) || row.exchange == Exchange::SettingsBlock)
    op.When("Press <ENTER> to Continue", {"\r"});
  op.When("Press Escape to Quit", {keys::kEsc});
  const double start = b.rig.ElapsedMs();
  try {
    RunExchange(row.exchange, b);
    seen.way = Way::Returned;
  } catch (const RestartUnwind&) {
    seen.way = Way::Restart;
  } catch (const MainLoopUnwind&) {
    seen.way = Way::MainLoop;
  } catch (const ProgramEnd&) {
    if (op.Saw("You Are Attempting to Link to an KX-010")) seen.way = Way::Refused;
  } catch (const std::runtime_error&) {
    // The rig's limit of virtual time: the exchange hung.
  }
  seen.seconds = (b.rig.ElapsedMs() - start) / 1000.0;
  seen.code = CodeShown(op);
  seen.linked = b.rig.console().link.Linked();
  seen.kept = DataLines(b.rig);
  b.rig.console().failures.SetObserver({});
  for (const std::string& w : op.Windows()) seen.windows += w + "\n";
  return seen;
}

// With the logger well again, the console goes on: linked, a status read
// works (after a lost telephone line it fails with 77 and unlinks, as the
// console cannot know the line is gone); unlinked, the link key links.
void GoesOn(const Row& row, Bench& b) {
  b.logger.InjectFaults(sim::Faults{});
  b.modem.SetConfig(sim::ModemConfig{});
  Console& c = b.rig.console();
  Operator op(b.rig);
  op.Type("Enter the Remote Telephone Number", "5551234\r");
  try {
    // The operator's next key comes a moment later: the stray bytes of an
    // over-long answer have arrived by then.
    c.runtime.Delay(300, false);
    if (c.link.Linked() && row.fault == Fault::DropLine) {
      EXPECT_THROW(c.link.ReadLoggerStatus(), RestartUnwind);
      EXPECT_FALSE(c.link.Linked());
    }
    if (c.link.Linked()) c.link.ReadLoggerStatus();
    else c.ToggleLink();
  } catch (const RestartUnwind&) {
    ADD_FAILURE() << "restarted after the fault had gone";
  } catch (const MainLoopUnwind&) {
    ADD_FAILURE() << "abandoned after the fault had gone";
  } catch (const std::runtime_error&) {
    ADD_FAILURE() << "hung after the fault had gone\n" << b.rig.ScreenDump();
  }
  EXPECT_TRUE(c.link.Linked()) << "not linked after the fault had gone\n" << b.rig.ScreenDump();
}

std::string Describe(const Seen& s) {
  std::ostringstream o;
  o << "way " << (s.way ? static_cast<int>(*s.way) : -1) << ", code " << s.code << ", linked " << s.linked << ", "
    << s.seconds << " s, kept " << s.kept << ", overflows " << s.overflows << "\nwindows:\n"
    << s.windows;
  return o.str();
}

class FaultMatrix : public ::testing::TestWithParam<Exchange> {};

TEST_P(FaultMatrix, EveryFaultEndsAsItShould) {
  for (const Row& row : kRows) {
    if (row.exchange != GetParam()) continue;
    const std::string what = std::string(Name(row.exchange)) + " / " + Name(row.fault);
    SCOPED_TRACE(what);
    Bench b(row.exchange, row.fault == Fault::DropLine || row.exchange == Exchange::Modem);
    const Seen seen = Cell(row, b);
    if (!seen.way) {
      ADD_FAILURE() << "did not end\n" << Describe(seen) << b.rig.ScreenDump();
      continue;
    }
    EXPECT_EQ(*seen.way, row.way) << Describe(seen);
    EXPECT_EQ(seen.code, row.code) << Describe(seen);
    EXPECT_EQ(seen.linked, row.linked) << Describe(seen);
    if (row.budget.about)
      EXPECT_NEAR(seen.seconds, row.budget.seconds, std::max(1.0, row.budget.seconds / 20)) << Describe(seen);
    else EXPECT_LE(seen.seconds, row.budget.seconds) << Describe(seen);
    EXPECT_EQ(seen.kept, row.kept) << Describe(seen);
    EXPECT_EQ(seen.overflows, row.fault == Fault::Flood ? 1 : 0) << Describe(seen);
    if (*seen.way != Way::Refused) GoesOn(row, b);
  }
}

INSTANTIATE_TEST_SUITE_P(Exchanges, FaultMatrix,
                         ::testing::Values(Exchange::Status, Exchange::Clock, Exchange::Options, Exchange::Level,
                                           Exchange::Header, Exchange::SettingsBlock, Exchange::Timers,
                                           Exchange::Recorder, Exchange::DownloadStreamed,
                                           Exchange::DownloadAcknowledged, Exchange::Modem),
                         [](const ::testing::TestParamInfo<Exchange>& info) {
                           std::string n = Name(info.param);
                           n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
                           return n;
                         });

}  // namespace
}  // namespace kx410::test
