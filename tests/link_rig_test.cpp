// The link through the whole console, against the logger simulator (and
// its modem front) in virtual time.

#include <gtest/gtest.h>

#include <algorithm>

#include "common/numbers.h"
#include "link/codec.h"
#include "measurement_support.h"
#include "rig/rig.h"
#include "sim/logger.h"
#include "sim/modem.h"

namespace kx410::test {
namespace {

// Drives the whole console with scripted keys against a simulated logger, or a simulated modem
// with the logger behind it, and checks the screen, the bytes sent and the simulator's state.
// Press, Wait, WaitText, WaitUntil and Do queue steps that take effect when Run plays them, so
// values needed midway are captured inside Do and the results are checked after Run. A typical
// test configures the simulator, attaches it to COM1, presses F1 to link and waits for a known
// text. The last test instead calls Refresh directly on a console that is already linked.
const std::string kF1 = std::string(1, '\0') + ";";
// The NUL that leads a function key is made with the length constructor, because a string built
// from the literal "\0=" would end at the NUL and be empty.
const std::string kF3 = std::string(1, '\0') + "=";
const std::string kF5 = std::string(1, '\0') + "?";
const std::string kEsc = "\x1b";

// Two finished buffers put the logger at buffer 3, which the tests below rely on for their header
// requests and panel rows. The second title differs from the default so that swapped headers would
// show.
sim::LoggerConfig TwoBuffers() {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{}, sim::PrefilledBuffer{}};
  c.prefill[1].title = "Ring road";
  return c;
}

// The change is applied to a fresh copy of the shipped settings, so a test names just what it
// needs and the rest stays as delivered.
Rig::Options WithSettings(const std::function<void(Settings&)>& change) {
  Rig::Options o;
  Settings s = ShippedSettings();
  change(s);
  o.settings = s;
  return o;
}

// Lists the rate of each opening of the port in order, which is how the tests see the path of the
// baud search.
std::vector<int> Bauds(Rig& rig) {
  std::vector<int> b;
  for (const auto& s : rig.platform().peerSerial().Opens()) b.push_back(s.baud);
  return b;
}

// A wait that times out ends the test there: what follows it would read
// results that never came.
TEST(LinkRig, AWaitThatTimesOutEndsTheTestAtOnce) {
  Rig rig;
  bool after = false;
  rig.WaitText(15, 1, "never on this screen", 2000).Do([&] { after = true; });
  // The wait and the step after it have only been queued so far; Run plays them, throws at the
  // timeout and never reaches the step that sets the flag.
  EXPECT_THROW(rig.Run(), RigTimeout);
  EXPECT_TRUE(rig.TimedOut());
  EXPECT_FALSE(after);
}

TEST(LinkRig, LinkingSendsTheWakeUpPairStatusClockOptionsAndHeaders) {
  // The logger is declared before the rig, here and in the other tests, because Attach takes its
  // address: locals are destroyed in reverse order, so it outlives the rig.
  sim::Logger logger(TwoBuffers());
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  rig.WaitText(18, 32, "(Press F1 to Link)").Press(kF1).WaitText(15, 28, "TVN Environmental Loggers");
  rig.Wait(1000);
  rig.Run();
  const std::vector<uint8_t> sent = rig.platform().peerSerial().SentBytes();
  // The pair 5, 124 goes out twice, then one letter each for status, clock and options. The
  // headers run up to and including the current buffer, hence '3' although two are finished.
  const std::vector<uint8_t> expected = {5, 124, 5, 124, 'A', 'T', 'D', '1', '2', '3'};
  ASSERT_GE(sent.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 10), expected);
  EXPECT_TRUE(rig.console().link.Linked());
  EXPECT_EQ(rig.Text(24, 10, 13), "Standby      ");
  EXPECT_EQ(rig.Text(2, 73, 6), "415217");
  EXPECT_EQ(rig.Text(59, 5, 6), "UnLink");
  // Standby in buffer 3: two finished buffers, no timer lines.
  EXPECT_EQ(rig.Text(26, 6, 11), "Site survey");
  EXPECT_EQ(rig.Text(34, 6, 9), "Ring road");
  EXPECT_EQ(rig.Text(29, 2, 25), "15 Min Stats A-Wtd       ");
  EXPECT_EQ(rig.Text(27, 2, 10), "          ");
  EXPECT_EQ(rig.Text(42, 6, 10), "          ");
  EXPECT_EQ(rig.screen().Cell(26, 6).colour, rig.console().settings.colourTable[0]);
  // The main loop keeps the level moving.
  EXPECT_GE(std::count(sent.begin() + 10, sent.end(), '0'), 2);
  EXPECT_NE(rig.Text(11, 38, 5), "     ");
}

