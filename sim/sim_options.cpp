/*
 * Turns the simulator's command line into one SimOptions, or throws std::invalid_argument at the
 * first argument it cannot accept. ParseOptions walks the arguments once from left to right and
 * passes each value through the small checked readers above it, which put the option's name into
 * their messages. Settings land straight in the nested logger, modem and pacing structures, so a
 * repeated option overwrites its earlier value, except that prefilled buffers and different faults
 * add up. Rules that join two options, and the weekday of the start time, wait until the whole
 * line has been read.
 */
#include "sim/sim_options.h"

#include "sim/calendar.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace kx410::sim {
namespace {

// An empty string gives no items, and a separator at the very end adds none: "1,2," gives two. An
// empty item in the middle is kept, so "1,,2" gives three and the number readers then refuse the
// empty one.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

// The whole text must be the number: for "12x" stol stops after 2 of 3 characters, so the value is
// refused rather than read as 12. Both bounds are allowed values.
long Integer(const std::string& option, const std::string& text, long lo, long hi) {
  size_t used = 0;
  long v = 0;
  try {
    v = std::stol(text, &used);
  } catch (const std::exception&) {
    // Text without digits and a number too big for a long both end here, so the caller sees the
    // same message as for a value out of range.
    used = 0;
  }
  if (used == 0 || used != text.size() || v < lo || v > hi)
    throw std::invalid_argument(option + ": expected a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + ", got \"" + text + "\"");
  return v;
}

double Real(const std::string& option, const std::string& text, double lo, double hi) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The range test is written as a negated "inside" because stod also reads "nan": each comparison
  // with NaN is false, so v < lo || v > hi would let it through.
  if (used == 0 || used != text.size() || !(v >= lo && v <= hi))
    throw std::invalid_argument(option + ": expected a number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + ", got \"" + text + "\"");
  return v;
}

// Each character stands for its own byte value, with no separators; repeats collapse, so "BVB"
// gives two commands.
std::set<uint8_t> CommandSet(const std::string& option, const std::string& text) {
  if (text.empty()) throw std::invalid_argument(option + ": name the command letters");
  return std::set<uint8_t>(text.begin(), text.end());
}

// Splits "kind:argument" at the first colon and sets the one field that belongs to the kind; the
// other fields stay, so several --fault options combine. The exceptions are "short" and "long",
// which write the same signed field: "short:3" stores -3, and a later "long:2" replaces it with 2.
// A kind that needs a number but has no colon gets an empty argument, which Integer or Real
// refuses.
void Fault(SimOptions& o, const std::string& text) {
  const auto colon = text.find(':');
  // Without a colon, npos as the length takes the whole text.
  const std::string kind = text.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : text.substr(colon + 1);
  const std::string opt = "--fault " + kind;
  Faults& f = o.logger.faults;
  if (kind == "silent") f.silent = true;
  else if (kind == "ignore") f.ignoredCommands = CommandSet(opt, arg);
  else if (kind == "short") f.replyLengthChange = -static_cast<int>(Integer(opt, arg, 1, 100));
  else if (kind == "long") f.replyLengthChange = static_cast<int>(Integer(opt, arg, 1, 100));
  else if (kind == "garbage") f.garbageBeforeReply = static_cast<int>(Integer(opt, arg, 1, 100));
  else if (kind == "corrupt") f.corruptRecordEvery = static_cast<int>(Integer(opt, arg, 1, 100000));
  else if (kind == "truncate") f.truncateRecordEvery = static_cast<int>(Integer(opt, arg, 1, 100000));
  else if (kind == "stop-after") f.stopDownloadAfter = static_cast<int>(Integer(opt, arg, 1, 100000));
  else if (kind == "noise") f.noiseEvery = static_cast<int>(Integer(opt, arg, 1, 100000));
  else if (kind == "drop-line")
    o.modemConfig.dropLineAfter = static_cast<Micros>(Real(opt, arg, 0.1, 86400) * 1e6);
  else throw std::invalid_argument("--fault: unknown fault \"" + kind + "\"");
}

