// The "Save" download through the whole console, against the logger
// simulator in virtual time: the scenarios of retrieval_fixtures streamed
// and acknowledged, the prompts, appending, the logger misbehaving, the
// data folder missing, and the speed of a full buffer; and the same
// download from the link and retrieval parts alone, without the console.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/numbers.h"
#include "link/link.h"
#include "present/screen_presenter.h"
#include "retrieval/retrieval.h"
#include "retrieval_fixtures/scenario.h"
#include "rig/rig.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "sim/logger.h"

namespace kx410::test {
namespace {

void Type(Rig& rig, const std::string& text) {
  for (char ch : text) rig.Press(std::string(1, ch));
}

// Links, turns to page 1 and presses "Save".
void LinkAndSave(Rig& rig) {
  rig.Press(keys::F(1)).WaitText(24, 10, "Standby").Press(keys::F(8)).Press(keys::F(1));
}

// Answers both prompts.
void Choose(Rig& rig, const std::string& buffer, const std::string& name) {
  rig.WaitUntil([&rig] { return RowHas(rig, 15, "Select Buffer Number (1-8, 0=Dump ALL)"); }, "buffer prompt");
  Type(rig, buffer);
  rig.WaitUntil([&rig] { return RowHas(rig, 15, "Enter a Filename for Statistical Buffer"); }, "name prompt");
  Type(rig, name.size() < 8 ? name + "\r" : name);
}

// Answers both prompts and waits for the report.
void ChooseAndWait(Rig& rig, const std::string& buffer, const std::string& name, int timeoutMs = 120000) {
  Choose(rig, buffer, name);
  rig.WaitUntil([&rig] { return RowHas(rig, 18, "Press <ENTER> to Continue .."); }, "report", timeoutMs);
}

// The scenario's logger: its options (with the download protocol chosen
// here), serial number, settings block, and the buffer's header and
// records; the current buffer is the next one.
void Load(sim::Logger& logger, const Scenario& sc, bool acknowledged) {
  sim::OptionsBlock o = logger.Options();
  std::copy(sc.options.begin(), sc.options.end(), o.optionByte.begin());
  o.optionByte[7] = acknowledged ? 1 : 0;
  for (size_t i = 0; i < 3; ++i) o.serial[i] = static_cast<uint8_t>(sc.serial[i]);
  logger.SetOptions(o);
  sim::SettingsBlock settings{};
  std::copy(sc.settings.begin(), sc.settings.end(), settings.begin());
  logger.SetSettings(settings);
  const int k = std::max(sc.buffer, 1);
  sim::BufferHeader h;
  h.title = sc.title;
  h.start = {sc.start.year, sc.start.month, sc.start.day, 1, sc.start.hour, sc.start.minute, sc.start.second};
  h.stop = {sc.stop.year, sc.stop.month, sc.stop.day, 1, sc.stop.hour, sc.stop.minute, sc.stop.second};
  h.startPtr = sc.startPtr;
  h.preRef = sc.preRef;
  h.postRef = sc.postRef;
  h.interval = sc.interval;
  h.weighting = sc.weighting;
  h.response = sc.response;
  logger.SetHeader(k, h);
  logger.SetRecords(k, std::vector<sim::Record>(sc.records.begin(), sc.records.end()));
  h.endPtr = sc.endPtr;  // the scenario's own pointers, whatever the records take
  logger.SetHeader(k, h);
  sim::StatusBlock st = logger.Status();
  st.currentBuffer = k + 1;
  logger.SetStatus(st);
}

Rig::Options WithService(const std::string& code) {
  Rig::Options o;
  o.settings->serviceCode = FitText(code, 3);
  return o;
}

std::string DataFile(Rig& rig, const std::string& name) { return ReadFileBytes(rig.Folder() / "data" / name); }

size_t Count(const std::vector<uint8_t>& bytes, uint8_t value) {
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), value));
}

std::vector<uint8_t> SentAfter(Rig& rig, uint8_t command) {
  const std::vector<uint8_t> sent = rig.platform().peerSerial().SentBytes();
  const auto at = std::find(sent.begin(), sent.end(), command);
  return at == sent.end() ? std::vector<uint8_t>{} : std::vector<uint8_t>(at + 1, sent.end());
}

bool Seen(const sim::Logger& logger, uint8_t command) {
  const auto& seen = logger.CommandsSeen();
  return std::find(seen.begin(), seen.end(), command) != seen.end();
}

struct Expected {
  const char* id;
  const char* report;
};
const Expected kScenarios[] = {
    {"buffer3_standard", " 7 Statistics from B 3 have been saved."},
    {"dumpall_stl_pressure", " 5 Statistics from B 0 have been saved."},
    {"buffer1_pxj", " 7 Statistics from B 1 have been saved."},
};