TEST(LinkRig, StandbyWithNothingLoggedShowsOnlyTheLabels) {
  sim::Logger logger{sim::LoggerConfig{}};
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  rig.Press(kF1).WaitText(15, 28, "TVN Environmental Loggers");
  rig.Run();
  for (int k = 1; k <= 8; ++k) {
    // The panel has two columns of four buffers, eight rows apart: buffer 3 is at row 42, column
    // 2, and buffer 6 at row 34, column 42.
    const int row = 26 + 8 * ((k - 1) % 4), col = k <= 4 ? 2 : 42;
    std::string label = "B";
    label += std::to_string(k);
    label += ':';
    // Comparing the full 40 characters, not just the label, also catches anything drawn to the
    // right of it.
    EXPECT_EQ(rig.Text(row, col, 40), FitText(label, 40)) << k;
    EXPECT_EQ(Trim(rig.Text(row + 2, col, 38)), "") << k;
  }
}

TEST(LinkRig, PanelWhileLoggingShowsTheTimerOfTheBufferBeingFilled) {
  sim::Logger logger(TwoBuffers());
  logger.StartStop();  // logging into buffer 3, under a one-shot timer
  // The status is read, changed and put back so that the logging state set by StartStop survives
  // the change of timer mode.
  sim::StatusBlock st = logger.Status();
  st.loggingTimerMode = 1;
  logger.SetStatus(st);
  sim::LoggingTimer timer{};
  // Even records are starts at 8:05 on 14/3 and odd ones are stops at 17:30 on 15/3. All four
  // pairs are alike, so the lines differ by the mode's format alone.
  for (size_t i = 0; i < timer.size(); ++i)
    timer[i] = i % 2 ? sim::TimerRecord{0, 30, 17, 3, 15, 3, 0, 0} : sim::TimerRecord{0, 5, 8, 3, 14, 3, 0, 0};
  logger.SetLoggingTimer(timer);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  const auto setMode = [&](int mode) {
    // The returned step runs later, inside Run, when the loop variable it was made from is gone.
    // The mode is therefore captured by value and the logger, which is still alive, by reference.
    return [&logger, mode] {
      sim::StatusBlock s = logger.Status();
      s.loggingTimerMode = mode;
      logger.SetStatus(s);
    };
  };
  std::vector<std::string> lines;
  // Buffer 3 has its header at row 42, and the timer line is the row below it.
  const auto keep = [&] { lines.push_back(rig.Text(43, 2, 38)); };
  rig.Press(kF1).WaitText(24, 10, "Logging to B3 ");
  rig.WaitUntil([&] { return RowHas(rig, 14, "Continuous Logging Time at Current Settings"); }, "endurance");
  rig.Do(keep);
  for (int mode : {2, 3, 4, 0}) {
    // The endurance line of the previous pass may still be on the screen, and it would satisfy the
    // next wait at once. The pause lets the refresh get under way first.
    rig.Do(setMode(mode)).Press(kF3).Wait(15000);
    rig.WaitUntil([&] { return RowHas(rig, 14, "Continuous Logging Time"); }, "refresh");
    rig.Do(keep);
  }
  rig.Run();
  // One line from linking and one for each of the four modes set afterwards; the ASSERT protects
  // the indexing that follows.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Trim(lines[0]), "Timer Mode 1: 8:05 14/3 - 17:30 15/3");
  EXPECT_EQ(Trim(lines[1]), "Timer Mode 2: hh:05 - hh:30");
  EXPECT_EQ(Trim(lines[2]), "Timer Mode 3: 8:05 - 17:30");
  EXPECT_EQ(Trim(lines[3]), "Timer Mode 4: Wed 8:05 - Wed 17:30");
  EXPECT_EQ(Trim(lines[4]), "");
  const auto& table = rig.console().settings.colourTable;
  EXPECT_EQ(rig.screen().Cell(44, 2).colour, table[9]);  // the buffer being filled
  EXPECT_EQ(rig.screen().Cell(26, 6).colour, table[0]);
  EXPECT_EQ(Trim(rig.Text(27, 2, 38)), "");  // finished buffers have no timer line
  EXPECT_EQ(rig.screen().Cell(24, 10).colour, 4);
}

