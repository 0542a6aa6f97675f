/*
 * Turns the argument words into a CommandLine record, or into one line of text saying why they are
 * not one. ParseCommandLine first picks out the global options, wherever they stand, and gathers
 * the other words in a second list. The first word of that list selects a parser, which must use
 * up the rest. A broken rule throws Failure from any depth, and ParseCommandLine turns it into
 * nullopt and the error text. Nothing here opens a file or a port.
 */
#include "batch/command_line.h"

#include <array>
#include <functional>
#include <map>

#include "plot/plot_file.h"

namespace kx410::batch {

namespace {

// The dial prompt's field holds 25 characters, the file name prompt's 8.
constexpr size_t kNumberField = 25;
constexpr size_t kNameField = 8;

// The error text for --baud spells these rates out again, as does Usage, so a change here has to
// be made in all three places.
constexpr std::array<int, 5> kRates = {1200, 2400, 4800, 9600, 19200};

// A word the batch can type at one of the console's prompts: printable
// characters only, since ENTER, ESC and BackSpace are keys of the prompt.
bool Typeable(const std::string& text) {
  // The casts matter where char is signed: a byte of 0x80 or more would be negative there, while
  // as unsigned it lies above 126. Empty text passes, so a caller that needs a character must
  // check for one itself.
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) return false;
  return true;
}

// The words of the command line, one at a time; "--name=value" counts as
// "--name value".
class Words {
 public:
  // Only a word that starts with "--" is cut, and only at its first "=". So "--folder=a=b" gives
  // "--folder" and "a=b", while a file name such as "a=b.csv" stays whole. "--out=" gives an empty
  // second word, which counts as a value.
  explicit Words(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
      const size_t eq = a.find('=');
      if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
        Add(a.substr(0, eq), true);
        Add(a.substr(eq + 1), false);
      } else {
        Add(a, false);
      }
    }
  }
  Words() = default;
  void Add(std::string word, bool joined) {
    words_.push_back(std::move(word));
    joined_.push_back(joined);
  }
  // Peek, PeekJoined and Take index without a check, so Done must have been false just before each
  // of them.
  bool Done() const { return next_ >= words_.size(); }
  const std::string& Peek() const { return words_[next_]; }
  bool PeekJoined() const { return joined_[next_]; }
  std::string Take() { return words_[next_++]; }
  // The value of the option just taken.
  std::optional<std::string> Value() {
    if (Done()) return std::nullopt;
    return Take();
  }
  // Whether the option just taken carried its value after "=".
  bool LastJoined() const { return next_ > 0 && joined_[next_ - 1]; }

 private:
  std::vector<std::string> words_;
  std::vector<bool> joined_;
  size_t next_ = 0;
};

// A lone "-" is not an option, which lets it stand for standard output after --out. A negative
// number such as "-5" does count as one here, so code that accepts such values must not use this
// test.
bool IsOption(const std::string& w) { return w.size() > 1 && w[0] == '-'; }

// Carries the reason up to ParseCommandLine. It does not derive from std::exception, so a handler
// for that type would not catch it.
struct Failure {
  std::string text;
};

// Call it right after the option itself was taken, since the value is simply the next word. An
// empty value is let through.
std::string NeedValue(Words& words, const std::string& option) {
  const auto v = words.Value();
  // A value may start with "-" (a negative start line or scale); only an
  // option word cannot be one.
  if (!v || v->rfind("--", 0) == 0) throw Failure{option + " needs a value"};
  return *v;
}

// Stricter than NeedValue: any option-like word is refused, so "download 3 -x" reports a missing
// NAME instead of taking "-x" for it. The word is only peeked at until it has passed.
std::string NeedArgument(Words& words, const std::string& command, const std::string& what) {
  if (words.Done() || IsOption(words.Peek())) throw Failure{command + " needs " + what};
  return words.Take();
}

// For parsers without an option loop of their own; it keeps surplus words from being silently
// ignored.
void NoMoreArguments(Words& words, const std::string& command) {
  if (!words.Done()) throw Failure{"unexpected \"" + words.Peek() + "\" after " + command};
}

