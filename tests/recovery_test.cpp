// The console recovering from failures of the line, the disk and its own
// handler, through the whole program against the logger simulator.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "common/failure.h"
#include "common/numbers.h"
#include "rig/rig.h"
#include "runtime/unwind.h"
#include "sim/logger.h"
#include "sim/modem.h"

namespace kx410::test {
namespace {

sim::LoggerConfig Prefilled() {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{}, sim::PrefilledBuffer{}};
  c.prefill[0].title = "North boundary";
  c.prefill[1].title = "Ring road";
  return c;
}

TEST(Recovery, LinkedScreenAsTheOperatorSeesIt) {
  sim::Logger logger(Prefilled());
  logger.StartStop();  // logging into buffer 3
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  std::vector<std::string> times;
  const auto keepTime = [&] { times.push_back(rig.Text(24, 47, 8)); };
  rig.Press(keys::F(1)).WaitText(24, 10, "Logging to B3 ").Wait(1200).Do(keepTime).Wait(2000).Do(keepTime);
  rig.Run();
  // The clock ticks on the status line while linked.
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0].substr(0, 6), "09:00:");
  EXPECT_NE(times[0], times[1]);
  EXPECT_EQ(rig.Text(24, 64, 14), "Tue 22/12/2026");
  EXPECT_EQ(rig.Text(2, 73, 6), "415217");
  EXPECT_EQ(rig.Text(26, 6, 14), "North boundary");
  EXPECT_EQ(rig.Text(34, 6, 9), "Ring road");
  EXPECT_EQ(rig.Text(59, 5, 6), "UnLink");
  EXPECT_EQ(rig.Text(59, 15, 6), "Stop  ");
  EXPECT_NE(rig.Text(11, 38, 5), "     ");  // a live level figure
  rig.SaveScreen("linked-logging");
}

// Told to end in the middle of a streamed download (a hang-up, terminate or
// interrupt), the console lets the logger's stream run out before the port
// goes: the logger hears nothing while it streams, so whoever links next
// would otherwise find it still sending.
TEST(Recovery, EndedMidStreamTheConsoleLetsTheStreamRunOutBeforeThePortGoes) {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{"Long", 2.0, 1, 0}};  // 121 records, 2.8 s at 9600 baud
  sim::Logger logger(c);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  bool ended = false;
  rig.Press(keys::F(1))
      .WaitText(24, 10, "Standby")
      .Press(keys::F(8))
      .Press(keys::F(1))
      .WaitUntil([&] { return RowHas(rig, 15, "Select Buffer Number"); }, "buffer prompt")
      .Press("1")
      .WaitUntil([&] { return RowHas(rig, 15, "Enter a Filename"); }, "name prompt");
  for (const char ch : std::string("EARLY")) rig.Press(std::string(1, ch));
  rig.Press(keys::kEnter)
      .WaitUntil(
          [&] {
            const auto saved = rig.console().retrieval.RecordsSaved();
            return saved && *saved > 20;
          },
          "records")
      .Do([&] {
        if (ended) return;  // the step runs again from the idle steps that follow
        ended = true;
        throw EndRequested{SIGTERM};
      })
      .Wait(30000);
  EXPECT_EQ(rig.Run(), 128 + SIGTERM);
  const auto& t = rig.platform().peerSerial().Transcript();
  const auto command = std::find_if(t.begin(), t.end(),
                                    [](const LineByte& b) { return b.fromHost && b.value == 'G'; });
  ASSERT_NE(command, t.end());
  EXPECT_TRUE(std::none_of(command + 1, t.end(), [](const LineByte& b) { return b.fromHost; }));
  EXPECT_EQ(std::count_if(command, t.end(), [](const LineByte& b) { return !b.fromHost; }),
            static_cast<long>(logger.Records(1).size() * 20 + 1));
  EXPECT_EQ(t.back().value, '<');
}

