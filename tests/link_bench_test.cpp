// The link's exchanges called one at a time against a scripted logger, on
// the headless back-end in virtual time: live level, headers, the status
// write and read, gauges and warnings, and replies that are short, long or
// garbled.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "common/numbers.h"
#include "link/codec.h"
#include "timers/codec.h"

#include "answered_logger.h"
#include "link_fake_peer.h"
#include "rig/rig.h"
#include "runtime/unwind.h"

namespace kx410::test {
namespace {

// A console that is linked to the fake logger, without the main loop: each
// test drives the link's operations itself.
class LinkBench : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.platform().onIdle = [this](Micros now) -> Micros {
      Guard(now);
      if (keyAt >= 0 && now >= keyAt) {
        rig.platform().scriptedKeys().Push(key);
        keyAt = -1;
      }
      return keyAt;
    };
    console().settings = ShippedSettings();
    console().screen.DrawScreenFrame();
    rig.platform().peerSerial().Attach("COM1", &peer);
    link().OpenAsLinked();
  }
  // The logger missed nothing for want of a pause.
  void TearDown() override { EXPECT_TRUE(peer.tooSoon.empty()) << peer.tooSoon.size() << " sent too soon"; }
  // Nothing here may run away: a bench that does fails loudly.
  static void Guard(Micros now) {
    if (now > 600'000'000) throw std::runtime_error("the link kept waiting for ten minutes");
  }
  Console& console() { return rig.console(); }
  Link& link() { return console().link; }
  double Seconds() const { return rig.ElapsedMs() / 1000.0; }
  int Pixel(int x, int y) { return rig.screen().Pixel(x, y); }
  int Entry(int e) { return console().settings.colourTable[e]; }
  // The key arrives once virtual time reaches `at` microseconds.
  void KeyAt(Micros at, std::string k) {
    keyAt = at;
    key = std::move(k);
  }

  FakeLogger peer;  // outlives the rig, whose port it is wired to
  Rig rig;
  Micros keyAt = -1;
  std::string key;
};

int FailureCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const PlatformError& e) {
    return e.code();
  }
  return 0;
}

// ---- live level ---------------------------------------------------------

TEST_F(LinkBench, LevelIsTheMeanOfTwoSamplesHalvesToEven) {
  for (auto [a, b, shown] : {std::tuple{931, 934, " 93.2"}, {931, 932, " 93.2"}, {-50, -51, " -5.0"}}) {
    peer.level = [a = a, b = b](int n) { return static_cast<int16_t>(n % 2 ? b : a); };
    peer.samples = 0;
    link().ReadLiveLevel();
    EXPECT_EQ(rig.Text(11, 38, 5), shown) << a << " " << b;
  }
  EXPECT_EQ(console().link.LiveLevel(), -50);
}

// The reference check rests on five samples, each the mean of two
// readings, as the mean of their sound pressures. One sample in five is
// 10 dB above the others, so any five samples in a row hold exactly one of
// them, however many readings the prompt's live level took first.
TEST_F(LinkBench, TheReferenceLevelIsThePressureMeanOfFiveSamples) {
  peer.level = [](int n) { return static_cast<int16_t>((n / 2) % 5 == 0 ? 1000 : 900); };
  rig.Keys().Push("\r");  // ready
  rig.Keys().Push("\r");  // accept
  const std::optional<int16_t> result = console().measurement.MeasureReferenceLevel();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 931);  // 20 log10((10^5 + 4 x 10^4.5) / 5) = 93.12 dB
}

TEST_F(LinkBench, LevelBarEdges) {
  struct Case {
    int16_t level;
    int x120, x121, x520;  // colour-table entries at the bar's left end, next column, right end
  };
  for (const Case& c : {Case{250, 0, 0, 0}, Case{251, 11, 0, 0}, Case{650, 11, 11, 0}, Case{1249, 11, 11, 11},
                        Case{1250, 2, 2, 2}}) {
    peer.level = [c](int) { return c.level; };
    link().ReadLiveLevel();
    EXPECT_EQ(Pixel(120, 57), Entry(c.x120)) << c.level;
    EXPECT_EQ(Pixel(121, 57), Entry(c.x121)) << c.level;
    EXPECT_EQ(Pixel(520, 57), Entry(c.x520)) << c.level;
  }
  EXPECT_EQ(link().LevelBarPixels(), 400);  // from 1249; the overload leaves it
  peer.level = [](int) { return int16_t{1249}; };
  link().ReadLiveLevel();
  EXPECT_EQ(Pixel(521, 57), Entry(4));  // the full bar stays inside its outline
}