// A value the plot's own entry rule accepts for its row.
double PlotEntry(int row, const std::string& text, const std::string& option, const char* what) {
  // Text the row's rule refuses ends the parse here, so callers get a plain number. They narrow it
  // to int16_t or float, so the rule for the row must keep it within the range of that type.
  const auto v = ScaleEntryValue(row, text);
  if (!v) throw Failure{option + " needs " + what + ", found \"" + text + "\""};
  return *v;
}

// Takes one global option, with its value if it has one, from the front of the words. On false
// nothing has been taken, and the caller must move the word on itself or its loop would not
// advance.
bool TakeGlobal(Words& words, CommandLine& line) {
  const std::string w = words.Peek();
  LinkOptions& o = line.options;
  if (w == "--help" || w == "-h") line.help = true;
  else if (w == "--version") line.version = true;
  else if (w == "--quiet" || w == "-q") o.quiet = true;
  else if (w == "--pulse") o.pulse = true;
  else if (w == "--dry-run") o.dryRun = true;
  else if (w != "--def" && w != "--port" && w != "--baud" && w != "--modem" && w != "--folder" && w != "--log")
    return false;
  // This has to come before the branches below: NeedValue reads the word after the option, and
  // LastJoined looks back at the option.
  words.Take();
  if (w == "--def") o.definitionsPath = NeedValue(words, w);
  else if (w == "--port") o.port = NeedValue(words, w);
  else if (w == "--folder") o.folder = NeedValue(words, w);
  else if (w == "--log") o.log = NeedValue(words, w);
  else if (w == "--baud") {
    const std::string v = NeedValue(words, w);
    // Zero marks that no rate matched. The comparison is of text, so "9600" is found but "09600"
    // is refused.
    int baud = 0;
    for (const int r : kRates)
      if (v == std::to_string(r)) baud = r;
    if (baud == 0) throw Failure{"--baud must be 1200, 2400, 4800, 9600 or 19200, not \"" + v + "\""};
    o.baud = baud;
  } else if (w == "--modem") {
    const std::string v = NeedValue(words, w);
    if (v.empty() || v.size() > kNumberField || !Typeable(v))
      throw Failure{"--modem needs a telephone number of 1 to 25 printable characters"};
    o.modemNumber = v;
  } else if (words.LastJoined()) {
    // Only the plain flags get this far. "--quiet=1" was cut into two words, and without this
    // check the "1" would be left over and be read as a command or an argument.
    throw Failure{w + " takes no value"};
  }
  return true;
}

Command ParseStatus(Words& words) {
  StatusCommand c;
  while (!words.Done()) {
    const std::string w = words.Take();
    if (w == "--json") c.json = true;
    else throw Failure{"status takes only --json, not \"" + w + "\""};
  }
  return c;
}

Command ParseClock(Words& words) {
  ClockCommand c;
  while (!words.Done()) {
    const std::string w = words.Take();
    if (w == "--set") c.set = true;
    else throw Failure{"clock takes only --set, not \"" + w + "\""};
  }
  return c;
}

Command ParseDownload(Words& words) {
  DownloadCommand c;
  const std::string buffer = NeedArgument(words, "download", "a BUFFER (1 to 8, or all) and a NAME");
  // The length test comes first so that "10" is refused and not read as buffer 1. '3' - '0' gives
  // 3; a typed "0" is refused, as 0 is kept to mean all buffers.
  if (buffer == "all" || buffer == "ALL") c.buffer = 0;
  else if (buffer.size() == 1 && buffer[0] >= '1' && buffer[0] <= '8') c.buffer = buffer[0] - '0';
  else throw Failure{"BUFFER must be 1 to 8 or all, not \"" + buffer + "\""};
  c.name = NeedArgument(words, "download", "a NAME for the data files");
  // Only the length is the grammar's: the console's field stops at the
  // eighth character. The characters are checked as the Save dialog checks
  // them, in its words, before the port is opened.
  if (c.name.size() > kNameField)
    throw Failure{"NAME has 1 to 8 characters, as the console's file name field: \"" + c.name + "\""};
  NoMoreArguments(words, "download BUFFER NAME");
  return c;
}

