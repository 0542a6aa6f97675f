// kx410-batch status, clock and download against the simulated logger in
// virtual time: their output and exit status, the download's files against
// the console's own Save of the same buffer, the console's refusals, and
// every way a run can fail or be stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "batch_support.h"
#include "common/numbers.h"
#include "sim/logger.h"
#include "sim/modem.h"

namespace kx410::test {
namespace {

// What the batch may send to a logger it must not change: the wake-up pair,
// status, clock, options, live level, headers, the logging timer and
// settings block reads, the download commands and their acknowledgements.
bool ReadOnly(uint8_t command) {
  // The two leading bytes stand in a literal of their own, since a hex escape would run on into
  // the 'A' of "ATD". 'S', which sets the clock, is not in the list, so a run that sends it fails
  // ExpectNothingChanged.
  const std::string allowed = std::string("\x05\x7c") + "ATD0123456789Ph" + "GHIJKLMNO}{";
  return allowed.find(static_cast<char>(command)) != std::string::npos;
}

void ExpectNothingChanged(const sim::Logger& logger) {
  for (const uint8_t c : logger.CommandsSeen()) EXPECT_TRUE(ReadOnly(c)) << "command " << int(c);
}

// Buffer k has the title "Site k", k + 1 hours of data and 15-minute intervals: for two buffers,
// 2.0 h and 3.0 h. The next measurement goes to the buffer after the last, 3 for two prefilled
// ones and 4 for three, which the status tests rely on.
sim::LoggerConfig Prefilled(int buffers = 2) {
  sim::LoggerConfig c;
  for (int k = 0; k < buffers; ++k) {
    sim::PrefilledBuffer b;
    b.title = "Site " + std::to_string(k + 1);
    b.hours = 2.0 + k;
    b.statInterval = 15;
    c.prefill.push_back(b);
  }
  return c;
}

TEST(BatchStatus, PrintsTheLoggerAndUnlinksChangingNothing) {
  sim::LoggerConfig config = Prefilled();
  config.batteryPercent = 80;
  config.options.optionByte[1] = 1;  // short Leq history
  config.options.optionByte[7] = 1;  // acknowledged download
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  const BatchResult r = batch.Run(&logger, {"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* line : {"serial number   415217\n", "battery         80 %\n", "temperature     2",
                           "state           standby, the next measurement goes to buffer 3\n",
                           "baud rate       9600\n", "options         Short Leq History\n",
                           "download        acknowledged\n", "buffer 1        \"Site 1\", 2026-12-22T",
                           "buffer 2        \"Site 2\", 2026-12-22T", ", 15 min, A-weighted, "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(r.out.find("logger clock    2026-12-22T09:00:"), std::string::npos) << r.out;
  // The line break matters: the state line itself contains "buffer 3", and only a line that begins
  // with it would be a third buffer in the list.
  EXPECT_EQ(r.out.find("\nbuffer 3"), std::string::npos);
  EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
  ExpectNothingChanged(logger);
}

TEST(BatchStatus, JsonWithStableNamesThatAJsonReaderTakes) {
  sim::LoggerConfig config = Prefilled(3);
  config.options.optionByte[5] = 1;  // barometric pressure
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  const BatchResult r = batch.Run(&logger, {"status", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ofstream(batch.folder / "status.json") << r.out;
  // The python3 program stands in single quotes for the shell, so it must hold none itself. A
  // failed assert ends python3 with a status other than 0, which makes the result of std::system
  // differ from 0 too.
  const std::string check =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "assert d[\"serial\"] == \"415217\", d; assert d[\"battery_percent\"] == 96; "
      "assert d[\"logging\"] is False and d[\"current_buffer\"] == 4; "
      "assert d[\"options\"][\"barometric_pressure\"] is True and d[\"options\"][\"acknowledged_download\"] is False; "
      "assert [b[\"title\"] for b in d[\"buffers\"]] == [\"Site 1\", \"Site 2\", \"Site 3\"]; "
      "b=d[\"buffers\"][2]; assert b[\"interval_min\"] == 15 and b[\"weighting\"] == \"A\" and b[\"start\"] < b[\"stop\"]; "
      "assert b[\"pre_reference_db\"] == 94.0 and b[\"post_reference_db\"] == 94.1; "
      "assert isinstance(d[\"temperature_c\"], (int, float)) and d[\"logger_clock\"].startswith(\"2026-12-22T09:00\")' " +
      (batch.folder / "status.json").string();
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  ExpectNothingChanged(logger);
}

TEST(BatchClock, DifferenceFromThePcAndSettingItAtTheTurnOfTheMinute) {
  sim::LoggerConfig config = Prefilled(1);
  config.start = {2026, 12, 22, 2, 8, 58, 30};  // 90 s behind the PC's 09:00:00
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  const BatchResult r = batch.Run(&logger, {"clock"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("difference      -90 s (the logger is behind)\n"), std::string::npos) << r.out;
  ExpectNothingChanged(logger);

  // Goes to the same logger after the read-only run. ExpectNothingChanged has to stand before it,
  // because this run sends 'S', which is not on the allowed list.
  const BatchResult set = batch.Run(&logger, {"clock", "--set"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_NE(set.out.find("set to"), std::string::npos) << set.out;
  EXPECT_NE(set.out.find("difference      0 s\n"), std::string::npos) << set.out;
  const auto& seen = logger.CommandsSeen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 'S'), 1);
  // Tuesday the 22nd, to the second of the PC clock.
  const CalendarTime t = logger.Clock();
  EXPECT_EQ(t.weekday, 2);
  EXPECT_EQ(t.day, 22);
  EXPECT_EQ(t.hour, 9);
}

TEST(BatchClock, NotSetWhileLogging) {
  sim::Logger logger(Prefilled(1));
  // Begins a measurement before the batch links. The run with --set must then end with status 1
  // without a single 'S' having gone out.
  logger.StartStop();
  LinkedBatch batch(ShippedFolder());
  const BatchResult r = batch.Run(&logger, {"clock", "--set"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the logger is logging"), std::string::npos) << r.err;
  const auto& seen = logger.CommandsSeen();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 'S'), 0);
}

// ---- download against the console's Save ------------------------------------

void TypeInto(Rig& rig, const std::string& text) {
  for (const char c : text) rig.Press(std::string(1, c));
}

// The console's Save of `buffer` ("0" for all) into NAME, `times` times.
void ConsoleSave(Rig& rig, const std::string& buffer, const std::string& name, int times) {
  // F1 links, and Standby shows that the logger has answered before F8 is pressed. On the screen
  // that F8 opens, F1 asks for the buffer number, so the loop can repeat the save without linking
  // again.
  rig.Press(keys::F(1)).WaitText(24, 10, "Standby").Press(keys::F(8));
  for (int i = 0; i < times; ++i) {
    rig.Press(keys::F(1)).WaitUntil([&rig] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt");
    TypeInto(rig, buffer);
    rig.WaitUntil([&rig] { return RowHas(rig, 15, "Enter a Filename"); }, "name prompt");
    // A name of eight characters is taken as soon as it is full, so DUMPALL1 is typed without
    // Return, while SITE_2 with six needs it.
    TypeInto(rig, name.size() < 8 ? name + "\r" : name);
    rig.WaitUntil([&rig] { return RowHas(rig, 18, "Press <ENTER> to Continue .."); }, "report", 3600000);
    rig.Press(keys::kEnter).WaitText(15, 28, "TVN Environmental Loggers");
  }
  rig.Run(7200);
}

// One save made both ways. `logger` alters the configuration before either simulated logger is
// made from it; `buffer` is the console's number, with "0" for all; `name` has no extension, as
// .csv and .dat are added for the comparison.
struct DownloadCase {
  const char* what;
  std::function<void(sim::LoggerConfig&)> logger;
  const char* buffer;
  const char* name;
  int times;  // the second time appends
};

// Each case saves through the console in a Rig, then through the batch, and compares the files.
// Both simulated loggers are made from one configuration, so they begin with the same data and
// clock, and neither sees the commands sent to the other.
TEST(BatchDownload, FilesByteForByteAsTheConsolesSave) {
  const DownloadCase cases[] = {
      {"streamed", [](sim::LoggerConfig&) {}, "2", "SITE_2", 1},
      {"acknowledged", [](sim::LoggerConfig& c) { c.options.optionByte[7] = 1; }, "1", "ACK", 1},
      {"short Leq history and pressure, acknowledged",
       [](sim::LoggerConfig& c) {
         c.options.optionByte[1] = 1;
         c.options.optionByte[5] = 1;
         c.options.optionByte[7] = 1;
         for (auto& b : c.prefill) b.stlSeconds = 10;
       },
       "2", "STL", 1},
      {"Dump ALL, streamed with short Leq history",
       [](sim::LoggerConfig& c) {
         c.options.optionByte[1] = 1;
         for (auto& b : c.prefill) b.stlSeconds = 15;
       },
       "0", "DUMPALL1", 1},
      {"appending", [](sim::LoggerConfig&) {}, "1", "TWICE", 2},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim::LoggerConfig config = Prefilled();
    c.logger(config);
    const bool stl = config.options.optionByte[1] != 0;

    sim::Logger consoleLogger(config);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &consoleLogger);
    ConsoleSave(rig, c.buffer, c.name, c.times);
    const std::string consoleCsv = ReadFileBytes(rig.Folder() / "data" / (std::string(c.name) + ".csv"));

    sim::Logger batchLogger(config);
    LinkedBatch batch(ShippedFolder());
    const std::string buffer = std::string(c.buffer) == "0" ? "all" : c.buffer;
    BatchResult r;
    // The batch must append too: for TWICE the second run adds to the first one's file, and `r`
    // keeps the report of the last run.
    for (int i = 0; i < c.times; ++i) {
      r = batch.Run(&batchLogger, {"download", buffer, c.name});
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(batch.File(std::string(c.name) + ".csv"), consoleCsv);
    // Two empty files would also be equal, so the length is checked: more than 16 lines for each
    // save plus four. One save needs over 20 lines, two need over 36; buffer 1 alone has eight
    // 15-minute intervals in its two hours.
    EXPECT_GT(std::count(consoleCsv.begin(), consoleCsv.end(), '\n'), 16 * c.times + 4);
    if (stl) {
      const std::string consoleDat = ReadFileBytes(rig.Folder() / "data" / (std::string(c.name) + ".dat"));
      EXPECT_EQ(batch.File(std::string(c.name) + ".dat"), consoleDat);
      EXPECT_GT(std::count(consoleDat.begin(), consoleDat.end(), '\n'), 14 + 15 * 4);
    }
    // NumberText puts a blank before the number, giving "B 2" for buffer 2; Dump ALL is reported
    // as "B 0".
    EXPECT_NE(r.out.find(" Statistics from B" + NumberText(std::stoi(c.buffer)) + " have been saved. "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("data/" + std::string(c.name) + ".csv"), std::string::npos) << r.out;
    EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
    ExpectNothingChanged(batchLogger);
    // The batch builds no screen: its link and download draw nothing.
    const std::vector<uint8_t>& pixels = batch.platform->display().Pixels();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p == 0; }));
  }
}

// Each case expects exit status 1, the reason as the whole of standard error and nothing on
// standard output. The reasons are compared complete with their newline, so an extra message fails
// the case as well.
TEST(BatchDownload, RefusesWhatTheConsoleRefusesWithItsReason) {
  sim::LoggerConfig recycled = Prefilled();
  recycled.options.optionByte[1] = 1;  // the settings block is read, and says buffer 1 was re-cycled
  recycled.settings[9] = 1;
  // Reads the status block, changes one field and writes it back, so the other fields stay as the
  // logger made them. It is applied after the logger is built and before the batch links.
  const auto noBuffer = [](sim::Logger& logger) {
    sim::StatusBlock st = logger.Status();
    st.currentBuffer = 0;
    logger.SetStatus(st);
  };
  const struct {
    const char* what;
    sim::LoggerConfig config;
    std::vector<std::string> args;
    const char* reason;
    // Empty in the cases that leave it out, and an empty function tests false, so the call is
    // skipped for them.
    std::function<void(sim::Logger&)> change = {};
  } cases[] = {
      {"an empty buffer", Prefilled(), {"download", "3", "A"}, "kx410-batch: No Data in Buffer 3\n"},
      {"a buffer beyond the current one",
       Prefilled(),
       {"download", "8", "A"},
       "kx410-batch: No Data in Buffer 8\n"},
      {"all with current buffer 0",
       Prefilled(0),
       {"download", "all", "A"},
       "kx410-batch: No Data in Buffer 0\n",
       noBuffer},
      {"a re-cycled buffer 1",
       recycled,
       {"download", "1", "A"},
       "kx410-batch: Data in Buffer #1 has been Recycled Use 'Dump ALL' to Retrieve Data\n"},
      {"a name with a dash",
       Prefilled(),
       {"download", "1", "A-B"},
       "kx410-batch: Illegal Character in Filename Use Alphanumeric Characters Only\n"},
      {"a name with a blank",
       Prefilled(),
       {"download", "1", "A B"},
       "kx410-batch: Illegal Character in Filename Use Alphanumeric Characters Only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Logger logger(c.config);
    if (c.change) c.change(logger);
    LinkedBatch batch(ShippedFolder());
    const BatchResult r = batch.Run(&logger, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.reason);
    EXPECT_EQ(r.out, "");
    // Nothing was downloaded, no file made, and the link was undone.
    const auto& seen = logger.CommandsSeen();
    // 'G' to 'O' are the download commands. The status may have been read to find the reason, so
    // other commands do not fail the case.
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(), [](uint8_t b) { return b >= 'G' && b <= 'O'; }));
    EXPECT_TRUE(std::filesystem::is_empty(batch.folder / "data"));
    // (A refused name does not get as far as the port.)
    EXPECT_TRUE(!batch.platform || !batch.platform->peerSerial().IsOpen());
  }
  // Dump ALL still takes a re-cycled logger's data.
  sim::Logger logger(recycled);
  LinkedBatch batch(ShippedFolder());
  // The same configuration that refuses buffer 1 above ends with 0 here, so the refusal depends on
  // the buffer asked for and not on the logger alone.
  EXPECT_EQ(batch.Run(&logger, {"download", "all", "A"}).status, 0);
}

}  // namespace
}  // namespace kx410::test