TEST_F(LinkBench, PeakHoldKeepsTheHighestLevelOnlyInStandby) {
  ASSERT_TRUE(link().TogglePeakHold());
  int16_t now = 900;
  peer.level = [&now](int) { return now; };
  link().ReadLiveLevel();
  now = 800;
  link().ReadLiveLevel();
  EXPECT_EQ(console().link.LiveLevel(), 900);
  EXPECT_EQ(rig.Text(11, 38, 5), " 90.0");
  AnsweredLogger(link()).LoggingState(170);
  link().ReadLiveLevel();
  EXPECT_EQ(console().link.LiveLevel(), 800);
}

TEST_F(LinkBench, AMissedSecondSampleGivesZeroWithoutErrorAndDrawsNothing) {
  peer.level = [](int) { return int16_t{700}; };
  link().ReadLiveLevel();
  ASSERT_EQ(rig.Text(11, 38, 5), " 70.0");
  peer.level = [](int n) { return n % 2 ? std::nullopt : std::optional<int16_t>(650); };
  const double start = Seconds();
  EXPECT_EQ(FailureCode([&] { link().ReadLiveLevel(); }), 0);
  EXPECT_EQ(console().link.LiveLevel(), 0);
  EXPECT_EQ(rig.Text(11, 38, 5), " 70.0");
  EXPECT_NEAR(Seconds() - start, 100 * 0.0549, 0.2);  // 100 polls of one clock step
  // The late bytes of the unanswered pass do not spoil the next one.
  peer.level = [](int) { return int16_t{710}; };
  link().ReadLiveLevel();
  EXPECT_EQ(console().link.LiveLevel(), 710);
}

TEST_F(LinkBench, DecayMeasurementTimesAFallOfTenDecibels) {
  // Two samples for the level, then the fall: below 89.5 dB starts the
  // clock, below 79.0 dB stops it.
  const std::vector<int16_t> fall = {900, 900, 900, 898, 890, 880, 850, 789, 700};
  peer.level = [&](int n) { return fall[std::min<size_t>(n, fall.size() - 1)]; };
  peer.replyDelay = 100000;
  link().ArmDecayMeasurement();
  link().ReadLiveLevel();
  EXPECT_EQ(link().Live().decayArmed, 0);
  EXPECT_EQ(link().Live().decayStartLevel, 890);
  const std::string line = rig.Text(17, 19, 43);
  ASSERT_NE(line.find("Decay Time = "), std::string::npos) << line;
  const double seconds = std::stod(line.substr(line.find('=') + 1));
  EXPECT_GT(seconds, 0.25);  // three samples of about 110 ms each
  EXPECT_LT(seconds, 0.45);
  EXPECT_EQ(console().link.LiveLevel(), 789);
}

TEST_F(LinkBench, DecayWithASteadyLevelRunsUntilAKey) {
  peer.level = [](int) { return int16_t{900}; };
  link().ArmDecayMeasurement();
  KeyAt(20'000'000, "x");
  link().ReadLiveLevel();
  EXPECT_GE(Seconds(), 20.0);
  EXPECT_LT(Seconds(), 21.0);
  EXPECT_EQ(link().Live().decayArmed, 0);
  EXPECT_NE(rig.Text(17, 19, 43).find("Decay Time = "), std::string::npos);
}

TEST_F(LinkBench, DecayEndsWhenTheLoggerFallsSilent) {
  peer.level = [](int n) { return n < 4 ? std::optional<int16_t>(900) : std::nullopt; };
  link().ArmDecayMeasurement();
  EXPECT_EQ(FailureCode([&] { link().ReadLiveLevel(); }), 0);
  EXPECT_EQ(link().Live().decayArmed, 0);
  EXPECT_EQ(console().link.LiveLevel(), 0);
  EXPECT_LT(Seconds(), 10.0);
}

// ---- buffer headers -------------------------------------------------------