TEST(Recovery, MissingSerialPortShowsBothMessagesThenRestarts) {
  Rig rig;  // nothing behind COM1
  std::vector<double> seen;
  const auto mark = [&] { seen.push_back(rig.ElapsedMs()); };
  rig.Press(keys::F(1))
      .WaitUntil([&] { return RowHas(rig, 16, "Device Unavailable (Error  68)"); }, "68", 5000)
      .Do(mark)
      .WaitUntil([&] { return RowHas(rig, 18, "Ensure correct Serial Port number is chosen."); }, "hint", 10)
      .WaitUntil([&] { return RowHas(rig, 16, "Error Number 68 Detected .. Please Wait"); }, "general", 5000)
      .Do(mark)
      .WaitText(18, 32, "(Press F1 to Link)", 5000)
      .Do(mark);
  rig.Run();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NEAR(seen[1] - seen[0], 1500, 110);
  EXPECT_NEAR(seen[2] - seen[1], 1000, 110);
  EXPECT_FALSE(rig.console().link.Linked());
  EXPECT_EQ(rig.console().screen.MenuPage(), 0);
}

TEST(Recovery, DeviceTimeOutWithTheLoggingTimerArmedMeansTheLoggerShutDown) {
  for (int timerMode : {0, 2}) {
    sim::Logger logger(Prefilled());
    if (timerMode) {
      sim::StatusBlock st = logger.Status();
      st.loggingTimerMode = static_cast<uint8_t>(timerMode);
      logger.SetStatus(st);
    }
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    const char* expected = timerMode ? "The Logging Timer has Shutdown .." : "Communications Failure (Error  24)";
    rig.Press(keys::F(1))
        .WaitText(24, 10, "Standby")
        .Do([&] { rig.platform().peerSerial().FailWrites(kDeviceTimeout); })
        .WaitUntil([&] { return RowHas(rig, timerMode ? 14 : 15, expected); }, expected, 5000)
        .WaitText(18, 32, "(Press F1 to Link)", 10000);
    rig.Run();
    EXPECT_FALSE(rig.console().link.Linked()) << timerMode;
    EXPECT_FALSE(rig.platform().peerSerial().IsOpen()) << timerMode;
  }
}

TEST(Recovery, AFailureInsideTheHandlerRestartsInsteadOfRecursing) {
  sim::Logger logger(Prefilled());
  sim::Modem modem(logger, sim::ModemConfig{});
  Rig::Options options;
  options.settings->commPath = "MODEM";
  Rig rig(options);
  rig.platform().peerSerial().Attach("COM1", &modem);
  rig.Press(keys::F(1)).WaitUntil([&] { return RowHas(rig, 15, "Telephone Number"); }, "prompt");
  for (char ch : std::string("5551234\r")) rig.Press(std::string(1, ch));
  rig.WaitText(24, 10, "Standby");
  rig.Run();
  ASSERT_TRUE(rig.console().link.Linked());
  rig.Detach();
  // The logger stops answering, and the modem line fails while the handler
  // hangs it up: the handler must not handle its own failure again.
  rig.platform().peerSerial().FailWrites(kDeviceTimeout);
  const double before = rig.ElapsedMs();
  EXPECT_THROW(rig.console().runtime.Raise(kLoggerNoAnswer), RestartUnwind);
  // The handler's own 3 s, then the hang-up's first pause before its "+".
  EXPECT_NEAR(rig.ElapsedMs() - before, 6000, 150);
  EXPECT_TRUE(RowHas(rig, 16, "Disconnecting Telephone Line .."));
  EXPECT_FALSE(RowHas(rig, 15, "Communications Failure"));
}

TEST(Recovery, DefinitionsFileGoneAtARestartEndsTheProgramWithAReport) {
  sim::Logger logger(Prefilled());
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  rig.Press(keys::F(1))
      .WaitText(24, 10, "Standby")
      .Do([&] {
        std::filesystem::remove(rig.Folder() / "KX410.DEF");
        sim::Faults f;
        f.silent = true;
        logger.InjectFaults(f);
      })
      .Press(keys::F(3))  // the status read fails at every rate: 77, then a restart
      .Wait(120000);
  const auto status = rig.Run();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  ASSERT_EQ(rig.platform().fatalReports.size(), 1u);
  EXPECT_NE(rig.platform().fatalReports[0].find("KX410.DEF"), std::string::npos);
}

}  // namespace
}  // namespace kx410::test
