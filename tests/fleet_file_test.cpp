// The fleet file: what a good one gives, and every fault named with its
// line and key before anything is dialled.

#include <gtest/gtest.h>

#include "fleet/fleet_file.h"

namespace kx410::fleet {
namespace {

// The first logger leaves out the rate to take it from the defaults, while the second sets its
// own. The second also shows that pulse = false is accepted beside a modem.
constexpr const char* kGood = R"(store = "noise.sqlite"                 # path of the store

[defaults]
baud = 9600
set_clock_if_off_s = 10

[alerts]
battery_below_percent = 20
memory_full_within_days = 3
clock_off_s = 30
no_contact_hours = 26
command = ["/usr/local/bin/notify", "--channel", "noise"]

[[logger]]
name = "north-gate"
port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0"

[[logger]]
name = "farm"
port = "/dev/ttyUSB1"
modem = "0123 456789"
pulse = false
baud = 2400
)";

TEST(FleetFile, ReadsLoggersDefaultsAlertsAndStoreBesideTheFile) {
  const Fleet f = ParseFleet(kGood, "/srv/noise/fleet.toml");
  // A relative store is joined to the folder of the fleet file, not to the working directory:
  // /srv/noise plus noise.sqlite.
  EXPECT_EQ(f.store, "/srv/noise/noise.sqlite");
  // An assertion that stops the test, because the lines below index both loggers.
  ASSERT_EQ(f.loggers.size(), 2u);
  EXPECT_EQ(f.loggers[0].name, "north-gate");
  EXPECT_EQ(f.loggers[0].baud, 9600);
  EXPECT_EQ(f.loggers[0].setClockIfOffS, 10);
  // A logger without the modem key has no value here, which is distinct from an empty number.
  EXPECT_FALSE(f.loggers[0].modem);
  EXPECT_EQ(f.loggers[1].modem, "0123 456789");
  EXPECT_EQ(f.loggers[1].baud, 2400);
  // Defaults apply key by key: this logger overrides the rate with 2400 and still inherits the 10
  // seconds.
  EXPECT_EQ(f.loggers[1].setClockIfOffS, 10);
  EXPECT_EQ(f.alerts.batteryBelowPercent, 20);
  EXPECT_EQ(f.alerts.memoryFullWithinDays, 3.0);
  EXPECT_EQ(f.alerts.clockOffS, 30.0);
  EXPECT_EQ(f.alerts.noContactHours, 26.0);
  EXPECT_EQ(f.alerts.command, (std::vector<std::string>{"/usr/local/bin/notify", "--channel", "noise"}));
  // A database server is named, not made into a path.
  const Fleet pg = ParseFleet(
      "store = \"postgresql://noise@db:5432/noise\"\n[[logger]]\nname=\"a\"\nport=\"/dev/x\"\n",
      "/srv/fleet.toml");
  EXPECT_EQ(pg.store, "postgresql://noise@db:5432/noise");
}

// Turns the parser's exception into a list that can be compared. Text that parses gives an empty
// list, and an exception of another type passes through and fails the test.
std::vector<FleetProblem> ProblemsOf(const std::string& text) {
  try {
    ParseFleet(text, "f.toml");
  } catch (const FleetFileError& e) {
    return e.problems();
  }
  return {};
}

TEST(FleetFile, EachFaultIsNamedWithItsLineAndKey) {
  const std::string logger = "[[logger]]\nname = \"a\"\nport = \"/dev/ttyUSB0\"\n";
  struct Case {
    const char* legend;
    std::string text;
    FleetProblem expected;
  };
  const Case cases[] = {
      {"unknown top key", "stor = \"x\"\n" + logger, {1, "stor", "unknown key"}},
      {"unknown key in a logger", logger + "speed = 9600\n", {4, "logger[1].speed", "unknown key"}},
      {"unknown alert",
       "[alerts]\nbatery_below_percent = 20\n" + logger,
       {2, "alerts.batery_below_percent", "unknown key"}},
      {"rate the logger lacks",
       logger + "baud = 9601\n",
       {4, "logger[1].baud", "must be 1200, 2400, 4800, 9600 or 19200"}},
      {"rate as text",
       "[defaults]\nbaud = \"9600\"\n" + logger,
       {2, "defaults.baud", "must be 1200, 2400, 4800, 9600 or 19200"}},
      {"battery over 100",
       "[alerts]\nbattery_below_percent = 120\n" + logger,
       {2, "alerts.battery_below_percent", "must be a whole number from 1 to 100"}},
      {"negative hours",
       "[alerts]\nno_contact_hours = -1\n" + logger,
       {2, "alerts.no_contact_hours", "must be a number above 0"}},
      {"command as one text (a shell line)",
       "[alerts]\ncommand = \"notify --channel noise\"\n" + logger,
       {2, "alerts.command", "must be a list of texts, the program first: [\"/path/to/program\", ...]"}},
      {"missing port", "[[logger]]\nname = \"a\"\n", {1, "logger[1].port", "is missing"}},
      {"two loggers of one name", logger + logger, {5, "logger[2].name", "\"a\" names another logger too"}},
      {"name with a slash",
       "[[logger]]\nname = \"a/b\"\nport = \"/dev/x\"\n",
       {2, "logger[1].name", "must be 1 to 64 letters, digits, '-', '_' or '.'"}},
      {"modem number with letters",
       logger + "modem = \"call me\"\n",
       {4, "logger[1].modem", "must be a number to dial (digits, spaces, , - W P T)"}},
      {"pulse without a modem", logger + "pulse = true\n", {4, "logger[1].pulse", "dials with modem only"}},
      {"no logger", "store = \"x.sqlite\"\n", {0, "logger", "the file names no logger"}},
  };
  for (const Case& c : cases) {
    const std::vector<FleetProblem> problems = ProblemsOf(c.text);
    // Exactly one problem is required, so a fault may not bring others in its wake. Stopping here
    // also keeps problems[0] from being read out of an empty list.
    ASSERT_EQ(problems.size(), 1u) << c.legend;
    EXPECT_EQ(problems[0], c.expected) << c.legend << ": " << problems[0].line << " " << problems[0].key << " "
                                       << problems[0].text;
  }
}

TEST(FleetFile, SyntaxErrorAndSeveralFaultsAreAllReportedWithTheFileName) {
  try {
    ParseFleet("[[logger]]\nname = \"a\nport = 1\n", "/srv/fleet.toml");
    // Reached only if nothing was thrown. Without it, a parser that accepted the text would pass
    // the test unnoticed.
    FAIL() << "a broken string was taken";
  } catch (const FleetFileError& e) {
    ASSERT_EQ(e.problems().size(), 1u);
    EXPECT_EQ(e.problems()[0].line, 2);
    // A search from position 0 that must return 0 is a test for a prefix. It fixes the file name
    // and line but leaves the wording of the syntax message open.
    EXPECT_EQ(std::string(e.what()).rfind("/srv/fleet.toml:2: ", 0), 0u) << e.what();
  }
  try {
    // This text is well formed, so both faulty keys are collected before the throw instead of the
    // first one ending the parse.
    ParseFleet("[[logger]]\nname = \"a\"\nport = \"/dev/x\"\nbaud = 1\ncolour = 3\n", "fleet.toml");
    FAIL() << "a bad rate was taken";
  } catch (const FleetFileError& e) {
    // The message holds one line per problem in the order of the file, each starting with the file
    // name as passed in, with no line break after the last.
    EXPECT_EQ(std::string(e.what()),
              "fleet.toml:4: logger[1].baud: must be 1200, 2400, 4800, 9600 or 19200\n"
              "fleet.toml:5: logger[1].colour: unknown key");
  }
}

TEST(FleetFile, ChoosesNamedLoggersInTheFilesOrderAndRefusesAStranger) {
  const Fleet f = ParseFleet(kGood, "/srv/noise/fleet.toml");
  // The names are asked for in the reverse of the file's order, so a result that followed the
  // request would put farm first and fail below.
  const auto chosen = ChooseLoggers(f, {"farm", "north-gate"});
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].name, "north-gate");
  // A name not in the file is an error of the same type as a faulty file, not an empty choice.
  EXPECT_THROW(ChooseLoggers(f, {"south-gate"}), FleetFileError);
}

}  // namespace
}  // namespace kx410::fleet