TEST(RetrievalRig, ScenariosGiveTheirExpectedFilesStreamedAndAcknowledged) {
  for (const Expected& e : kScenarios) {
    for (bool acknowledged : {false, true}) {
      SCOPED_TRACE(std::string(e.id) + (acknowledged ? " acknowledged" : " streamed"));
      const Scenario sc = LoadScenario(e.id);
      sim::Logger logger(sim::LoggerConfig{});
      Load(logger, sc, acknowledged);
      Rig rig(WithService(sc.service));
      rig.platform().peerSerial().Attach("COM1", &logger);
      std::string report;
      LinkAndSave(rig);
      ChooseAndWait(rig, std::to_string(sc.buffer), sc.name);
      rig.Do([&] { report = rig.Text(16, 1, 80); })
          .Press(keys::kEnter)
          .WaitUntil([&] { return RowHas(rig, 15, "TVN Environmental Loggers"); }, "banner");
      rig.Run();
      EXPECT_NE(report.find(e.report), std::string::npos) << report;
      EXPECT_EQ(DataFile(rig, sc.name + ".csv"), ReadFileBytes(FixtureFolder() / (sc.id + ".csv")));
      const bool stl = sc.options[1] != 0;
      EXPECT_EQ(std::filesystem::exists(rig.Folder() / "data" / (sc.name + ".dat")), stl);
      if (stl) {
        EXPECT_EQ(DataFile(rig, sc.name + ".dat"), ReadFileBytes(FixtureFolder() / (sc.id + ".dat")));
      }
      // The settings block is read only for the short Leq history or
      // analog statistics options.
      EXPECT_EQ(Seen(logger, 'h'), sc.options[1] != 0 || sc.options[2] != 0);
      const uint8_t command = sc.buffer == 0 ? 'O' : static_cast<uint8_t>(70 + sc.buffer);
      EXPECT_TRUE(Seen(logger, command));
      // One "}" per record and one more that the end marker answers.
      const auto after = SentAfter(rig, command);
      EXPECT_EQ(Count(after, '}'), acknowledged ? sc.records.size() + 1 : 0u);
      EXPECT_EQ(Count(after, '{'), 0u);
      EXPECT_TRUE(rig.console().link.Linked());
      EXPECT_NE(rig.console().runtime.tick.mode(), TickDelivery::Mode::Off);
    }
  }
}

TEST(RetrievalRig, SavingTwiceIntoOneNameAppendsASecondBlock) {
  const Scenario sc = LoadScenario("buffer3_standard");
  sim::Logger logger(sim::LoggerConfig{});
  Load(logger, sc, false);
  const std::vector<sim::Record> records = logger.Records(3);
  logger.SetRecords(3, {});  // the first time the logger answers "<" at once
  sim::BufferHeader h = logger.Header(3);
  h.endPtr = sc.endPtr;
  logger.SetHeader(3, h);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  std::string firstReport;
  LinkAndSave(rig);
  ChooseAndWait(rig, "3", sc.name);
  rig.Do([&] {
       firstReport = rig.Text(16, 1, 80);
       logger.SetRecords(3, records);
       logger.SetHeader(3, h);
     })
      .Press(keys::kEnter)
      .Press(keys::F(1));
  ChooseAndWait(rig, "3", sc.name);
  rig.Press(keys::kEnter).WaitUntil([&] { return RowHas(rig, 15, "TVN Environmental Loggers"); }, "banner");
  rig.Run();
  EXPECT_NE(firstReport.find(" 0 Statistics from B 3 have been saved."), std::string::npos) << firstReport;
  const std::string block = ReadFileBytes(FixtureFolder() / "buffer3_standard.csv");
  // The header alone: the block up to its column titles (16 lines).
  size_t headerEnd = 0;
  for (int line = 0; line < 16; ++line) headerEnd = block.find("\r\n", headerEnd) + 2;
  EXPECT_EQ(DataFile(rig, sc.name + ".csv"), block.substr(0, headerEnd) + block);
}

TEST(RetrievalRig, DumpAllTakesTheRecordsOfEveryBuffer) {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{"North", 1.0, 15, 0}, sim::PrefilledBuffer{"South", 0.5, 10, 0}};
  sim::Logger logger(c);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  LinkAndSave(rig);
  ChooseAndWait(rig, "0", "BOTH");
  rig.Run();
  size_t measurements = 0, intervals = 0;
  for (int k : {1, 2})
    for (const sim::Record& r : logger.Records(k)) {
      ++intervals;
      if (!(r[6] <= 5 && r[7] == (r[6] == 0 ? 0 : r[6] + 1))) ++measurements;
    }
  const std::string csv = DataFile(rig, "BOTH.csv");
  size_t lines = 0;
  for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(intervals, 1u + 4 + 1 + 3);  // a start marker and the intervals of each
  EXPECT_EQ(lines, 16 + measurements);
  std::string saved = " ";
  saved += std::to_string(intervals);
  saved += " Statistics from B 0 have been saved.";
  EXPECT_TRUE(RowHas(rig, 16, saved));
}