// The title ends at its 13; one of the full 42 characters still has that
// 13 after it, which must not be read as the start second. A title that
// really runs longer is read by position: 42 characters, then the fields.
TEST(LinkRig, HeaderFieldsFollowATitleOfAnyLength) {
  // The lengths cover an empty title, one below the limit, one at it and one three characters
  // over.
  for (size_t length : {0u, 41u, 42u, 45u}) {
    SCOPED_TRACE(length);
    std::string title;
    for (size_t i = 0; i < length; ++i) title += static_cast<char>('a' + i % 26);
    sim::LoggerConfig config;
    config.prefill = {sim::PrefilledBuffer{}};
    sim::Logger logger(config);
    sim::BufferHeader h = logger.Header(1);
    h.title = title;
    logger.SetHeader(1, h);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    rig.Press(kF1).WaitText(24, 10, "Standby").WaitText(15, 28, "TVN Environmental Loggers");
    rig.Run();
    // The reply comes from the simulator's own encoder, and the expected fields are decoded from
    // the right offset in it. For 42 characters that is 43, past the 13; for 45 it is 42, so the
    // last three title characters are taken as the first fields.
    const std::vector<uint8_t> answer = sim::EncodeHeader(logger.Header(1), false);
    const size_t fieldsAt = length <= kTitleLength ? length + 1 : kTitleLength;
    const auto expected = DecodeHeaderFixedPart(std::span(answer).subspan(fieldsAt), false,
                                                title.substr(0, kTitleLength));
    ASSERT_TRUE(expected);
    EXPECT_EQ(rig.console().link.Headers()[1], *expected);
    // Past the limit the fields are shifted, so the true reference levels can be expected only for
    // titles that fit.
    if (length <= kTitleLength) {
      EXPECT_EQ(rig.console().link.Headers()[1].bufferPreRef, 940);
      EXPECT_EQ(rig.console().link.Headers()[1].bufferPostRef, 941);
    }
  }
}

TEST(LinkRig, BaudSearchFindsTheLoggersRate) {
  sim::LoggerConfig config;
  config.baud = 4800;
  sim::Logger logger(config);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  // The waits are met one after another, so the second "@ 9600 Baud" can match only after 19200
  // has been shown. That proves 9600 is tried again before 4800.
  rig.Press(kF1);
  for (const char* rate : {"@ 9600 Baud", "@ 19200 Baud", "@ 9600 Baud", "@ 4800 Baud"})
    rig.WaitUntil([&rig, rate] { return RowHas(rig, 15, std::string("Reading Logger Status ") + rate); }, rate);
  rig.WaitText(24, 10, "Standby");
  rig.Run();
  EXPECT_EQ(Bauds(rig), (std::vector<int>{9600, 19200, 9600, 4800}));
  // The rate that worked is kept in the settings. Opening number 3, counted from 0, is the one at
  // 4800.
  EXPECT_EQ(rig.console().settings.pcBaudRate, 4800);
  EXPECT_EQ(rig.platform().peerSerial().Opens()[3].stopBits, 2);
}

TEST(LinkRig, SilentLoggerGivesError77AfterSixRatesAndARestart) {
  sim::LoggerConfig config;
  config.faults.silent = true;
  sim::Logger logger(config);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  double pressed = 0, failed = 0;
  rig.WaitText(18, 32, "(Press F1 to Link)").Press(kF1).Do([&] { pressed = rig.ElapsedMs(); });
  rig.WaitUntil([&] { return RowHas(rig, 14, "Logger is Responding .."); }, "error 77");
  rig.Do([&] { failed = rig.ElapsedMs(); });
  rig.WaitUntil([&] { return RowHas(rig, 16, "Check Baud Rate & press Wake-up Button"); }, "77 line 2");
  rig.WaitText(18, 32, "(Press F1 to Link)");
  rig.Run();
  EXPECT_EQ(Bauds(rig), (std::vector<int>{9600, 19200, 9600, 4800, 2400, 1200}));
  EXPECT_EQ(rig.platform().peerSerial().Opens()[5].stopBits, 1);
  EXPECT_FALSE(rig.platform().peerSerial().Opens()[5].ctsHandshake);
  // Each of the six rates is given 120 ticks of the 18.2 Hz clock: 720 / 18.2 is about 39.6
  // seconds, checked to within one second.
  EXPECT_NEAR((failed - pressed) / 1000.0, 6 * 120 / 18.2, 1.0);
  EXPECT_FALSE(rig.console().link.Linked());
  EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
}