TEST_F(LinkBench, HeaderReadDecodesAndAnEmptyTitleIsEmpty) {
  peer.headers[2] = FakeLogger::Header("");
  link().ReadBufferHeader(1);
  link().ReadBufferHeader(2);
  const BufferHeader& h1 = link().Headers()[1];
  EXPECT_EQ(h1.bufferTitle, "Site 1");
  EXPECT_EQ(h1.bufferStartTime, "9:05:03 ");
  EXPECT_EQ(h1.bufferStartDate, "5/3/1997  ");
  EXPECT_EQ(h1.bufferEndPtr, 100);
  EXPECT_EQ(h1.bufferPreRef, 940);
  EXPECT_EQ(h1.bufferPostRef, 941);
  EXPECT_EQ(link().Headers()[2].bufferTitle, "");
  EXPECT_EQ(link().Headers()[2].bufferStopTime, "11:00:00");
  EXPECT_EQ(peer.heard, (std::vector<uint8_t>{'1', '2'}));
  link().ReadBufferHeader(0);
  link().ReadBufferHeader(9);
  EXPECT_EQ(peer.heard.size(), 2u);  // outside 1..8 nothing is asked
}

TEST_F(LinkBench, HeaderWithTheShortLeqOptionIsFourBytesLonger) {
  AnsweredLogger(link()).Option(1, 1);
  auto h = FakeLogger::Header("Stl");
  h.insert(h.end(), {' ', ' ', ' ', 5});
  peer.headers[1] = h;
  link().ReadBufferHeader(1);
  EXPECT_EQ(link().Headers()[1].bufferStlInterval, 5);
  EXPECT_EQ(link().PendingCount(), 0u);
}

TEST_F(LinkBench, BadHeaderRepliesNeverHang) {
  BufferHeader before;
  before.bufferTitle = "kept";
  AnsweredLogger(link()).Header(1, before).Header(2, before).Header(3, before);

  // No answer: 100 polls of two clock steps, the header stays.
  peer.silentOn = {'1'};
  double t = Seconds();
  link().ReadBufferHeader(1);
  EXPECT_NEAR(Seconds() - t, 100 * 0.1099, 0.3);
  EXPECT_EQ(link().Headers()[1], before);

  // An answer that stops after 25 bytes: the rest is waited for within a
  // budget of its own, then the old header stays.
  auto cut = FakeLogger::Header("Cut short");
  cut.resize(25);
  peer.headers[2] = cut;
  t = Seconds();
  link().ReadBufferHeader(2);
  EXPECT_LT(Seconds() - t, 12.0);
  EXPECT_EQ(link().Headers()[2], before);

  // A title of 60 characters without its 13: 42 are taken, the layout is
  // positional, and the surplus is drained by the next exchange.
  std::vector<uint8_t> longTitle(60, 'T');
  const auto rest = FakeLogger::Header("");
  longTitle.insert(longTitle.end(), rest.begin() + 1, rest.end());
  peer.headers[3] = longTitle;
  t = Seconds();
  link().ReadBufferHeader(3);
  EXPECT_LT(Seconds() - t, 1.0);
  EXPECT_EQ(link().Headers()[3].bufferTitle, std::string(42, 'T'));
  EXPECT_EQ(link().Headers()[3].bufferStartTime, "84:84:84");  // title bytes taken as time bytes
  // The surplus still on the line when the header was read is gone by the
  // next request's drain once it has arrived.
  console().runtime.Delay(100, false);
  link().ReadBufferHeader(4);
  EXPECT_EQ(link().Headers()[4].bufferTitle, "Site 4");
}

TEST_F(LinkBench, HeaderWriteLayoutAndPauses) {
  LoggerStatus status = link().Status();
  status.statInterval = 10;
  status.frequencyWeighting = 'C';
  status.timeResponse = 'S';
  status.loggingTimerMode = 2;
  AnsweredLogger(link()).Status(status);
  BufferHeader header = link().Header(3);
  header.bufferTitle = "Ring";
  header.bufferPreRef = 940;
  link().WriteBufferHeader(3, header);
  console().runtime.Delay(100, false);  // the last bytes are still on the line
  const std::vector<uint8_t> expected = {';',  'R', 'i', 'n', 'g', 13,  0,   0, 0, 0,
                                         0xAC, 3,   0,   0,   10,  'C', 'S', 0, 2};
  EXPECT_EQ(peer.heard, expected);
  const auto& tr = rig.platform().peerSerial().Transcript();
  ASSERT_GE(tr.size(), 3u);
  EXPECT_GE(tr[1].at - tr[0].at, 200000);  // the logger's preparation time
  EXPECT_LT(tr[2].at - tr[1].at, 60000);   // then one clock step per item
}