TEST(RetrievalRig, BufferPromptAcceptsOnlyBuffersThatHoldData) {
  struct Case {
    int currentBuffer;
    bool logging;
    std::string entry;
    bool accepted;
    std::string refusal;  // "" when accepted
  };
  const std::vector<Case> cases = {
      {4, false, "4", false, "No Data in Buffer 4"},
      {4, false, "3", true, ""},
      {4, false, "0", true, ""},
      {4, false, "x", true, ""},  // no number reads as 0: Dump ALL
      {4, true, "4", true, ""},
      {4, true, "5", false, "No Data in Buffer 5"},
      {0, false, "0", false, "No Data in Buffer 0"},
      {200, false, "9", false, "No Data in Buffer 9"},  // there is no buffer 9
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.currentBuffer) + (c.logging ? " logging, " : " standby, ") + c.entry);
    sim::Logger logger(sim::LoggerConfig{});
    sim::StatusBlock st = logger.Status();
    st.currentBuffer = c.currentBuffer;
    logger.SetStatus(st);
    if (c.logging) logger.StartStop();
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    rig.Press(keys::F(1))
        .WaitText(24, 10, c.logging ? "Logging" : "Standby")
        .Press(keys::F(8))
        .Press(keys::F(1))
        .WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt");
    Type(rig, c.entry);
    if (c.accepted) {
      const int n = static_cast<int>(ReadNumber(c.entry));
      rig.WaitUntil(
          [&rig, n] { return RowHas(rig, 15, "Enter a Filename for Statistical Buffer " + std::to_string(n)); },
          "name prompt", 5000);
    } else {
      rig.WaitUntil([&] { return RowHas(rig, 16, c.refusal); }, c.refusal, 5000)
          .WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "the prompt again", 2000);
    }
    rig.Press(keys::kEsc).WaitUntil([&] { return RowHas(rig, 15, "TVN Environmental Loggers"); }, "banner", 2000);
    rig.Run();
    for (uint8_t command = 'G'; command <= 'O'; ++command) EXPECT_FALSE(Seen(logger, command)) << command;
    EXPECT_TRUE(std::filesystem::is_empty(rig.Folder() / "data"));
  }
}

TEST(RetrievalRig, RecycledBufferOneIsRefusedWithAWarning) {
  sim::LoggerConfig c;
  c.options.optionByte[2] = 1;  // analog statistics: the settings block is read
  c.settings[9] = 1;            // buffer 1 has been recycled
  c.prefill = {sim::PrefilledBuffer{}};
  sim::Logger logger(c);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  double warned = 0, askedAgain = 0;
  LinkAndSave(rig);
  rig.WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt");
  Type(rig, "1");
  rig.WaitUntil([&] { return RowHas(rig, 15, "Data in Buffer #1 has been Recycled"); }, "warning", 2000)
      .Do([&] { warned = rig.ElapsedMs(); })
      .WaitUntil([&] { return RowHas(rig, 17, "Use 'Dump ALL' to Retrieve Data"); }, "hint", 10)
      .WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "prompt again", 3000)
      .Do([&] { askedAgain = rig.ElapsedMs(); });
  ChooseAndWait(rig, "0", "ALL1");
  rig.Run();
  EXPECT_NEAR(askedAgain - warned, 2000, 110);
  EXPECT_TRUE(Seen(logger, 'O'));
  EXPECT_FALSE(Seen(logger, 'G'));
}

TEST(RetrievalRig, FileNamesThatCouldLeaveTheDataFolderAreRefused) {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{}};
  sim::Logger logger(c);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  int refusals = 0;
  LinkAndSave(rig);
  rig.WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt");
  Type(rig, "1");
  for (const std::string bad : {"..\\x", "/etc/x", "DATA.01", "A B", "C:x"}) {
    rig.WaitUntil([&] { return RowHas(rig, 15, "Enter a Filename for Statistical Buffer 1"); }, "name prompt",
                  5000);
    Type(rig, bad + "\r");
    rig.WaitUntil([&] { return RowHas(rig, 15, "Illegal Character in Filename"); }, "refusal of " + bad, 2000)
        .WaitUntil([&] { return RowHas(rig, 16, "Use Alphanumeric Characters Only"); }, "hint", 10)
        .Do([&] { ++refusals; });
  }
  // Enter alone asks again; eight characters end the field by themselves.
  rig.WaitUntil([&] { return RowHas(rig, 15, "Enter a Filename for Statistical Buffer 1"); }, "name prompt", 5000);
  rig.Press(keys::kEnter);
  rig.WaitUntil([&] { return RowHas(rig, 16, "(Default Path is  data\\ )"); }, "path shown", 5000);
  Type(rig, "Site_123");
  rig.WaitUntil([&] { return RowHas(rig, 18, "Press <ENTER> to Continue .."); }, "report");
  rig.Run();
  EXPECT_EQ(refusals, 5);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.Folder()))
    files.push_back(std::filesystem::relative(entry.path(), rig.Folder()).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"ACCESS.DEF", "KX410.DEF", "data", "data/Site_123.csv"}));
  EXPECT_FALSE(std::filesystem::exists("/etc/x.csv"));
}