TEST(LinkRig, EscapeDuringTheStatusWaitIsError77) {
  sim::LoggerConfig config;
  config.faults.silent = true;
  sim::Logger logger(config);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  rig.Press(kF1).Wait(1000).Press(kEsc);
  rig.WaitUntil([&] { return RowHas(rig, 14, "Logger is Responding .."); }, "error 77");
  rig.Run();
  // A full wait at one rate lasts 120 / 18.2, about 6.6 seconds. Ending within 3 seconds after a
  // single opening shows that ESC cut the wait short and stopped the search.
  EXPECT_LT(rig.ElapsedMs(), 3000);
  EXPECT_EQ(Bauds(rig).size(), 1u);
}

TEST(LinkRig, WeightingToggleWritesTheStatusAndReadsItBack) {
  sim::Logger logger(TwoBuffers());
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  size_t before = 0;
  rig.Press(kF1).WaitText(15, 28, "TVN Environmental Loggers").Wait(500);
  // The count of bytes sent is taken inside the script, just before F5, so the search below starts
  // after the link sequence.
  rig.Do([&] { before = rig.platform().peerSerial().SentBytes().size(); }).Press(kF5);
  rig.WaitText(11, 48, "C").WaitText(15, 28, "TVN Environmental Loggers");
  rig.Run();
  EXPECT_EQ(logger.Status().frequencyWeighting, 'C');
  const std::vector<uint8_t> sent = rig.platform().peerSerial().SentBytes();
  const auto b = std::find(sent.begin() + static_cast<long>(before), sent.end(), 'B');
  // The exchange is 'B', 16 status bytes, a closing 255, then 5, 124 and 'A' to read the status
  // back: 21 bytes. If no 'B' is found the distance is 0, and the ASSERT stops the test before b
  // is read.
  ASSERT_GE(sent.end() - b, 21);
  sim::StatusBlock expected = logger.Status();
  // The block is encoded by the simulator from what it now holds, not by the console's encoder, so
  // a layout error in the console cannot cancel itself out.
  std::vector<uint8_t> block = sim::EncodeStatus(expected);
  EXPECT_EQ(std::vector<uint8_t>(b + 1, b + 17), block);
  EXPECT_EQ(b[17], 255);
  EXPECT_EQ(std::vector<uint8_t>(b + 18, b + 21), (std::vector<uint8_t>{5, 124, 'A'}));
}

TEST(LinkRig, OlderModelRefusalEndsTheProgramOnEscapeOnly) {
  sim::LoggerConfig config;
  config.options.serial = {41, 29, 17};
  sim::Logger logger(config);
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  rig.Press(kF1).WaitUntil([&] { return RowHas(rig, 18, "Press Escape to Quit"); }, "refusal");
  rig.Press("x").Press("\r").Wait(3000);
  rig.WaitUntil([&] { return RowHas(rig, 15, "You Are Attempting to Link to an KX-010"); }, "still");
  // The pause after ESC is longer than the program needs to finish. Run then returns its exit
  // status, which the ASSERT requires to be present.
  rig.Press(kEsc).Wait(60000);
  const std::optional<int> status = rig.Run();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  const std::vector<uint8_t> sent = rig.platform().peerSerial().SentBytes();
  EXPECT_EQ(sent.back(), 'D');  // nothing after the options request
  EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
}