// The --store word is still in the list, since ParseExport only peeked at it, and the loop takes
// it like the other options. An option given twice keeps its last value.
Command ParseStoreExport(Words& words) {
  StoreExportCommand c;
  while (!words.Done()) {
    const std::string w = words.Take();
    if (w == "--store") c.store = NeedValue(words, w);
    else if (w == "--serial") c.serial = NeedValue(words, w);
    else if (w == "--from") c.from = NeedValue(words, w);
    else if (w == "--to") c.to = NeedValue(words, w);
    else if (w == "--out") {
      c.out = NeedValue(words, w);
      // Clearing the value makes "-" the same as no --out at all, and also undoes an earlier --out
      // FILE.
      if (*c.out == "-") c.out.reset();
    } else throw Failure{"export --store takes --serial, --from, --to and --out, not \"" + w + "\""};
  }
  return c;
}

Command ParseExport(Words& words) {
  // Only the first word after the command decides between the two forms. "--store=PATH" is
  // recognised too, because Words has already cut it in two.
  if (!words.Done() && words.Peek() == "--store") return ParseStoreExport(words);
  ExportCommand c;
  c.dataFile = NeedArgument(words, "export", "a DATAFILE");
  while (!words.Done()) {
    const std::string w = words.Take();
    if (w == "--out") {
      c.out = NeedValue(words, w);
      if (*c.out == "-") c.out.reset();  // standard output, as other tools take "-"
    } else throw Failure{"export takes only --out FILE, not \"" + w + "\""};
  }
  return c;
}

Command ParseSync(Words& words) {
  SyncCommand c;
  while (!words.Done()) {
    const std::string w = words.Take();
    if (w == "--json") c.json = true;
    else if (w == "--files") c.files = true;
    else if (w == "--store") c.store = NeedValue(words, w);
    else if (w == "--set-clock-if-off") {
      const std::string v = NeedValue(words, w);
      // Digits only, so a sign is refused, and six at most: the largest value is 999999, which
      // fits an int, so std::stoi cannot throw below.
      if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
        throw Failure{"--set-clock-if-off needs a number of seconds, not \"" + v + "\""};
      c.setClockIfOff = std::stoi(v);
    } else
      throw Failure{"sync takes --store PATH, --set-clock-if-off SECONDS, --json and --files, not \"" + w + "\""};
  }
  return c;
}

Command ParsePlot(Words& words) {
  PlotCommand c;
  c.dataFile = NeedArgument(words, "plot", "a DATAFILE");
  // Kept apart from the text because an empty c.png could not tell an option never given from one
  // given an empty value.
  bool png = false;
  while (!words.Done()) {
    const std::string w = words.Take();
    if (w == "--png") {
      c.png = NeedValue(words, w);
      png = true;
    } else if (w == "--start") {
      c.startLine = static_cast<int16_t>(
          PlotEntry(kStartLineRow, NeedValue(words, w), w, "a line number of -32768 to 32767"));
    } else if (w == "--count") {
      c.intervalCount = static_cast<int16_t>(
          PlotEntry(kIntervalCountRow, NeedValue(words, w), w, "a count of 1 to 32767"));
    } else if (w == "--scale") {
      const std::string v = NeedValue(words, w);
      // The first colon divides the value: "-10:50" gives "-10" and "50". A side left empty, or a
      // second colon in the maximum, is left to PlotEntry to judge.
      const size_t colon = v.find(':');
      if (colon == std::string::npos) throw Failure{"--scale needs MIN:MAX in dB, found \"" + v + "\""};
      c.scaleMin = static_cast<float>(PlotEntry(kScaleMinRow, v.substr(0, colon), w, "MIN:MAX in dB"));
      c.scaleMax = static_cast<float>(PlotEntry(kScaleMaxRow, v.substr(colon + 1), w, "MIN:MAX in dB"));
    } else {
      throw Failure{"plot takes --png, --start, --count and --scale, not \"" + w + "\""};
    }
  }
  if (!png) throw Failure{"plot needs --png FILE"};
  return c;
}

Command ParseListPorts(Words& words) {
  NoMoreArguments(words, "list-ports");
  return ListPortsCommand{};
}

}  // namespace