TEST(RetrievalRig, MissingDataFolderIsFailure76AndTheLinkStays) {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{}};
  sim::Logger logger(c);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  std::filesystem::remove(rig.Folder() / "data");
  LinkAndSave(rig);
  rig.WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt");
  Type(rig, "1");
  rig.WaitUntil([&] { return RowHas(rig, 15, "Enter a Filename"); }, "name prompt");
  Type(rig, "LOST\r");
  rig.WaitUntil([&] { return RowHas(rig, 15, "The Default Path cannot be found (Error  76)"); }, "76", 5000)
      .WaitUntil([&] { return RowHas(rig, 16, "Use (F8) F4 to set correct path"); }, "76 hint", 10)
      .WaitUntil([&] { return RowHas(rig, 18, "Press any Key to Continue"); }, "76 key", 10)
      .Wait(2000)  // it waits for the operator
      .Do([&] { EXPECT_TRUE(RowHas(rig, 15, "The Default Path cannot be found")); })
      .Press("x")
      .Wait(1000);
  rig.Run();
  EXPECT_TRUE(rig.console().link.Linked());
  EXPECT_FALSE(Seen(logger, 'G'));  // the file is opened before the command goes out
  EXPECT_FALSE(RowHas(rig, 15, "The Default Path cannot be found"));
  EXPECT_FALSE(std::filesystem::exists(rig.Folder() / "data"));
}

// The block header and the first `dataLines` data lines of a fixture.
std::string FixtureHead(const std::string& id, int dataLines) {
  const std::string block = ReadFileBytes(FixtureFolder() / (id + ".csv"));
  size_t end = 0;
  for (int line = 0; line < 16 + dataLines; ++line) end = block.find("\r\n", end) + 2;
  return block.substr(0, end);
}

bool DownloadCommandSeen(const sim::Logger& logger) {
  for (uint8_t command = 'G'; command <= 'O'; ++command)
    if (Seen(logger, command)) return true;
  return false;
}

// The logger goes quiet after three records: failure 77 after the effective
// time-out, the lines written so far on disk, the program restarted unlinked.
TEST(RetrievalRig, LoggerThatStopsMidDownloadEndsInFailure77WithTheLinesKept) {
  struct Case {
    bool acknowledged;
    double timeoutMs;  // from the command to the failure message
  };
  // Streamed: 1000 clock steps for the next answer byte. Acknowledged: the
  // unanswered "}" and its ten repeats, 20 clock steps each.
  for (const Case& c : {Case{false, 1000 / 18.2 * 1000}, Case{true, 11 * 20 / 18.2 * 1000}}) {
    SCOPED_TRACE(c.acknowledged ? "acknowledged" : "streamed");
    const Scenario sc = LoadScenario("buffer3_standard");
    sim::Logger logger(sim::LoggerConfig{});
    Load(logger, sc, c.acknowledged);
    sim::Faults f;
    f.stopDownloadAfter = 3;
    logger.InjectFaults(f);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    double sent = 0, failed = 0;
    bool retryShown = false;
    LinkAndSave(rig);
    Choose(rig, "3", "PART");
    rig.WaitUntil([&] { return DownloadCommandSeen(logger); }, "command")
        .Do([&] { sent = rig.ElapsedMs(); })
        .WaitUntil(
            [&] {
              retryShown = retryShown || RowHas(rig, 15, "First Retry% =  9");
              return RowHas(rig, 14, "Logger is Responding ..");
            },
            "77", 120000)
        .Do([&] { failed = rig.ElapsedMs(); })
        .WaitText(18, 32, "(Press F1 to Link)", 10000);
    rig.Run();
    EXPECT_NEAR(failed - sent, c.timeoutMs, 150);
    // The start marker leaves no line; the two measurements are on disk.
    EXPECT_EQ(DataFile(rig, "PART.csv"), FixtureHead("buffer3_standard", 2));
    EXPECT_FALSE(rig.console().link.Linked());
    EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
    if (c.acknowledged) {
      EXPECT_TRUE(retryShown);
      EXPECT_EQ(Count(SentAfter(rig, 'I'), '}'), 3u + 1 + 10);
    }
  }
}

