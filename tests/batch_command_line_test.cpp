// The command line of kx410-batch: what each grammar form becomes, and the
// usage errors, which end with status 2, a message and the usage.

#include <gtest/gtest.h>

#include "batch/command_line.h"
#include "batch_support.h"
#include "rig/rig.h"

namespace kx410::test {
namespace {

using batch::CommandLine;

// Hands argument lists to ParseCommandLine and checks what comes back: the link options in one
// member and the command with its arguments in a variant. Parse is for lists that must be
// accepted. Lists that must be refused go to the parser directly, which then returns no value and
// leaves its message in error. The last test runs the program itself to see the status and which
// stream the text goes to.
CommandLine Parse(const std::vector<std::string>& args) {
  std::string error;
  const auto line = batch::ParseCommandLine(args, error);
  EXPECT_TRUE(line.has_value()) << error;
  return line.value_or(CommandLine{});
}

// std::get throws if the variant holds another command, so each line checks the kind of command as
// well as its arguments.
TEST(BatchCommandLine, EachCommandWithItsArguments) {
  EXPECT_EQ(std::get<batch::StatusCommand>(Parse({"status"}).command), batch::StatusCommand{false});
  EXPECT_EQ(std::get<batch::StatusCommand>(Parse({"status", "--json"}).command), batch::StatusCommand{true});
  EXPECT_EQ(std::get<batch::ClockCommand>(Parse({"clock"}).command), batch::ClockCommand{false});
  EXPECT_EQ(std::get<batch::ClockCommand>(Parse({"clock", "--set"}).command), batch::ClockCommand{true});
  EXPECT_EQ(std::get<batch::DownloadCommand>(Parse({"download", "3", "SITE_01"}).command),
            (batch::DownloadCommand{3, "SITE_01"}));
  // all is held as buffer 0. That cannot be confused with a typed number, because BUFFER 0 is a
  // usage error.
  EXPECT_EQ(std::get<batch::DownloadCommand>(Parse({"download", "all", "NIGHT"}).command),
            (batch::DownloadCommand{0, "NIGHT"}));
  EXPECT_EQ(std::get<batch::ExportCommand>(Parse({"export", "data/a.csv", "--out", "a.tidy.csv"}).command),
            (batch::ExportCommand{"data/a.csv", "a.tidy.csv"}));
  EXPECT_EQ(std::get<batch::ExportCommand>(Parse({"export", "a.csv"}).command),
            (batch::ExportCommand{"a.csv", std::nullopt}));

  const auto plot = std::get<batch::PlotCommand>(
      Parse({"plot", "a.csv", "--png", "a.png", "--start", "-5", "--count", "50", "--scale=30:100.5"}).command);
  EXPECT_EQ(plot.dataFile, "a.csv");
  EXPECT_EQ(plot.png, "a.png");
  // The value -5 begins with a dash and is still taken as the value of --start, not as an option.
  EXPECT_EQ(plot.startLine, -5);
  EXPECT_EQ(plot.intervalCount, 50);
  // --scale is split at its colon. Both 30 and 100.5 are exact as floats, so comparing for
  // equality is sound.
  EXPECT_EQ(plot.scaleMin, 30.0f);
  EXPECT_EQ(plot.scaleMax, 100.5f);
  const auto plain = std::get<batch::PlotCommand>(Parse({"plot", "a.csv", "--png", "a.png"}).command);
  EXPECT_FALSE(plain.startLine || plain.intervalCount || plain.scaleMin || plain.scaleMax);
}

TEST(BatchCommandLine, OptionsBeforeTheCommand) {
  const CommandLine line = Parse({"--def", "/etc/kx410/KX410.DEF", "--port=/dev/ttyUSB0", "--baud", "19200",
                                  "--modem", "555 0123", "--pulse", "--folder", "/srv/noise", "--log", "t.log",
                                  "--quiet", "status"});
  const batch::LinkOptions& o = line.options;
  EXPECT_EQ(o.definitionsPath, "/etc/kx410/KX410.DEF");
  EXPECT_EQ(o.port, "/dev/ttyUSB0");
  EXPECT_EQ(o.baud, 19200);
  // One argument with a blank in it; the blank stays in the number.
  EXPECT_EQ(o.modemNumber, "555 0123");
  EXPECT_TRUE(o.pulse);
  EXPECT_EQ(o.folder, "/srv/noise");
  EXPECT_EQ(o.log, "t.log");
  EXPECT_TRUE(o.quiet);
  // Without options the result equals a default LinkOptions, so the parser adds no values of its
  // own.
  EXPECT_EQ(Parse({"status"}).options, batch::LinkOptions{});
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"--version", "status", "--what"}).version);  // nothing after it is looked at
}