// ---- status -----------------------------------------------------------------

TEST_F(LinkBench, StatusWriteSendsEighteenBytes) {
  LoggerStatus status = DecodeStatus(peer.status);
  status.statusWord6 = 65535;
  AnsweredLogger(link()).Status(status);
  link().WriteLoggerStatus();
  console().runtime.Delay(100, false);
  std::vector<uint8_t> expected = {'B'};
  std::vector<uint8_t> block = peer.status;
  block[6] = block[7] = 255;
  expected.insert(expected.end(), block.begin(), block.end());
  expected.push_back(255);
  EXPECT_EQ(peer.heard, expected);
}

TEST_F(LinkBench, StatusReadSequenceAndStatusLine) {
  peer.status[14] = 170;  // logging into buffer 3
  link().ReadLoggerStatus();
  EXPECT_EQ(peer.heard, (std::vector<uint8_t>{5, 124, 'A', 'T', 'D'}));
  EXPECT_EQ(rig.Text(24, 10, 14), "Logging to B3 ");
  EXPECT_EQ(rig.screen().Cell(24, 10).colour, 4);
  EXPECT_EQ(console().link.Clock().year, 2026);
  EXPECT_EQ(rig.Text(2, 73, 6), "415217");
  EXPECT_EQ(link().Serial(), "415217  ");
  EXPECT_EQ(rig.Text(11, 48, 1), "A");
  EXPECT_EQ(rig.Text(14, 19, 43), std::string(43, ' '));  // the window is left clear
}

TEST_F(LinkBench, TemperatureOnTheStatusLine) {
  for (auto [code, text] : {std::pair{130, " 25.0"}, {80, "  0.0"}, {70, " -5.0"}}) {
    peer.status[8] = static_cast<uint8_t>(code);
    link().ReadLoggerStatus();
    EXPECT_EQ(rig.Text(24, 32, 7), std::string(text) +
                                       "\xF8"
                                       "C");
    EXPECT_EQ(rig.Text(24, 10, 13), "Standby      ");
  }
}

TEST_F(LinkBench, BatteryGaugeWarningsAndTones) {
  struct Case {
    int percent;
    size_t tones;
    const char* slot2;
  };
  for (const Case& c : {Case{25, 0, ""}, Case{24, 1, "Low Battery Warning"}, Case{9, 7, "Low Battery Warning"},
                        Case{0, 7, "Low Battery Warning"}}) {
    auto& tones = rig.platform().recordedSpeaker().tones;
    tones.clear();
    peer.status[15] = static_cast<uint8_t>(c.percent);
    std::vector<std::string> seen;
    rig.platform().onIdle = [&](Micros now) -> Micros {
      Guard(now);
      for (int row : {15, 16, 17}) {
        const std::string t = Trim(rig.Text(row, 19, 43));
        if (!t.empty() && (seen.empty() || seen.back() != t)) seen.push_back(t);
      }
      return -1;
    };
    link().ReadLoggerStatus();
    ASSERT_EQ(tones.size(), c.tones) << c.percent;
    for (const auto& tone : tones) EXPECT_EQ(tone.hertz, 200);
    if (c.tones == 1) {
      EXPECT_EQ(tones[0].ticks, 50);
    }
    if (c.tones == 7) {
      EXPECT_EQ(tones[0].ticks, 4);
      EXPECT_EQ(tones[6].ticks, 6);
      // Six pauses of 500 ms, ten clock steps each.
      EXPECT_NEAR((tones[6].at - tones[0].at) / 1e6, 6 * 10 / 18.2, 0.06);
      EXPECT_NE(std::find(seen.begin(), seen.end(), "The Battery is CRITICALLY LOW !!"), seen.end());
    }
    if (*c.slot2) {
      EXPECT_NE(std::find(seen.begin(), seen.end(), c.slot2), seen.end()) << c.percent;
    }
    // The level mark sits at 150 - percent.
    EXPECT_EQ(Pixel(50, 150 - c.percent), Entry(1)) << c.percent;
    EXPECT_EQ(Pixel(50, 149 - c.percent), 15);
  }
}