CalendarTime StartTime(const std::string& text) {
  CalendarTime t;
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
  // The first pattern stops at the "T" of "2026-12-20T21:00:00" with three fields read, so the ISO
  // form needs this second try, which reads all six from the beginning again.
  if (n != 6)
    n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second);
  if (n != 6 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59 || t.year < 1900 || t.year > 2155)
    throw std::invalid_argument("--start: expected \"YYYY-MM-DD HH:MM:SS\", got \"" + text + "\"");
  // ParseOptions fills it in after its loop; until then the weekday does not match the date.
  t.weekday = 0;  // worked out from the date below
  return t;
}

}  // namespace

// Nothing ties this text to the parser: names, ranges and defaults are repeated here by hand, so a
// change to an option has to be made in both places.
std::string UsageText() {
  return R"(kx410-sim: a simulated KX-410 noise logger on a pseudo-terminal.
It prints the terminal's device path on the first line and serves the
logger there until interrupted (Ctrl-C or SIGTERM).

  --baud N               the logger's rate: 1200, 2400, 4800, 9600 (default), 19200
  --options B0,B1,...    option bytes 0..9 (tape/aux, short Leq history, analog
                         stats, B&K 2155, extended memory, pressure, recorder
                         type, acknowledged download, 8, 9); default all 0
  --option N=V           set one option byte
  --serial AA-BB-CC      serial number groups (default 41-52-17)
  --prefill H[:I[:S]]    one more buffer with H hours of data at I minutes
                         (default 15) and short-term Leq every S seconds; repeatable
  --start "YYYY-MM-DD HH:MM:SS"   the logger clock at start (default: the host's time now)
  --accel X              simulated seconds per real second (default 1)
  --seed N               seed of the sound field (default 1)
  --ambient DB           mean background level (default 48); above 127 the
                         records' level bytes reach 255
  --battery N            the battery's charge at start, percent (default 96)
  --modem                put a Hayes modem in front of the logger
  --modem-result R       connect (default), no-carrier or silent
  --dial-time SECONDS    time from dialling to the result (default 8)
  --fault F              silent | ignore:LETTERS | short:N | long:N | garbage:N |
                         corrupt:N | truncate:N | stop-after:N | noise:N |
                         drop-line:SECONDS;
                         repeatable
  --transcript FILE      log every byte in both directions with time stamps, and
                         every change of the line's settings ("line 9600 8N2 RTS/CTS")
  --open-report FILE     write a line to FILE at each open and close of the
                         pseudo-terminal: how many host processes hold it (and
                         which), the most that held it at once, the opens told
  --listen HOST:PORT     serve the logger on a TCP port instead (port 0: any free
                         one); the first line of output is then tcp://HOST:PORT
  --rfc2217              with --listen: speak Telnet's COM-PORT option (RFC 2217),
                         which sets the line; the first line is rfc2217://HOST:PORT
  --pace                 hold every byte in both directions to the line's rate
                         (a pseudo-terminal has none of its own), as a cable would
  --turnaround MS        with --pace, the logger's pause before each answer
                         (default 2)
  --precise              with --pace, keep to the schedule by spinning rather than
                         trusting timed wake-ups (for benches; costs CPU); prints
                         how late the bytes were on standard error at the end
  --strict               miss a command whose payload comes before the logger is
                         ready for it (200 ms after "B", 50 ms after "V", ...)
  --version              the version
  --help                 this text
)";
}

