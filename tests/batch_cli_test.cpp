// kx410-batch as users of command-line tools expect it: options after the
// command, "-" for standard output, a dry run, the name checked before the
// port, a failed standard output, the ports file beside the definitions
// file in use, list-ports, and the documented fields of status --json.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "batch/command_line.h"
#include "batch_support.h"
#include "sim/logger.h"
#include "sim/modem.h"

namespace kx410::test {
namespace {

namespace fs = std::filesystem;

// Runs kx410-batch inside the test process and checks its status, its two output streams, the
// files it leaves and the devices it would open. LinkedBatch joins the program to a simulated
// logger, whose buffers Prefilled supplies; RunBatchIn serves the commands that need no link. The
// export tests first download SITE1, so that there is a data file to export. The last part reads
// the field lists out of the README and the manual page and holds them against the fields and
// types that Python finds in the output of status --json.
sim::LoggerConfig Prefilled(int buffers = 2) {
  sim::LoggerConfig c;
  for (int k = 0; k < buffers; ++k) {
    sim::PrefilledBuffer b;
    b.title = "Site " + std::to_string(k + 1);
    b.hours = 2.0;
    b.statInterval = 15;
    c.prefill.push_back(b);
  }
  return c;
}

// For argument lists that must be accepted. If one is refused, the parser's message is reported
// and a default CommandLine is returned, so the calling test goes on to its own checks.
batch::CommandLine Parse(const std::vector<std::string>& args) {
  std::string error;
  const auto line = batch::ParseCommandLine(args, error);
  EXPECT_TRUE(line.has_value()) << error;
  return line.value_or(batch::CommandLine{});
}

// Each pair holds the same words in two orders. The download pair also puts --def between BUFFER
// and NAME and swaps the two ways of giving a value, so options must be taken out without
// disturbing the order of the arguments that remain.
TEST(BatchCommandLine, OptionsAfterTheCommandMeanWhatTheyMeanBeforeIt) {
  const struct {
    std::vector<std::string> before, after;
  } cases[] = {
      {{"--quiet", "status"}, {"status", "--quiet"}},
      {{"--def", "/site/KX410.DEF", "--port=/dev/ttyUSB0", "--dry-run", "download", "all", "NIGHT"},
       {"download", "all", "--def=/site/KX410.DEF", "NIGHT", "--dry-run", "--port", "/dev/ttyUSB0"}},
      {{"--modem", "555 0123", "--pulse", "--log", "t.log", "clock", "--set"},
       {"clock", "--set", "--log", "t.log", "--pulse", "--modem", "555 0123"}},
      {{"--folder", "/srv", "export", "a.csv", "--out", "b.csv"},
       {"export", "a.csv", "--out", "b.csv", "--folder", "/srv"}},
      {{"--baud", "2400", "list-ports"}, {"list-ports", "--baud", "2400"}},
  };
  // Options and command are compared apart, so a word that ends up on the wrong side shows in at
  // least one of them.
  for (const auto& c : cases) {
    const batch::CommandLine before = Parse(c.before), after = Parse(c.after);
    EXPECT_EQ(after.options, before.options) << c.after.front();
    EXPECT_EQ(after.command, before.command) << c.after.front();
  }
  const batch::CommandLine quietJson = Parse({"status", "--json", "-q"});
  EXPECT_TRUE(quietJson.options.quiet);
  EXPECT_EQ(std::get<batch::StatusCommand>(quietJson.command), batch::StatusCommand{true});
  EXPECT_TRUE(Parse({"download", "1", "A", "--dry-run"}).options.dryRun);
  // --help counts even after a command that is incomplete: without it, plot with no --png is a
  // usage error.
  EXPECT_TRUE(Parse({"plot", "a.csv", "--help"}).help);
  // "-" is standard output, as for other tools: no file of that name.
  EXPECT_EQ(std::get<batch::ExportCommand>(Parse({"export", "a.csv", "--out", "-"}).command).out, std::nullopt);
  EXPECT_EQ(std::get<batch::ExportCommand>(Parse({"export", "a.csv", "--out=-"}).command).out, std::nullopt);
}

TEST(BatchDownload, ANameTheSaveDialogRefusesEndsTheRunBeforeThePortIsOpened) {
  const std::string illegal = "kx410-batch: Illegal Character in Filename Use Alphanumeric Characters Only\n";
  // The message for all names buffer 0, because that is how the parser holds all. The two bytes
  // \xC3\x84 are a single letter in UTF-8, and neither byte is in A to Z.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"an empty name", {"download", "3", ""}, "kx410-batch: Enter a Filename for Statistical Buffer 3\n"},
      {"an empty name for all buffers",
       {"download", "all", ""},
       "kx410-batch: Enter a Filename for Statistical Buffer 0\n"},
      {"a letter outside A to Z", {"download", "1", "\xC3\x84"}, illegal},
      {"a control character", {"download", "1", "A\x1b"}, illegal},
      {"a dot", {"download", "1", "DATA.01"}, illegal},
      {"over a modem", {"--modem", "5551234", "download", "1", "A-B"}, illegal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Logger logger(Prefilled());
    // The modem is the peer in every case, though only the last one has --modem; each run ends
    // before the difference could matter.
    sim::Modem modem(logger, sim::ModemConfig{});
    LinkedBatch batch(ShippedFolder());
    const BatchResult r = batch.Run(&modem, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // No platform was asked for: no port opened, no call made.
    EXPECT_EQ(batch.platform, nullptr);
    EXPECT_TRUE(fs::is_empty(batch.folder / "data"));
  }
}

TEST(BatchDryRun, ReadsTheSettingsOpensAndClosesThePortAndSendsNothing) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int baud;
  } cases[] = {
      {"status", {"status", "--dry-run"}, 9600},
      {"a download", {"--dry-run", "--baud", "2400", "download", "1", "SITE1"}, 2400},
      {"the clock setting over a modem", {"clock", "--set", "--modem", "5551234", "--dry-run"}, 9600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Logger logger(Prefilled());
    sim::Modem modem(logger, sim::ModemConfig{});
    LinkedBatch batch(ShippedFolder());
    const BatchResult r = batch.Run(&modem, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // output begins and leaves the rest open. The baud is 9600 where no --baud is given, 2400 in
    // the download case.
    EXPECT_EQ(
        r.out.rfind("dry run: COM1 (/dev/ttyS0) opened at " + std::to_string(c.baud) + " baud and closed", 0), 0u)
        << r.out;
    // ASSERT, because the next lines read through this pointer. Unlike a refused name, a dry run
    // does get as far as the platform.
    ASSERT_NE(batch.platform, nullptr);
    const auto& line = batch.platform->peerSerial();
    // Exactly one open, closed again by the end, with no byte sent: so the logger has seen no
    // command and the modem has made no call.
    ASSERT_EQ(line.Opens().size(), 1u);
    EXPECT_EQ(line.Opens().front().baud, c.baud);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_TRUE(line.SentBytes().empty());
    EXPECT_TRUE(logger.CommandsSeen().empty());
    EXPECT_FALSE(modem.Connected());
    EXPECT_TRUE(fs::is_empty(batch.folder / "data"));
  }
  // What a real run would stop at, the dry run stops at too.
  sim::Logger logger(Prefilled());
  // In a bare temporary folder, without the shipped files, the run ends with 5, the status of file
  // errors. The unknown key in ports.conf gives 2, the same status as a usage error.
  LinkedBatch missing(MakeTempFolder());
  EXPECT_EQ(missing.Run(&logger, {"status", "--dry-run"}).status, 5);
  LinkedBatch badPorts(ShippedFolder());
  std::ofstream(badPorts.folder / "ports.conf") << "COM3 = /dev/x\n";
  const BatchResult r = badPorts.Run(&logger, {"status", "--dry-run"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown key \"COM3\""), std::string::npos) << r.err;
}

TEST(BatchExport, OutDashWritesTheTableToStandardOutput) {
  sim::Logger logger(Prefilled());
  LinkedBatch batch(ShippedFolder());
  ASSERT_EQ(batch.Run(&logger, {"download", "1", "SITE1"}).status, 0);
  // The export to a named file runs first and sets the measure: both spellings of the dash must
  // then print exactly the same bytes.
  const BatchResult file = RunBatchIn(batch.folder, {"export", "data/SITE1.csv", "--out", "table.csv"});
  ASSERT_EQ(file.status, 0) << file.err;
  const std::string table = ReadFileBytes(batch.folder / "table.csv");
  EXPECT_NE(table.find("Site 1"), std::string::npos) << table;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "data/SITE1.csv", "--out", "-"},
                                               std::vector<std::string>{"export", "data/SITE1.csv", "--out=-"}}) {
    const BatchResult r = RunBatchIn(batch.folder, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, table);
  }
  EXPECT_FALSE(fs::exists(batch.folder / "-"));
}