TEST_F(LinkBench, MemoryGaugeFillsFromTheBottom) {
  peer.status[4] = 0x00;
  peer.status[5] = 0x40;  // 16384 on the standard scale: half full
  link().ReadLoggerStatus();
  EXPECT_EQ(Pixel(590, 101), Entry(2));
  EXPECT_EQ(Pixel(590, 99), Entry(5));
}

// The clock and the options requests: unanswered for 800 polls of about
// 55 ms, the request goes once more; after 1000 the logger is gone.
class LinkBenchUnanswered : public LinkBench, public ::testing::WithParamInterface<char> {};

TEST_P(LinkBenchUnanswered, RequestIsRepeatedOnceThenTimesOut) {
  const uint8_t command = static_cast<uint8_t>(GetParam());
  peer.silentOn = {command};
  EXPECT_EQ(FailureCode([&] { link().ReadLoggerStatus(); }), 77);
  std::vector<Micros> requests;
  for (const auto& b : rig.platform().peerSerial().Transcript())
    if (b.fromHost && b.value == command) requests.push_back(b.at);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NEAR((requests[1] - requests[0]) / 1e6, 800 * 0.0549, 0.2);
  EXPECT_NEAR(rig.ElapsedMs() / 1000.0 - requests[0] / 1e6, 1000 * 0.0549, 0.2);
}

INSTANTIATE_TEST_SUITE_P(ClockAndOptions, LinkBenchUnanswered, ::testing::Values('T', 'D'),
                         [](const auto& info) { return std::string(1, info.param); });

TEST_F(LinkBench, LongStatusReplyLeavesItsSurplusPending) {
  peer.status.insert(peer.status.end(), {1, 2, 3, 4});
  peer.silentOn = {'T', 'D'};
  link().SendWakeUp();
  link().SendText("A");
  link().PollForReply(16, 120, 50, Link::PollOrder::PauseFirst);
  link().ReadBytes(16);
  console().runtime.Delay(100, false);
  EXPECT_EQ(link().PendingCount(), 4u);
  link().DrainInput();
  EXPECT_EQ(link().PendingCount(), 0u);
}

TEST_F(LinkBench, EnduranceWithTheShortLeqHistoryAsksForTheSettingsBlock) {
  AnsweredLogger(link()).Status(DecodeStatus(peer.status));  // 15 minutes, 96 per cent, memory empty
  AnsweredLogger(link()).Option(1, 1);
  peer.settingsBlock[10] = 5;
  link().ShowEnduranceEstimate();
  EXPECT_EQ(peer.heard, (std::vector<uint8_t>{'h'}));
  EXPECT_EQ(Trim(rig.Text(14, 1, 80)), "Continuous Logging Time at Current Settings");
  EXPECT_EQ(Trim(rig.Text(16, 1, 80)), "1.66 Days  (Limited by Memory)");
  EXPECT_EQ(Trim(rig.Text(18, 1, 80)), "Current Short Term Leq Interval:  5s");
  // A logger that does not send the block has stopped answering.
  peer.silentOn = {'h'};
  const double t = Seconds();
  EXPECT_EQ(FailureCode([&] { link().ShowEnduranceEstimate(); }), 77);
  EXPECT_NEAR(Seconds() - t, 100 * 0.1099, 0.3);
}

TEST_F(LinkBench, OlderModelIsRefusedAndOnlyEscapeEnds) {
  peer.options[14] = 29;
  rig.platform().scriptedKeys().Push("x");
  rig.platform().scriptedKeys().Push("\r");
  KeyAt(10'000'000, "\x1b");
  EXPECT_THROW(link().ReadLoggerStatus(), ProgramEnd);
  EXPECT_GE(Seconds(), 10.0);  // the other keys did not end the wait
  EXPECT_NE(rig.Text(15, 19, 43).find("You Are Attempting to Link to an KX-010"), std::string::npos);
  EXPECT_NE(rig.Text(16, 19, 43).find("Using the Incorrect Host Program"), std::string::npos);
  EXPECT_NE(rig.Text(18, 19, 43).find("Press Escape to Quit"), std::string::npos);
  EXPECT_FALSE(link().PortOpen());
  EXPECT_EQ(peer.heard, (std::vector<uint8_t>{5, 124, 'A', 'T', 'D'}));
  EXPECT_EQ(rig.Text(2, 73, 6), "      ");
}