TEST(LinkRig, BadRepliesKeepTheConsoleRunning) {
  struct Case {
    const char* what;
    sim::Faults faults;
  };
  // The faults lengthen the status reply by four bytes, cut one byte from the two-byte level, put
  // stray bytes before replies and shorten the first three headers by five.
  sim::Faults longStatus;
  longStatus.replyLengthChange = 4;
  longStatus.replyFaultCommands = {'A'};
  sim::Faults shortLevel;
  shortLevel.replyLengthChange = -1;
  shortLevel.replyFaultCommands = {'0'};
  sim::Faults garbage;
  garbage.garbageBeforeReply = 3;
  sim::Faults shortHeader;
  shortHeader.replyLengthChange = -5;
  shortHeader.replyFaultCommands = {'1', '2', '3'};
  for (const Case& c : {Case{"long status", longStatus}, Case{"short level", shortLevel}, Case{"garbage", garbage},
                        Case{"short header", shortHeader}}) {
    sim::LoggerConfig config = TwoBuffers();
    config.faults = c.faults;
    sim::Logger logger(config);
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    // The cases end on different screens, so the script waits for a fixed time instead of a text.
    rig.Press(kF1).Wait(120000);
    rig.Run(600);
    EXPECT_FALSE(rig.TimedOut()) << c.what;
    // Still on its feet: linked and polling, back at the banner after a
    // reported failure, or (stray bytes shift the clock and options blocks,
    // which rely on exact lengths) refusing a serial number it misread and
    // waiting for ESC; never stuck in a read.
    const std::vector<uint8_t> sent = rig.platform().peerSerial().SentBytes();
    // Linked is tested first, so the last four bytes are looked at only after a link, when more
    // than four have been sent. All four must be level requests.
    const bool polling = rig.console().link.Linked() && std::count(sent.end() - 4, sent.end(), '0') == 4;
    const bool restarted = RowHas(rig, 18, "(Press F1 to Link)") || RowHas(rig, 15, "TVN Environmental");
    const bool refusing = RowHas(rig, 18, "Press Escape to Quit");
    EXPECT_TRUE(polling || restarted || refusing) << c.what << "\n" << rig.ScreenDump();
  }
}

// ---- modem -------------------------------------------------------------------

Rig::Options ModemSettings(const char* protocol) {
  // The protocol texts used below are both five characters long, so "TONE " carries a trailing
  // blank.
  return WithSettings([protocol](Settings& s) {
    s.commPath = "MODEM";
    s.dialProtocol = protocol;
  });
}

void TypeNumber(Rig& rig, const std::string& number) {
  for (char ch : number) rig.Press(std::string(1, ch));
  rig.Press("\r");
}

// Byte values carry over one for one, so positions in this string are positions in the sent
// stream.
std::string SentText(Rig& rig) {
  const auto b = rig.platform().peerSerial().SentBytes();
  return std::string(b.begin(), b.end());
}

TEST(LinkRig, ModemLinkDialsTonesAndHangsUpOnUnlink) {
  sim::Logger logger(TwoBuffers());
  // The modem holds the line to the logger, so it is the modem that is attached to COM1. The
  // logger is declared first because the modem is built on it.
  sim::Modem modem(logger, sim::ModemConfig{});
  Rig rig(ModemSettings("TONE "));
  rig.platform().peerSerial().Attach("COM1", &modem);
  rig.Press(kF1).WaitUntil([&] { return RowHas(rig, 15, "Enter the Remote Telephone Number"); }, "prompt");
  // The blanks around the number must be dropped and the inner one kept, as the dial command below
  // shows.
  TypeNumber(rig, " 555 123 ");
  rig.WaitText(24, 10, "Standby", 120000).WaitText(15, 28, "TVN Environmental Loggers");
  size_t linkedAt = 0;
  // The same key links and unlinks. The position is noted just before the second press, so that
  // what follows is the polling and the hang-up.
  rig.Do([&] { linkedAt = rig.platform().peerSerial().SentBytes().size(); }).Press(kF1);
  rig.WaitText(59, 5, "Link  ").Wait(1000);
  rig.Run();
  const std::string sent = SentText(rig);
  // The setup string is 22 bytes with its carriage return, so the dial command starts at offset
  // 22.
  EXPECT_EQ(sent.substr(0, 22), "ATE1Q0Y0X4V1&D0%C0%E0\r");
  EXPECT_EQ(sent.substr(22, 12), "ATDT555 123\r");
  const auto& lines = modem.CommandLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ATDT555 123"), lines.end());
  // After the link only level requests, then the hang-up.
  const std::string after = sent.substr(linkedAt);
  // The first byte that is not a level request must be seven from the end, where "+++ath" and its
  // carriage return begin. Anything else sent in between would move it.
  EXPECT_EQ(after.find_first_not_of('0'), after.size() - 7) << after;
  EXPECT_EQ(after.substr(after.size() - 7), "+++ath\r");
  EXPECT_FALSE(modem.Connected());
  EXPECT_FALSE(rig.console().link.Linked());
}