TEST(RetrievalRig, AcknowledgedDownloadAsksAgainForSpoiltRecordsAndLosesNothing) {
  struct Case {
    const char* what;
    sim::Faults faults;
    const char* message;  // shown on the way
  };
  sim::Faults corrupt, truncate, both;
  corrupt.corruptRecordEvery = 3;
  truncate.truncateRecordEvery = 4;
  both.corruptRecordEvery = 2;
  both.truncateRecordEvery = 3;
  for (const Case& c : {Case{"corrupt lead byte", corrupt, "Second Retry% =  0"},
                        Case{"truncated", truncate, nullptr}, Case{"both", both, "Second Retry% =  0"}}) {
    SCOPED_TRACE(c.what);
    const Scenario sc = LoadScenario("dumpall_stl_pressure");
    sim::Logger logger(sim::LoggerConfig{});
    Load(logger, sc, true);
    logger.InjectFaults(c.faults);
    Rig rig(WithService(sc.service));
    rig.platform().peerSerial().Attach("COM1", &logger);
    bool shown = false;
    LinkAndSave(rig);
    Choose(rig, "0", sc.name);
    rig.WaitUntil(
        [&] {
          shown = shown || (c.message && RowHas(rig, 15, c.message));
          return RowHas(rig, 18, "Press <ENTER> to Continue ..");
        },
        "report", 60000);
    rig.Run();
    EXPECT_TRUE(RowHas(rig, 16, " 5 Statistics from B 0 have been saved."));
    EXPECT_EQ(DataFile(rig, sc.name + ".csv"), ReadFileBytes(FixtureFolder() / (sc.id + ".csv")));
    EXPECT_EQ(DataFile(rig, sc.name + ".dat"), ReadFileBytes(FixtureFolder() / (sc.id + ".dat")));
    EXPECT_GT(Count(SentAfter(rig, 'O'), '{'), 0u);
    if (c.message) {
      EXPECT_TRUE(shown);
    }
  }
}

TEST(RetrievalRig, StreamedDownloadPassesOverStrayBytesAndEndsAtTheEndMarker) {
  const Scenario sc = LoadScenario("buffer3_standard");
  // Every second record comes with a wrong lead byte: it cannot be asked
  // for again in a stream, so records 2, 4, 6 and 8 are lost and the
  // others saved.
  {
    sim::Logger logger(sim::LoggerConfig{});
    Load(logger, sc, false);
    sim::Faults f;
    f.corruptRecordEvery = 2;
    logger.InjectFaults(f);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    LinkAndSave(rig);
    ChooseAndWait(rig, "3", "STRAY", 10000);
    rig.Run();
    const std::string block = ReadFileBytes(FixtureFolder() / (sc.id + ".csv"));
    const std::string head = FixtureHead(sc.id, 0);
    std::vector<std::string> data;
    for (size_t at = head.size(); at < block.size(); at = block.find("\r\n", at) + 2)
      data.push_back(block.substr(at, block.find("\r\n", at) + 2 - at));
    ASSERT_EQ(data.size(), 4u);
    EXPECT_EQ(DataFile(rig, "STRAY.csv"), head + data[1] + data[2]);
    EXPECT_TRUE(RowHas(rig, 16, " 4 Statistics from B 3 have been saved."));
  }
  // A record cut short swallows the start of the next one: without framing
  // the stream cannot tell. The download still ends at the end marker.
  {
    sim::Logger logger(sim::LoggerConfig{});
    Load(logger, sc, false);
    sim::Faults f;
    f.truncateRecordEvery = 3;
    logger.InjectFaults(f);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    LinkAndSave(rig);
    ChooseAndWait(rig, "3", "CUT", 10000);
    rig.Run();
    EXPECT_TRUE(RowHas(rig, 16, "Statistics from B 3 have been saved."));
    EXPECT_EQ(DataFile(rig, "CUT.csv").substr(0, FixtureHead(sc.id, 0).size()), FixtureHead(sc.id, 0));
  }
}

// A burst far beyond the 8192-byte receive buffer while linked: the
// overflow is passed over once, the line is clear again, and a download
// that follows saves every record.
TEST(RetrievalRig, FloodedLineRecoversAndTheNextDownloadSavesEverything) {
  for (bool acknowledged : {false, true}) {
    SCOPED_TRACE(acknowledged ? "acknowledged" : "streamed");
    const Scenario sc = LoadScenario("buffer3_standard");
    sim::Logger logger(sim::LoggerConfig{});
    Load(logger, sc, acknowledged);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    rig.Press(keys::F(1)).WaitText(24, 10, "Standby");
    rig.Do([&] { rig.platform().peerSerial().Burst(std::vector<uint8_t>(100000, 0xA5)); }).Wait(2000);
    rig.Press(keys::F(8)).Press(keys::F(1));
    ChooseAndWait(rig, "3", "FLOOD", 60000);
    rig.Run();
    EXPECT_TRUE(RowHas(rig, 16, " 7 Statistics from B 3 have been saved.")) << rig.ScreenDump();
    EXPECT_EQ(DataFile(rig, "FLOOD.csv"), ReadFileBytes(FixtureFolder() / (sc.id + ".csv")));
  }
}