// ---- a reply whose read fails ---------------------------------------------

// The console goes on from an I/O error of the device (57); any other
// failure reaches the test.
void GoOnFromDeviceErrors(Runtime& runtime) {
  runtime.SetFailureHandling([](const PlatformError& e) {
    if (e.code() != kDeviceIoError) throw e;
    return FailureOutcome::Continue;
  });
}

// The logger's reply came whole, but reading it failed and the failure was
// gone on from (an I/O error of the device, 57): no record is decoded from
// it, what is left of it is not read as the next reply, and the logger
// counts as not answering (77), the record left as the last good read gave
// it.
TEST_F(LinkBench, AReplyWhoseReadFailsIsNoRecord) {
  GoOnFromDeviceErrors(console().runtime);
  const auto bytes = [](const auto& v) { return std::string(v.begin(), v.end()); };
  const auto pattern = [](size_t n, int salt) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + (i * 7 + static_cast<size_t>(salt)) % 9);
    return v;
  };
  Timers& timers = console().timers;
  struct Case {
    const char* what;
    uint8_t command;
    std::function<void(int salt)> answer;  // what the logger answers from now on
    std::function<void()> exchange;
    std::function<std::string()> record;  // the host's copy, as bytes
  };
  const Case cases[] = {
      {"clock", 'T',
       [&](int salt) {
         peer.clock = {static_cast<uint8_t>(salt), 4, 9, 2, 22, 12, 0xEA, 0x07, 0, 0, 0, 0, 0, 0, 0, 0};
       },
       [&] { link().ReadLoggerStatus(); }, [&] { return bytes(EncodeClock(link().Clock())); }},
      {"options", 'D',
       [&](int salt) {
         peer.options = {static_cast<uint8_t>(salt), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 41, 52, 17};
       },
       [&] { link().ReadLoggerStatus(); },
       [&] {
         const LoggerOptions& o = link().Options();
         return bytes(o.optionByte) + bytes(std::vector<int16_t>{o.serialPart1, o.serialPart2, o.serialPart3});
       }},
      {"logging timer", 'P', [&](int salt) { peer.loggingTimer = pattern(kLoggingTimerSize, salt); },
       [&] { link().ExchangeLoggingTimer(Transfer::Fetch); },
       [&] { return bytes(EncodeTimerRecords(link().TimerRecords())); }},
      {"tape/aux timers", 'W', [&](int salt) { peer.otherAnswers['W'] = pattern(kTapeAuxTimersSize, salt); },
       [&] { timers.ExchangeTapeAuxTimers(Transfer::Fetch); },
       [&] { return bytes(EncodeTimerRecords(timers.tapeAuxTimers)); }},
      {"recorder status", 'U', [&](int salt) { peer.otherAnswers['U'] = pattern(kRecorderStatusSize, salt); },
       [&] { timers.ExchangeRecorderStatus(Transfer::Fetch); },
       [&] { return bytes(EncodeRecorderStatus(timers.recorder)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer.onHeard = nullptr;
    c.answer(1);
    c.exchange();
    const std::string good = c.record();
    c.answer(2);
    peer.onHeard = [&](uint8_t b) {
      if (b == c.command) rig.platform().peerSerial().FailNextRead(kDeviceIoError);
    };
    EXPECT_EQ(FailureCode(c.exchange), kLoggerNoAnswer);
    EXPECT_EQ(c.record(), good);
  }
}

// The tape recorder's run-time variables, read while the service page
// shows them: a read that fails is told as a time-out is.
TEST_F(LinkBench, RunVariablesWhoseReadFailsAreNotRead) {
  GoOnFromDeviceErrors(console().runtime);
  peer.otherAnswers['Y'] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(console().timers.ReadRecorderRunVariables());
  peer.onHeard = [&](uint8_t b) {
    if (b == 'Y') rig.platform().peerSerial().FailNextRead(kDeviceIoError);
  };
  EXPECT_EQ(console().timers.ReadRecorderRunVariables(), std::nullopt);
  bool shown = false;
  for (int row = 14; row <= 18; ++row) shown = shown || RowHas(rig, row, "Unable to Read Tape/Aux Variables !");
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace kx410::test