// The error text is written only when the result is nullopt; on success it keeps whatever it held.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error) {
  CommandLine line;
  Words all(args);
  try {
    // The options stand before or after the command, as scripting users
    // expect of command-line tools; the command's own words keep their order.
    Words words;
    // For "status --baud 9600 --json" the loop moves "status" and "--json" to the second list and
    // puts 9600 in the options. Options that are not global move too, followed by their values,
    // for the command's parser to judge.
    while (!all.Done()) {
      if (IsOption(all.Peek()) && TakeGlobal(all, line)) continue;
      const bool joined = all.PeekJoined();
      words.Add(all.Take(), joined);
    }
    // Stands before the checks for a command, so that --help works alone or beside a wrong
    // command. The command member then still holds its default, a StatusCommand. A faulty global
    // option has already thrown by now.
    if (line.help || line.version) return line;
    if (words.Done()) throw Failure{"no command given"};
    // A command's own options must follow its name: "--json status" ends here.
    if (IsOption(words.Peek())) throw Failure{"unknown option \"" + words.Peek() + "\""};
    const std::map<std::string, std::function<Command(Words&)>> commands = {
        {"status", ParseStatus}, {"clock", ParseClock}, {"download", ParseDownload},
        {"export", ParseExport}, {"plot", ParsePlot},   {"list-ports", ParseListPorts},
        {"sync", ParseSync}};
    const std::string name = words.Take();
    const auto it = commands.find(name);
    if (it == commands.end()) throw Failure{"unknown command \"" + name + "\""};
    line.command = it->second(words);
    // Checked after the command's own parser, so a mistake in its arguments is reported first. A
    // new command that links has to be added to this list as well as to the map.
    if (line.options.dryRun && name != "status" && name != "clock" && name != "download" && name != "sync")
      throw Failure{"--dry-run is for the commands that link: status, clock, download and sync"};
  } catch (const Failure& f) {
    error = f.text;
    return std::nullopt;
  }
  return line;
}

// Fixed text, not derived from the parsers, so any change to a command, an option or its range has
// to be repeated here.
std::string Usage() {
  return "Usage:\n"
         "  kx410-batch [OPTIONS] status [--json]\n"
         "  kx410-batch [OPTIONS] clock [--set]\n"
         "  kx410-batch [OPTIONS] download BUFFER NAME     BUFFER 1..8, or all (Dump ALL)\n"
         "  kx410-batch export DATAFILE.csv [--out FILE]   a tidy CSV of a saved data file (- or no\n"
         "                                                 --out: standard output)\n"
         "  kx410-batch plot DATAFILE.csv --png FILE [--start LINE] [--count N] [--scale MIN:MAX]\n"
         "  kx410-batch [OPTIONS] list-ports               the serial devices, and those behind COM1 and COM2\n"
         "  kx410-batch [OPTIONS] sync [--store PATH] [--set-clock-if-off SECONDS] [--json] [--files]\n"
         "                                                 store what the store lacks (kx410.sqlite)\n"
         "  kx410-batch export --store PATH [--serial S] [--from ISO] [--to ISO] [--out FILE]\n"
         "                                                 the store's interval records as a tidy CSV\n"
         "\n"
         "Options, before or after the command (each defaults to what KX410.DEF in the\n"
         "working folder says):\n"
         "  --def PATH       the definitions file\n"
         "  --port PATH      the serial device behind the file's COM port\n"
         "  --baud N         1200, 2400, 4800, 9600 or 19200\n"
         "  --modem NUMBER   dial the logger through the modem\n"
         "  --pulse          pulse dialling (with --modem)\n"
         "  --folder DIR     the data folder\n"
         "  --log FILE       every byte both ways, with time stamps, appended\n"
         "  --quiet          no progress on the terminal\n"
         "  --dry-run        read the settings, open and close the port, send nothing\n"
         "  --help, --version\n"
         "\n"
         "Exit status: 0 done; 1 anything else; 2 usage; 3 the logger did not answer;\n"
         "4 the serial port or the modem failed; 5 a file could not be written or read.\n";
}

}  // namespace kx410::batch