// Takes the call out of the README and runs it, so the documented arguments are tested and not a
// copy of them. Left to guess the type, pandas would read 053107 as the number 53107.
TEST(BatchExport, TheReadmesPandasCallKeepsASerialNumbersLeadingZero) {
  sim::LoggerConfig config = Prefilled(1);
  config.options.serial = {5, 31, 7};  // "053107"
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  ASSERT_EQ(batch.Run(&logger, {"download", "1", "SITE1"}).status, 0);
  ASSERT_EQ(RunBatchIn(batch.folder, {"export", "data/SITE1.csv", "--out", "table.csv"}).status, 0);
  // The call as the README gives it, with the export in place of "...".
  const std::string readme = ReadFileBytes(fs::path(KX410_SOURCE_DIR) / "README.md");
  std::smatch call;
  // call[1] is the text after "..., " up to the last bracket before the closing backtick, so
  // brackets within the arguments are kept. ASSERT, since the script cannot be built without it.
  ASSERT_TRUE(std::regex_search(readme, call, std::regex(R"(`pandas\.read_csv\(\.\.\., ([^`]*)\)`)")));
  const fs::path py = batch.folder / "read.py";
  // The stream is a temporary that ends with the statement, so the script is complete and closed
  // before Python is started on it.
  std::ofstream(py) << "import pandas, sys\n"
                    << "d = pandas.read_csv(sys.argv[1], " << call[1] << ")\n"
                    << "assert list(d['serial'].unique()) == ['053107'], d['serial']\n"
                    << "assert str(d['time'].dtype).startswith('datetime64'), d['time'].dtype\n";
  // Debian's interpreter, the one python3-pandas is installed for.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  // A failed assert in the script, like a pandas that cannot be imported, gives a status other
  // than 0.
  EXPECT_EQ(std::system((python + " " + py.string() + " " + (batch.folder / "table.csv").string()).c_str()), 0)
      << call[1];
}