// Quitting while linked by modem hangs the line up: "+++" with a guard of
// 1100 ms of silence before and after it (at least 20 steps of the 55 ms
// clock), then "ATH" as the port closes.
TEST(LinkRig, QuittingWhileLinkedByModemHangsUpWithGuardTimes) {
  sim::Logger logger(TwoBuffers());
  sim::Modem modem(logger, sim::ModemConfig{});
  Rig rig(ModemSettings("TONE "));
  rig.platform().peerSerial().Attach("COM1", &modem);
  rig.Press(kF1).WaitUntil([&] { return RowHas(rig, 15, "Enter the Remote Telephone Number"); }, "prompt");
  TypeNumber(rig, "555");
  rig.WaitText(24, 10, "Standby", 120000).WaitText(15, 28, "TVN Environmental Loggers");
  rig.Press(kEsc)
      .WaitUntil([&] { return RowHas(rig, 16, "Quit Program (Y/N)?"); }, "quit prompt")
      .Press("Y")
      .Wait(30000);
  EXPECT_EQ(rig.Run(), 0);
  const double endedMs = rig.ElapsedMs();
  // The transcript holds both directions, so the host's bytes are picked out before the gaps
  // between them are measured.
  std::vector<LineByte> host;
  for (const LineByte& b : rig.platform().peerSerial().Transcript())
    if (b.fromHost) host.push_back(b);
  ASSERT_GE(host.size(), 4u);
  // At least four bytes are required above because the guard before "+++" is measured from the
  // byte in front of it, host[plus - 1].
  const size_t plus = host.size() - 3;
  EXPECT_EQ(std::string({static_cast<char>(host[plus].value), static_cast<char>(host[plus + 1].value),
                         static_cast<char>(host[plus + 2].value)}),
            "+++");
  // Twenty ticks of 18.2 a second are 1098.9 ms; taking off 10 ms leaves some room. The time
  // stamps are in microseconds, hence the division by 1000.
  const double guard = 20 / 18.2 * 1000 - 10;
  EXPECT_GE(static_cast<double>(host[plus].at - host[plus - 1].at) / 1000.0, guard);
  // The "ATH" follows the guard directly, and the program ends with it.
  const double afterMs = endedMs - static_cast<double>(host[plus + 2].at) / 1000.0;
  EXPECT_GE(afterMs, guard);
  // The upper limit leaves room for one guard but not for a second one.
  EXPECT_LT(afterMs, 1200);
}

TEST(LinkRig, PulseDiallingSendsTheNumberInOneCommand) {
  sim::Logger logger(TwoBuffers());
  sim::ModemConfig mc;
  // 1200 is one of the two rates, with 2400, whose CONNECT line counts as a connection.
  mc.connectRate = 1200;
  sim::Modem modem(logger, mc);
  Rig rig(ModemSettings("PULSE"));
  rig.platform().peerSerial().Attach("COM1", &modem);
  rig.Press(kF1).WaitUntil([&] { return RowHas(rig, 15, "Enter the Remote Telephone Number"); }, "prompt");
  TypeNumber(rig, "555 123");
  rig.WaitText(24, 10, "Standby", 120000);
  rig.Run();
  EXPECT_EQ(SentText(rig).substr(22, 12), "ATDP555 123\r");
  EXPECT_EQ(modem.DialMethod(), 'P');
  EXPECT_TRUE(rig.console().link.Linked());
}