SimOptions ParseOptions(const std::vector<std::string>& args) {
  SimOptions o;
  // Standalone, the logger forgives a host that sends too soon unless told
  // otherwise: a pseudo-terminal without --pace carries no line time.
  o.logger.strict = false;
  // A reference, so setting it below sets the field in the result.
  bool& startGiven = o.startGiven;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    std::string value;
    bool inlineValue = false;
    // Splits "--name=value" at the first '=' only, so that "--option=3=5" becomes "--option" with
    // the value "3=5". Arguments that do not begin with "--" are left whole.
    if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos && a != "--option") {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inlineValue = true;
    }
    // Fetches the current option's value, from behind the '=' or from the following argument. The
    // second case moves i forward, so a branch must call this once at most, or it would swallow
    // the next option.
    auto next = [&]() -> std::string {
      if (inlineValue) return value;
      if (i + 1 >= args.size()) throw std::invalid_argument(a + ": a value is missing");
      return args[++i];
    };
    if (a == "--version") {
      o.version = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--baud") {
      const long b = Integer(a, next(), 1200, 19200);
      // Integer only sets the outer limits: 7200 passes it and is refused here.
      if (b != 1200 && b != 2400 && b != 4800 && b != 9600 && b != 19200)
        throw std::invalid_argument("--baud: the logger runs at 1200, 2400, 4800, 9600 or 19200");
      o.logger.baud = static_cast<int>(b);
    } else if (a == "--options") {
      const auto items = Split(next(), ',');
      // The upper limit also keeps k within option bytes 0 to 9 in the loop below. A shorter list
      // sets the first bytes and leaves the rest as they were.
      if (items.empty() || items.size() > 10) throw std::invalid_argument("--options: give 1 to 10 bytes");
      for (size_t k = 0; k < items.size(); ++k)
        o.logger.options.optionByte[k] = static_cast<uint8_t>(Integer(a, items[k], 0, 255));
    } else if (a == "--option") {
      const std::string v = next();
      const auto eq = v.find('=');
      if (eq == std::string::npos) throw std::invalid_argument("--option: expected N=V");
      // The range 0 to 9 is what makes n usable as an index: "7=1" sets byte 7 to 1, while "10=1"
      // throws before anything is stored.
      const long n = Integer(a, v.substr(0, eq), 0, 9);
      o.logger.options.optionByte[static_cast<size_t>(n)] = static_cast<uint8_t>(
          Integer(a, v.substr(eq + 1), 0, 255));
    } else if (a == "--serial") {
      const auto items = Split(next(), '-');
      if (items.size() != 3) throw std::invalid_argument("--serial: expected AA-BB-CC");
      for (size_t k = 0; k < 3; ++k)
        o.logger.options.serial[k] = static_cast<uint8_t>(Integer(a, items[k], 0, 99));
    } else if (a == "--prefill") {
      const auto items = Split(next(), ':');
      if (items.empty() || items.size() > 3) throw std::invalid_argument("--prefill: expected H[:I[:S]]");
      // Tested before the new buffer is added, so the eighth is accepted and the ninth refused.
      if (o.logger.prefill.size() == 8) throw std::invalid_argument("--prefill: the logger has eight buffers");
      // Parts left out keep the defaults of PrefilledBuffer. "24:5:2" gives 24 hours, a 5-minute
      // interval and short-term Leq every 2 seconds.
      PrefilledBuffer p;
      p.title = "Prefilled " + std::to_string(o.logger.prefill.size() + 1);
      p.hours = Real(a, items[0], 0.02, 24 * 90);
      if (items.size() > 1) {
        p.statInterval = static_cast<int>(Integer(a, items[1], 1, 60));
        const int ok[] = {1, 2, 3, 4, 5, 6, 10, 15, 20, 30, 60};
        // Not every whole number in the range is an interval the logger takes: 7 gets past Integer
        // and fails here.
        if (std::find(std::begin(ok), std::end(ok), p.statInterval) == std::end(ok))
          throw std::invalid_argument("--prefill: the interval must be 1, 2, 3, 4, 5, 6, 10, 15, 20, 30 or 60");
      }
      if (items.size() > 2) p.stlSeconds = static_cast<int>(Integer(a, items[2], 0, 15));
      o.logger.prefill.push_back(p);
    } else if (a == "--start") {
      o.logger.start = StartTime(next());
      startGiven = true;
    } else if (a == "--accel") {
      o.logger.timeScale = Real(a, next(), 0.001, 100000);
    } else if (a == "--ambient") {
      o.logger.ambient.ambientDb = Real(a, next(), 0, 140);
    } else if (a == "--battery") {
      o.logger.batteryPercent = static_cast<int>(Integer(a, next(), 0, 100));
    } else if (a == "--seed") {
      o.logger.seed = static_cast<uint64_t>(Integer(a, next(), 0, 2147483647));
    } else if (a == "--modem") {
      // Without this test "--modem=no" would switch the modem on.
      if (inlineValue) throw std::invalid_argument("--modem takes no value");
      o.modem = true;
    } else if (a == "--modem-result") {
      const std::string v = next();
      if (v == "connect") o.modemConfig.outcome = DialOutcome::Connect;
      else if (v == "no-carrier") o.modemConfig.outcome = DialOutcome::NoCarrier;
      else if (v == "silent") o.modemConfig.outcome = DialOutcome::NoAnswer;
      else throw std::invalid_argument("--modem-result: expected connect, no-carrier or silent");
    } else if (a == "--dial-time") {
      // Seconds become microseconds, so 8 is stored as 8000000 and fractions such as 0.5 work.
      o.modemConfig.dialTime = static_cast<Micros>(Real(a, next(), 0, 600) * 1e6);
    } else if (a == "--fault") {
      Fault(o, next());
    } else if (a == "--pace") {
      if (inlineValue) throw std::invalid_argument("--pace takes no value");
      o.pacing.on = true;
    } else if (a == "--precise") {
      if (inlineValue) throw std::invalid_argument("--precise takes no value");
      o.pacing.precise = true;
    } else if (a == "--strict") {
      if (inlineValue) throw std::invalid_argument("--strict takes no value");
      o.logger.strict = true;
    } else if (a == "--turnaround") {
      // Given in milliseconds and kept in microseconds: 2 becomes 2000.
      o.pacing.turnaround = static_cast<Micros>(Real(a, next(), 0, 10000) * 1000);
    } else if (a == "--listen") {
      o.listen = next();
      // The last colon separates the port, so a host that has colons itself stays in one piece:
      // "::1:4000" is host "::1" and port 4000.
      const auto colon = o.listen.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == o.listen.size())
        throw std::invalid_argument("--listen: expected HOST:PORT");
      // Called only for its check; the port stays part of the text in o.listen.
      Integer(a, o.listen.substr(colon + 1), 0, 65535);
    } else if (a == "--rfc2217") {
      if (inlineValue) throw std::invalid_argument("--rfc2217 takes no value");
      o.rfc2217 = true;
    } else if (a == "--transcript") {
      o.transcriptPath = next();
      // "--transcript=" yields an empty value, which elsewhere means that no transcript is wanted,
      // so it would be dropped without a word.
      if (o.transcriptPath.empty()) throw std::invalid_argument("--transcript: a file name is missing");
    } else if (a == "--open-report") {
      o.openReportPath = next();
      if (o.openReportPath.empty()) throw std::invalid_argument("--open-report: a file name is missing");
    } else {
      // Quotes the argument as typed, since a has lost its "=value" part. i still points at it
      // because next() was not called.
      throw std::invalid_argument("unknown option \"" + args[i] + "\" (see --help)");
    }
  }
  // These checks follow the loop so that the order of options does not matter: "--precise --pace"
  // is as good as "--pace --precise".
  if (o.rfc2217 && o.listen.empty()) throw std::invalid_argument("--rfc2217 goes with --listen");
  if (o.pacing.precise && !o.pacing.on) throw std::invalid_argument("--precise goes with --pace");
  if (!o.listen.empty() && o.pacing.on) throw std::invalid_argument("--pace is for the pseudo-terminal");
  if (!o.listen.empty() && !o.openReportPath.empty())
    throw std::invalid_argument("--open-report is for the pseudo-terminal");
  // The weekday follows from the complete date. Without --start the field is left alone, as the
  // host's time is used instead.
  if (startGiven) o.logger.start.weekday = WeekdayOf(ToEpochSeconds(o.logger.start));
  return o;
}

}  // namespace kx410::sim