// Control characters in the texts the logger sends (a line feed in the
// title, in the weighting or response byte) are blanks in the data file and
// on screen; the file keeps its layout line for line.
TEST(RetrievalRig, ControlCharactersFromTheLoggerAreBlanksInTheFileAndOnScreen) {
  Scenario sc = LoadScenario("buffer3_standard");
  const std::string fixture = ReadFileBytes(FixtureFolder() / (sc.id + ".csv"));
  sc.title = "North\nboundary\tB\x7f";
  sc.weighting = '\n';
  sc.response = '\r';
  sim::Logger logger(sim::LoggerConfig{});
  Load(logger, sc, false);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  std::string panel;
  rig.Press(keys::F(1)).WaitText(24, 10, "Standby").WaitText(15, 28, "TVN Environmental Loggers");
  rig.Do([&] { panel = rig.Text(42, 1, 40); });
  rig.Press(keys::F(8)).Press(keys::F(1));
  ChooseAndWait(rig, "3", "CTRL");
  rig.Run();
  EXPECT_NE(panel.find("North boundary B "), std::string::npos) << panel;
  const std::string csv = DataFile(rig, "CTRL.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), std::count(fixture.begin(), fixture.end(), '\n'));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\r'), std::count(fixture.begin(), fixture.end(), '\r'));
  EXPECT_NE(csv.find("\"Measurement Title\",\"\",\"\",\"\",\"North boundary B \"\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\"Frequency Weighting\",\"\",\"\",\"\",\" \"\r\n"), std::string::npos);
  EXPECT_NE(csv.find("\"Time Response\",\"\",\"\",\"\",\" \"\r\n"), std::string::npos);
}

// The simulated logger with its answers to chosen commands spoilt on the
// way to the console.
class Spoiler : public SerialPeer {
 public:
  explicit Spoiler(sim::Logger& logger) : logger_(logger) {}
  std::function<void(uint8_t command, std::vector<uint8_t>& answer)> spoil;

  void LineOpened(const LineSettings& s, Micros now) override { logger_.LineOpened(s, now); }
  void LineClosed(Micros now) override { logger_.LineClosed(now); }
  void Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) override {
    std::vector<uint8_t> answer;
    logger_.Receive(byte, now, answer);
    if (spoil) spoil(byte, answer);
    out.insert(out.end(), answer.begin(), answer.end());
  }
  void Advance(Micros now, std::vector<uint8_t>& out) override { logger_.Advance(now, out); }
  Micros NextEvent(Micros now) const override { return logger_.NextEvent(now); }

 private:
  sim::Logger& logger_;
};

// A logger that never gets a record across, or never gives its settings:
// failure 77 after the bounded number of attempts, nothing more waited for.
TEST(RetrievalRig, RecordsThatNeverComeRightEndInFailure77) {
  struct Case {
    const char* what;
    std::function<void(uint8_t, std::vector<uint8_t>&)> spoil;
    size_t repeats;         // "{" sent before the failure
    double approxMs;        // from the command to the failure, roughly
    const char* lastShown;  // on row 15 at the end, or nullptr
  };
  const auto record = [](uint8_t b) { return b == '}' || b == '{'; };
  const std::vector<Case> cases = {
      // Ten bad answer bytes are asked for again; the eleventh is one too many.
      {"bad answer byte",
       [&](uint8_t b, std::vector<uint8_t>& a) {
         if (record(b) && !a.empty()) a[0] = '?';
       },
       10, 600, "Second Retry% =  10"},
      // Ten incomplete records are asked for again, 20 clock steps each.
      {"incomplete record",
       [&](uint8_t b, std::vector<uint8_t>& a) {
         if (record(b) && a.size() > 8) a.resize(8);
       },
       10, 11 * 20 / 18.2 * 1000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::LoggerConfig config;
    config.options.optionByte[7] = 1;
    config.prefill = {sim::PrefilledBuffer{}};
    sim::Logger logger(config);
    Spoiler spoiler(logger);
    spoiler.spoil = c.spoil;
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &spoiler);
    double sent = 0, failed = 0;
    std::string lastRow15;
    LinkAndSave(rig);
    Choose(rig, "1", "NEVER");
    rig.WaitUntil([&] { return Seen(logger, 'G'); }, "command")
        .Do([&] { sent = rig.ElapsedMs(); })
        .WaitUntil(
            [&] {
              if (!RowHas(rig, 14, "Logger is Responding ..")) lastRow15 = rig.Text(15, 1, 80);
              return RowHas(rig, 14, "Logger is Responding ..");
            },
            "77", 60000)
        .Do([&] { failed = rig.ElapsedMs(); })
        .WaitText(18, 32, "(Press F1 to Link)", 10000);
    rig.Run();
    EXPECT_EQ(Count(SentAfter(rig, 'G'), '{'), c.repeats);
    EXPECT_NEAR(failed - sent, c.approxMs, c.approxMs * 0.1 + 100);
    if (c.lastShown) {
      EXPECT_NE(lastRow15.find(c.lastShown), std::string::npos) << lastRow15;
    }
    const std::string csv = DataFile(rig, "NEVER.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 16);  // the header alone
    EXPECT_FALSE(rig.console().link.Linked());
  }
}

TEST(RetrievalRig, UnansweredSettingsReadEndsInFailure77BeforeAnyPrompt) {
  sim::LoggerConfig config;
  config.options.optionByte[1] = 1;
  config.prefill = {sim::PrefilledBuffer{}};
  sim::Logger logger(config);
  Spoiler spoiler(logger);
  spoiler.spoil = [](uint8_t b, std::vector<uint8_t>& a) {
    if (b == 'h') a.resize(5);  // five bytes of sixteen
  };
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &spoiler);
  double asked = 0, failed = 0;
  bool prompted = false;
  rig.Press(keys::F(1)).WaitText(24, 10, "Standby").Press(keys::F(8)).Press(keys::F(1));
  rig.WaitUntil([&] { return Seen(logger, 'h'); }, "settings read")
      .Do([&] { asked = rig.ElapsedMs(); })
      .WaitUntil(
          [&] {
            prompted = prompted || RowHas(rig, 15, "Select Buffer Number");
            return RowHas(rig, 14, "Logger is Responding ..");
          },
          "77", 60000)
      .Do([&] { failed = rig.ElapsedMs(); })
      .WaitText(18, 32, "(Press F1 to Link)", 10000);
  rig.Run();
  EXPECT_FALSE(prompted);
  // The buffer header's budget: 100 polls of 100 ms, two clock steps each.
  EXPECT_NEAR(failed - asked, 100 * 2 / 18.2 * 1000, 600);
  EXPECT_FALSE(DownloadCommandSeen(logger));
  EXPECT_TRUE(std::filesystem::is_empty(rig.Folder() / "data"));
}