TEST(LinkRig, ModemDiallingThatFails) {
  struct Case {
    const char* what;
    sim::DialOutcome outcome;
    int rate;
    bool pressEscape;
  };
  // No carrier ends the dialling by itself. With no answer, or with a CONNECT at 9600 that is not
  // recognised, the console goes on waiting, so those two cases need ESC.
  for (const Case& c : {Case{"no carrier", sim::DialOutcome::NoCarrier, 2400, false},
                        Case{"escape while waiting", sim::DialOutcome::NoAnswer, 2400, true},
                        Case{"an unknown rate", sim::DialOutcome::Connect, 9600, true}}) {
    sim::Logger logger(TwoBuffers());
    sim::ModemConfig mc;
    mc.outcome = c.outcome;
    mc.connectRate = c.rate;
    sim::Modem modem(logger, mc);
    Rig rig(ModemSettings("TONE "));
    rig.platform().peerSerial().Attach("COM1", &modem);
    rig.Press(kF1).WaitUntil([&] { return RowHas(rig, 15, "Enter the Remote Telephone Number"); }, "prompt");
    TypeNumber(rig, "42");
    if (c.pressEscape) {
      rig.WaitUntil([&] { return RowHas(rig, 16, "Waiting for Modems ..."); }, "waiting", 60000);
      rig.Wait(15000).Press(kEsc);
    }
    rig.WaitUntil([&] { return RowHas(rig, 16, "Disconnecting Telephone Line .."); }, "hang-up", 60000);
    rig.WaitText(15, 28, "TVN Environmental Loggers", 30000).Wait(500);
    rig.Run();
    const std::string sent = SentText(rig);
    // The hang-up must go out even where no link came about, since at 9600 the modem may hold the
    // line although the console does not count it as connected.
    EXPECT_EQ(sent.substr(sent.size() - 7), "+++ath\r") << c.what;
    EXPECT_EQ(sent.find('\x05'), std::string::npos) << c.what;  // the logger was never woken
    EXPECT_FALSE(rig.console().link.Linked()) << c.what;
    EXPECT_FALSE(rig.platform().peerSerial().IsOpen()) << c.what;
  }
}

TEST(LinkRig, CancellingTheNumberClosesThePortAndSendsNothing) {
  sim::Logger logger(TwoBuffers());
  sim::Modem modem(logger, sim::ModemConfig{});
  Rig rig(ModemSettings("TONE "));
  rig.platform().peerSerial().Attach("COM1", &modem);
  rig.Press(kF1).WaitUntil([&] { return RowHas(rig, 15, "Enter the Remote Telephone Number"); }, "prompt");
  // One digit is typed first, so ESC is shown to discard a number already begun.
  rig.Press("5").Press(kEsc).WaitUntil([&] { return RowHas(rig, 16, "*** Operation Cancelled ***"); }, "cancel");
  rig.Wait(500);
  rig.Run();
  // The modem is set up before the number is asked for, so that string has gone out, but no dial
  // command may follow it.
  EXPECT_EQ(SentText(rig), "ATE1Q0Y0X4V1&D0%C0%E0\r");
  EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
  EXPECT_FALSE(rig.console().link.Linked());
}

// A refresh reads the status, then the header of every buffer up to the
// current one (no more than eight, however far the logger counts), and
// draws the panel from what came.
TEST(LinkRefresh, ReadsTheHeadersUpToTheCurrentBufferAndDrawsThem) {
  // The current buffer is one past the finished ones: 0 asks for one header, 2 for three and 7 for
  // eight, while 8 would make nine and is held at eight.
  for (int finished : {0, 2, 7, 8}) {
    SCOPED_TRACE(finished);
    sim::LoggerConfig config;
    config.prefill.resize(static_cast<size_t>(finished));
    LinkedRig r(config);
    r.Detach();
    for (int k = 1; k <= finished; ++k) {
      // The titles change after linking, so a panel that shows them must have read the headers
      // again and not reused those from the link.
      sim::BufferHeader h = r.logger.Header(k);
      h.title = "Renamed " + std::to_string(k);
      r.logger.SetHeader(k, h);
    }
    const size_t mark = r.Sent().size();
    r.console().link.Refresh();
    r.Settle();
    std::string headers;
    // '9' is collected as well, so that counting on past the eighth buffer would show up in the
    // comparison.
    for (uint8_t b : r.ExchangesSince(mark))
      if (b >= '1' && b <= '9') headers += static_cast<char>(b);
    EXPECT_EQ(headers, std::string("12345678").substr(0, static_cast<size_t>(std::min(finished + 1, 8))));
    const std::vector<uint8_t> sent = r.ExchangesSince(mark);
    const auto status = std::find(sent.begin(), sent.end(), 'A');
    // The status has to come first because it tells how many headers to ask for. If no 'A' was
    // sent, find returns the end and the check fails.
    EXPECT_LT(status, std::find(sent.begin(), sent.end(), '1'));  // the status first
    for (int k = 1; k <= finished; ++k) {
      bool shown = false;
      for (int row = 1; row <= 60; ++row) shown = shown || RowHas(r.rig, row, "Renamed " + std::to_string(k));
      EXPECT_TRUE(shown) << "buffer " << k;
    }
  }
}

}  // namespace
}  // namespace kx410::test