// An output stream whose every write fails, as standard output on a full
// disk or to a reader that has gone.
class FailingOutput : public std::streambuf {
 protected:
  // Both ways into a stream buffer have to fail: overflow for single characters and xsputn for
  // runs of them. As no buffer is set, the first write already puts the stream in a failed state,
  // without waiting for a flush.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(BatchOutput, AFailedWriteToStandardOutputIsAFileError) {
  // The working folder of the runs below. The data file lies in the linked batch's folder instead,
  // which is why the cases name it by its path there.
  const fs::path folder = ShippedFolder();
  sim::Logger logger(Prefilled());
  LinkedBatch linked(ShippedFolder());
  ASSERT_EQ(linked.Run(&logger, {"download", "1", "SITE1"}).status, 0);
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"--help"}, 5},
      {{"--version"}, 5},
      {{"export", (linked.folder / "data/SITE1.csv").string()}, 5},
      {{"export", (linked.folder / "data/SITE1.csv").string(), "--out", "-"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    FailingOutput full;
    std::ostream out(&full);
    std::ostringstream err;
    batch::Environment env(out, err);
    env.workingFolder = folder;
    // FailingOutput leaves no system error behind, so the reason that the message must quote is
    // supplied here.
    env.outputFailure = [] { return std::string("No space left on device"); };
    // Called directly, and not through RunBatchIn, so that the failing stream can be handed in.
    const int status = batch::RunBatch(c.args, env);
    EXPECT_EQ(status, c.status);
    EXPECT_NE(err.str().find("kx410-batch: standard output could not be written: No space left on device\n"),
              std::string::npos)
        << err.str();
  }
  fs::remove_all(folder);
}