TEST(BatchCommandLine, UsageErrors) {
  // Several cases sit just past a limit: buffers 0 and 9 around 1 to 8, a name of nine characters,
  // a count of 0. In "--port --baud 9600" the word --baud is not swallowed as the port's value.
  // --json belongs to status and --set to clock, and each is refused with the other.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no command given"},
      {{"fetch"}, "unknown command \"fetch\""},
      {{"--speed", "9600", "status"}, "unknown option \"--speed\""},
      {{"status", "--set"}, "status takes only --json"},
      {{"clock", "--json"}, "clock takes only --set"},
      {{"--baud", "9601", "status"}, "--baud must be 1200, 2400, 4800, 9600 or 19200"},
      {{"--baud"}, "--baud needs a value"},
      {{"--port", "--baud", "9600", "status"}, "--port needs a value"},
      {{"--quiet=yes", "status"}, "--quiet takes no value"},
      {{"--modem", "12345678901234567890123456", "status"}, "--modem needs a telephone number"},
      {{"download", "9", "A"}, "BUFFER must be 1 to 8 or all"},
      {{"download", "0", "A"}, "BUFFER must be 1 to 8 or all"},
      {{"download", "3"}, "download needs a NAME"},
      {{"download", "3", "NINECHARS"}, "NAME has 1 to 8 characters"},
      {{"download", "3", "A", "B"}, "unexpected \"B\""},
      {{"list-ports", "COM1"}, "unexpected \"COM1\" after list-ports"},
      {{"export", "a.csv", "--dry-run"}, "--dry-run is for the commands that link"},
      {{"plot", "a.csv", "--png", "a.png", "--dry-run"}, "--dry-run is for the commands that link"},
      {{"status", "--json", "--speed", "1"}, "status takes only --json, not \"--speed\""},
      {{"export"}, "export needs a DATAFILE"},
      {{"export", "a.csv", "--png", "x"}, "export takes only --out"},
      {{"plot", "a.csv"}, "plot needs --png FILE"},
      {{"plot", "a.csv", "--png", "a.png", "--count", "0"}, "--count needs a count of 1 to 32767"},
      {{"plot", "a.csv", "--png", "a.png", "--start", "40000"}, "--start needs a line number"},
      {{"plot", "a.csv", "--png", "a.png", "--scale", "30-100"}, "--scale needs MIN:MAX"},
      {{"plot", "a.csv", "--png", "a.png", "--scale", "low:100"}, "--scale needs MIN:MAX"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(batch::ParseCommandLine(c.args, error).has_value()) << c.message;
    // The expected text may be only a part of the message, since the parser can add the word it
    // met, as in 'not "12"' below.
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
}

TEST(BatchCommandLine, UsageErrorEndsWithStatus2TheMessageAndTheUsage) {
  const auto folder = MakeTempFolder();
  const BatchResult r = RunBatchIn(folder, {"download", "12", "A"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Position 0 ties the match to the start of the text, so the message has to come before the
  // usage.
  EXPECT_EQ(r.err.rfind("kx410-batch: BUFFER must be 1 to 8 or all, not \"12\"\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(batch::Usage()), std::string::npos);

  // Usage that was asked for is the result, on standard output with status 0; after an error the
  // same text goes to standard error.
  const BatchResult help = RunBatchIn(folder, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, batch::Usage());
  const BatchResult version = RunBatchIn(folder, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kx410-batch ", 0), 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kx410::test