// A full standard-memory buffer at 19200 baud: the download runs at the
// speed of the line. Were every record to cost its two polls on the 55 ms
// clock, 2047 records would take about 225 s instead of about 23 s.
TEST(RetrievalRig, FullBufferDownloadIsBoundedByTheLineTime) {
  std::vector<sim::Record> records;
  for (int i = 0; i < 2047; ++i) {
    sim::Record r{};
    r[0] = static_cast<uint8_t>(i % 60);
    r[1] = static_cast<uint8_t>(i / 60 % 24);
    r[2] = static_cast<uint8_t>(1 + i / 1440);
    r[3] = 1;
    r[4] = 126;
    r[5] = 90;
    for (size_t b = 6; b < 16; ++b) r[b] = static_cast<uint8_t>(150 - 5 * (b - 6));
    r[16] = 120;
    r[17] = 0x84;
    r[18] = 0x03;
    records.push_back(r);
  }
  for (bool acknowledged : {false, true}) {
    SCOPED_TRACE(acknowledged ? "acknowledged" : "streamed");
    sim::LoggerConfig c;
    c.baud = 19200;
    c.options.optionByte[7] = acknowledged ? 1 : 0;
    sim::Logger logger(c);
    logger.SetRecords(1, records);
    sim::StatusBlock st = logger.Status();
    st.currentBuffer = 2;
    logger.SetStatus(st);
    Rig::Options o;
    o.settings->pcBaudRate = 19200;
    Rig rig(o);
    rig.platform().peerSerial().Attach("COM1", &logger);
    double sent = 0, done = 0;
    std::string clockAtStart, clockAtEnd;
    LinkAndSave(rig);
    Choose(rig, "1", "FULL");
    rig.WaitUntil([&] { return Seen(logger, 'G'); }, "command")
        .Do([&] {
          sent = rig.ElapsedMs();
          clockAtStart = rig.Text(24, 47, 8);
        })
        .WaitUntil(
            [&] {
              clockAtEnd = rig.Text(24, 47, 8);
              return RowHas(rig, 18, "Press <ENTER> to Continue ..");
            },
            "report", 600000)
        .Do([&] { done = rig.ElapsedMs(); });
    rig.Run(1200);
    // 8 data bits and 2 stop bits at 19200 baud; the acknowledged download
    // sends one byte per record back.
    const double bytes = 2047.0 * (acknowledged ? 21 : 20) + 2;
    const double lineMs = bytes * 11 / 19200 * 1000;
    EXPECT_GT(done - sent, lineMs * 0.95);
    EXPECT_LT(done - sent, lineMs * 1.1 + 200) << "line time " << lineMs << " ms";
    EXPECT_TRUE(RowHas(rig, 16, " 2047 Statistics from B 1 have been saved."));
    const std::string csv = DataFile(rig, "FULL.csv");
    EXPECT_EQ(static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')), 16u + 2047);
    // The clock tick is off for the whole exchange.
    EXPECT_EQ(clockAtStart, clockAtEnd);
  }
}

// What the link reports, as records, in order.
struct RecordedEvents : LinkEvents {
  std::vector<MessageLine> lines;
  int banners = 0;
  void Message(const MessageLine& line) override { lines.push_back(line); }
  void Banner() override { ++banners; }
};

// A program without the shell (no dispatcher, no failure handler, nobody at
// the keyboard) builds the runtime, a screen over the headless framebuffer,
// the link and the retrieval from the settings, links and downloads: the
// files are the ones the Save action writes.
struct PartsOnly {
  explicit PartsOnly(sim::Logger* logger, const std::string& serviceCode = "", bool recordEvents = false)
      : recordEvents(recordEvents), folder(MakeTempFolder()), platform({.workingFolder = folder}) {
    platform.peerSerial().Attach("COM1", logger);
    settings.serviceCode = FitText(serviceCode, 3);
  }
  ~PartsOnly() { std::filesystem::remove_all(folder); }

  bool recordEvents;
  std::filesystem::path folder;
  HeadlessPlatform platform;
  Settings settings = ShippedSettings();
  DiskFiles shipped{std::filesystem::path(KX410_SOURCE_DIR) / "work"};
  AccessCodes access = ReadAccessCodes(shipped);
  Runtime runtime{platform};
  Screen screen{runtime, platform.display(), settings.colourTable};
  Prompter prompter{runtime, screen};
  ScreenPresenter presenter{screen};
  RecordedEvents recorded;
  Link link{runtime, settings,
            recordEvents ? static_cast<LinkEvents&>(recorded) : static_cast<LinkEvents&>(presenter)};
  Retrieval retrieval{runtime, prompter, link, settings, access};
};

TEST(RetrievalWithoutShell, LinksAndDownloadsFromTheLinkAndRetrievalAlone) {
  const std::pair<const char*, int32_t> cases[] = {{"buffer3_standard", 7}, {"dumpall_stl_pressure", 5}};
  for (const auto& [id, records] : cases) {
    SCOPED_TRACE(id);
    const Scenario sc = LoadScenario(id);
    sim::Logger logger(sim::LoggerConfig{});
    Load(logger, sc, false);
    PartsOnly parts(&logger, sc.service);
    parts.link.ToggleLink();
    ASSERT_TRUE(parts.link.Linked());
    EXPECT_EQ(parts.retrieval.DownloadBuffer(sc.buffer, sc.name), records);
    const std::filesystem::path data = parts.folder / "data";
    EXPECT_EQ(ReadFileBytes(data / (sc.name + ".csv")), ReadFileBytes(FixtureFolder() / (sc.id + ".csv")));
    if (sc.options[1] != 0) {
      EXPECT_EQ(ReadFileBytes(data / (sc.name + ".dat")), ReadFileBytes(FixtureFolder() / (sc.id + ".dat")));
    }
  }
}

// The link's messages reach whoever it reports to, as lines and slots; it
// draws none of them itself, so a program with a presenter of its own finds
// the screen's message window untouched.
TEST(RetrievalWithoutShell, TheLinksMessagesGoToItsEventsAndOnlyThePresenterDrawsThem) {
  // The message window: rows 14 to 18, columns 19 to 61.
  const auto windowText = [](const Framebuffer& display) {
    std::string text;
    for (int row = 14; row <= 18; ++row) text += Trim(display.TextAt(row, 19, 43));
    return text;
  };
  for (const bool record : {true, false}) {
    SCOPED_TRACE(record ? "recorded" : "presented");
    sim::Logger logger(sim::LoggerConfig{});
    PartsOnly parts(&logger, "", record);
    parts.link.ToggleLink();
    ASSERT_TRUE(parts.link.Linked());
    if (record) {
      const std::vector<MessageLine>& lines = parts.recorded.lines;
      // The port's opening, then the linking itself.
      const std::vector<MessageLine> opening{
          {0, ""}, {2, "Initialising Com1:"}, {0, ""}, {2, "Linking to Logger"}};
      ASSERT_GE(lines.size(), opening.size());
      EXPECT_TRUE(std::equal(opening.begin(), opening.end(), lines.begin()));
      EXPECT_NE(std::find(lines.begin(), lines.end(), MessageLine{1, "Reading Logger Status"}), lines.end());
      EXPECT_EQ(parts.recorded.banners, 1);
      // Nor does it draw the status line, the gauges or the panel: the
      // framebuffer is as blank as it began.
      const std::vector<uint8_t>& pixels = parts.platform.display().Pixels();
      EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t p) { return p == 0; }));
      EXPECT_EQ(windowText(parts.platform.display()), "");
    } else {
      // The banner the link ends linking with, drawn by the presenter.
      EXPECT_NE(windowText(parts.platform.display()), "");
      EXPECT_TRUE(parts.recorded.lines.empty());
    }
  }
}

TEST(RetrievalWithoutShell, WithoutFailureHandlingAFailureComesBackWithItsCode) {
  PartsOnly parts(nullptr);  // nothing on COM1: the open fails
  try {
    parts.link.ToggleLink();
    ADD_FAILURE() << "no failure";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), kDeviceUnavailable);
  }
  // The handling a program installs decides instead.
  std::vector<int> handled;
  parts.runtime.SetFailureHandling([&](const PlatformError& e) {
    handled.push_back(e.code());
    return FailureOutcome::Continue;
  });
  parts.link.OpenLoggerPort();
  EXPECT_EQ(handled, std::vector<int>{kDeviceUnavailable});
  EXPECT_FALSE(parts.link.PortOpen());
}

}  // namespace
}  // namespace kx410::test