TEST(BatchPorts, ThePortsFileBesideTheDefinitionsFileInUse) {
  sim::Logger logger(Prefilled());
  LinkedBatch batch(ShippedFolder());
  // The working folder has a ports.conf of its own; the definitions file
  // named by --def has another beside it, and that one counts.
  std::ofstream(batch.folder / "ports.conf") << "COM1 = /dev/from-working-folder\n";
  fs::create_directory(batch.folder / "site");
  fs::copy_file(batch.folder / "KX410.DEF", batch.folder / "site" / "KX410.DEF");
  std::ofstream(batch.folder / "site" / "ports.conf") << "COM1 = /dev/from-site\n";
  const std::string def = (batch.folder / "site" / "KX410.DEF").string();

  BatchResult r = batch.Run(&logger, {"--def", def, "status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(batch.devices.at("COM1"), "/dev/from-site");
  // Without --def the definitions file in the working folder is in use again, and with it the
  // ports.conf beside that one.
  r = batch.Run(&logger, {"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(batch.devices.at("COM1"), "/dev/from-working-folder");

  // list-ports names the same devices and the file they come from.
  r = RunBatchIn(batch.folder, {"list-ports", "--def", def});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("The ports (KX410.DEF links on COM1):\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("COM1 = /dev/from-site  (" + (batch.folder / "site" / "ports.conf").string() + ")"),
            std::string::npos)
      << r.out;
  // The site's ports.conf names only COM1, so COM2 keeps its default device.
  EXPECT_NE(r.out.find("COM2 = /dev/ttyS1  (default)"), std::string::npos) << r.out;
  // --port applies to the port the definitions link on, COM1 here, and wins over the COM1 line in
  // the working folder's ports.conf.
  r = RunBatchIn(batch.folder, {"list-ports", "--port", "/dev/typed"});
  EXPECT_NE(r.out.find("COM1 = /dev/typed  (--port)"), std::string::npos) << r.out;
}

// ---- status --json as documented --------------------------------------------

// The fields and types a document lists: "name" -> "type text".
using Documented = std::map<std::string, std::string>;

// Reads the table that follows the sentence about the printed object; tables before it do not
// count. Once a field has been found, the first line that does not begin with | ends the reading.
// If the sentence is gone the result is empty, and the comparison of names fails.
Documented ReadmeFields() {
  std::ifstream in(fs::path(KX410_SOURCE_DIR) / "README.md");
  Documented fields;
  std::string line;
  bool inTable = false;
  // A row such as "| `a.b` | string or null |" gives a.b with the type "string or null". The
  // table's heading and rule have no name in backticks, so they are passed over.
  const std::regex row(R"(^\| `([a-z0-9_.\[\]]+)` \| ([a-z ]+) \|)");
  while (std::getline(in, line)) {
    if (line.find("`status --json` prints one object") != std::string::npos) inTable = true;
    if (!inTable) continue;
    if (std::smatch m; std::regex_search(line, m, row)) fields[m[1]] = m[2];
    else if (!fields.empty() && line.rfind("|", 0) != 0) break;
  }
  return fields;
}

// Reads entries of three lines: .TP, then .B with the name, then a description that begins with
// the type. ".B a.b" followed by "integer, the count" gives a.b as integer.
Documented ManPageFields() {
  std::ifstream in(fs::path(KX410_SOURCE_DIR) / "man" / "kx410-batch.1.in");
  Documented fields;
  std::string line, name;
  bool inSection = false, afterTp = false;
  while (std::getline(in, line)) {
    // Each section heading sets this anew, so the next .SH ends the part that is read.
    if (line.rfind(".SH ", 0) == 0) inSection = line == ".SH STATUS JSON";
    if (!inSection) continue;
    if (afterTp && line.rfind(".B ", 0) == 0) {
      name = line.substr(3);
    } else if (!name.empty()) {
      // The type runs to the first comma or colon, or to the end of the line if there is neither.
      // Clearing the name afterwards keeps further lines of the description from replacing it.
      fields[name] = line.substr(0, line.find_first_of(",:"));
      name.clear();
    }
    // Set last, so that it speaks of the previous line at the next pass: a .B that does not follow
    // .TP directly is no field.
    afterTp = line == ".TP";
  }
  return fields;
}

// Every field of a JSON text with its type as Python's reader names it:
// members of objects as "a.b", of the objects in an array as "a[].b".
Documented OutputFields(const fs::path& json) {
  // {"a": [{"b": 1}]} lists "a array" and "a[].b integer". The elements themselves get no line,
  // and an empty array shows nothing of its members, so the logger needs filled buffers for their
  // fields to appear. Looking up type(v) keeps true a boolean, although Python's bool derives from
  // int.
  const std::string script =
      "import json,sys\n"
      "def walk(path, v):\n"
      "  t = {bool:'boolean', int:'integer', float:'number', str:'string', type(None):'null',\n"
      "       list:'array', dict:'object'}[type(v)]\n"
      "  if path and not path.endswith('[]'): print(path, t)\n"
      "  if isinstance(v, dict):\n"
      "    for k, x in v.items(): walk(path + '.' + k if path else k, x)\n"
      "  if isinstance(v, list):\n"
      "    for x in v: walk(path + '[]', x)\n"
      "walk('', json.load(open(sys.argv[1])))\n";
  const fs::path py = json.parent_path() / "fields.py";
  std::ofstream(py) << script;
  const fs::path listing = json.parent_path() / "fields.txt";
  // Debian's interpreter, the one python3-pandas is installed for.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  EXPECT_EQ(std::system((python + " " + py.string() + " " + json.string() + " > " + listing.string()).c_str()), 0);
  Documented fields;
  std::ifstream in(listing);
  std::string name, type;
  while (in >> name >> type) {
    // A field seen as null in one place and as a value in another keeps both.
    std::string& seen = fields[name];
    // Each type is added once: integer, null and integer again give "integer or null". Searching
    // for a part of the text is enough, because no type name here contains another.
    if (seen.find(type) == std::string::npos) seen += (seen.empty() ? "" : " or ") + type;
  }
  return fields;
}

// Whether every type seen is one the document gives: a whole number is a
// number too, and null only where the document says "or null".
bool TypesAgree(const std::string& documented, const std::string& seen) {
  std::istringstream words(seen);
  for (std::string t; words >> t;) {
    if (t == "or") continue;
    // "integer or null" agrees with a documented "number or null". It works one way only: a number
    // seen where the document says integer does not agree.
    const bool ok = documented.find(t) != std::string::npos ||
                    (t == "integer" && documented.find("number") != std::string::npos);
    if (!ok) return false;
  }
  return true;
}

// Only the names, because the types may be worded differently and TypesAgree judges them. Equal
// sets mean that no printed field is undocumented and no documented field is missing from the
// output.
std::set<std::string> Names(const Documented& fields) {
  std::set<std::string> names;
  for (const auto& [name, type] : fields) names.insert(name);
  return names;
}

TEST(BatchJson, TheReadmeAndTheManPageListEveryFieldOfStatusJsonWithItsType) {
  sim::LoggerConfig config = Prefilled(2);
  config.options.optionByte[1] = 1;
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  const BatchResult r = batch.Run(&logger, {"status", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ofstream(batch.folder / "status.json") << r.out;
  const Documented output = OutputFields(batch.folder / "status.json");
  // Stops here if the listing is empty or the buffers were not printed, since the comparisons
  // below would then say little.
  ASSERT_TRUE(output.contains("buffers[].title")) << r.out;

  for (const auto& [document, fields] :
       {std::pair{"README.md", ReadmeFields()}, std::pair{"kx410-batch.1", ManPageFields()}}) {
    SCOPED_TRACE(document);
    EXPECT_EQ(Names(fields), Names(output));
    for (const auto& [name, seen] : output) {
      // The comparison of names has already reported such a field, and at() would throw on it.
      if (!fields.contains(name)) continue;
      EXPECT_TRUE(TypesAgree(fields.at(name), seen))
          << name << ": documented " << fields.at(name) << ", seen " << seen;
    }
  }
}

}  // namespace
}  // namespace kx410::test
