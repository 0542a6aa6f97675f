// Clearing the newest buffer, initialising, calibrating, the settings block
// dialogue and the analog output display, against the logger simulator.

#include <gtest/gtest.h>

#include "measurement_support.h"
#include "runtime/unwind.h"
#include "sim/modem.h"

namespace kx410::test {
namespace {

// Drives the maintenance functions of the measurement module against a simulated logger and
// compares three views of the outcome: what the windows showed, which bytes went over the line,
// and what state the logger and the console's copy of it ended in. Some tests press function keys
// and let the rig run; others detach the rig and call the console's measurement functions
// directly, with the answers supplied beforehand. In those a mark in the sent bytes is taken just
// before the call, so that the linking traffic is left out of the comparison.
const std::string kEnter = "\r", kEsc = "\x1b";

// Gives a logger with the stated number of finished one-hour measurements, titled "Site 1"
// onwards. The next measurement then belongs to the following buffer: with two finished, the
// current buffer is 3.
sim::LoggerConfig Filled(int buffers) {
  sim::LoggerConfig c;
  for (int k = 1; k <= buffers; ++k) {
    sim::PrefilledBuffer b;
    b.title = "Site " + std::to_string(k);
    b.hours = 1.0;
    c.prefill.push_back(b);
  }
  return c;
}

// Each character of each text as one key.
// The keys of the answers, one character each.
std::vector<std::string> Keystrokes(const std::vector<std::string>& answers) {
  // An answer such as "94.5\r" becomes five keys, and an empty answer adds none.
  std::vector<std::string> out;
  for (const auto& a : answers)
    for (char ch : a) out.emplace_back(1, ch);
  return out;
}

// ---- clearing the newest buffer ---------------------------------------------

TEST(MeasurementClear, RollsTheLoggerBackToTheStartOfItsNewestMeasurement) {
  struct Case {
    const char* legend;
    int buffers;  // finished measurements
    std::string key;
    int currentAfter;
    const char* offered;  // the "Clear: " line, or nullptr
  };
  // After a clear, the current buffer is the one just emptied, so two finished measurements lead
  // back to buffer 2, while ESC leaves 3. With nothing logged no question is asked and the key
  // stays empty.
  const Case cases[] = {
      {"newest of two", 2, "Y", 2, "Clear: Site 2"},    {"lower-case y", 2, "y", 2, "Clear: Site 2"},
      {"ESC keeps it", 2, kEsc, 3, "Clear: Site 2"},    {"all eight used", 8, "y", 8, "Clear: Site 8"},
      {"the first buffer", 1, "y", 1, "Clear: Site 1"}, {"nothing logged", 0, "", 1, nullptr},
  };
  for (const Case& k : cases) {
    LinkedRig r(Filled(k.buffers));
    // Buffer 1 begins at the bottom of the memory whatever its header says.
    if (k.buffers == 1) {
      sim::BufferHeader h = r.logger.Header(1);
      // A start other than 0 makes the difference visible: had the header been used for buffer 1,
      // the pointer would end at 40 instead of 0.
      h.startPtr = 40;
      r.logger.SetHeader(1, h);
    }
    r.Detach();
    Console& c = r.console();
    // Both values are taken before the clear, because the clear moves the memory pointer. The
    // condition avoids asking for a header 0 when nothing is logged.
    const int16_t newestStart = k.buffers > 0 ? r.logger.Header(k.buffers).startPtr : 0;
    const int16_t pointerBefore = r.logger.Status().memoryPointer;
    WindowLog seen(r.rig);
    KeyFeeder keys(r.rig, {{"<Y> to Clear  <ESC> to Abort", k.key}});
    const size_t mark = r.Sent().size();
    c.measurement.ClearNewestBuffer();
    r.Settle();
    EXPECT_EQ(c.link.Status().currentBuffer, k.currentAfter) << k.legend;
    EXPECT_EQ(r.logger.Status().currentBuffer, k.currentAfter) << k.legend;
    const std::vector<uint8_t> sent = r.ExchangesSince(mark);
    if (!k.offered) {
      EXPECT_TRUE(seen.Saw("All Buffers Have Been Cleared")) << k.legend;
      EXPECT_TRUE(sent.empty()) << k.legend;
      continue;
    }
    EXPECT_TRUE(seen.Saw(k.offered)) << k.legend;
    ASSERT_FALSE(sent.empty()) << k.legend;
    // The command for reading a header is the buffer number as a digit, '2' for buffer 2.
    EXPECT_EQ(sent[0], '0' + k.buffers) << k.legend;  // the newest header is read first
    if (k.key == kEsc) {
      EXPECT_TRUE(seen.Saw("Clear Aborted!")) << k.legend;
      // The header read is the only exchange, so an abort sends nothing that could change the
      // logger.
      EXPECT_EQ(sent.size(), 1u) << k.legend;
      EXPECT_EQ(r.logger.Status().memoryPointer, pointerBefore) << k.legend;
    } else {
      EXPECT_TRUE(seen.Saw("Cleared")) << k.legend;
      EXPECT_EQ(r.logger.Status().memoryPointer, k.buffers == 1 ? 0 : newestStart) << k.legend;
      // The console keeps its own status and headers. They must follow the logger after the clear,
      // including the end of the cleared buffer, which now equals the memory pointer.
      EXPECT_EQ(c.link.Status().memoryPointer, r.logger.Status().memoryPointer) << k.legend;
      EXPECT_EQ(c.link.Headers()[k.buffers].bufferEndPtr, r.logger.Status().memoryPointer) << k.legend;
    }
  }
}

// ---- initialising ----------------------------------------------------------------

TEST(MeasurementInitialise, LinkedResetClearsTheLoggerAndEndsTheLink) {
  LinkedRig r(Filled(3));
  Rig& rig = r.rig;
  WindowLog seen(rig);
  rig.Press(keys::F(7));
  r.Answer("<Y> to Initialise  <ESC> to Continue", "y");
  r.Answer("<Y> to CLEAR ALL DATA  <ESC> to Abort", "n");  // only Y, y and ESC answer
  // The pause gives the "n" time to be taken wrongly as an answer. The same question must still be
  // there for the "Y" that follows.
  rig.Wait(2000);
  r.Answer("<Y> to CLEAR ALL DATA  <ESC> to Abort", "Y");
  // The link ends as a result of the reset, so the script waits for that and then leaves time for
  // the closing messages and the menu to be drawn.
  rig.WaitUntil([&] { return !rig.console().link.Linked(); }, "unlinked").Wait(2000);
  rig.Run();
  ASSERT_FALSE(rig.TimedOut()) << rig.TimeoutMessage();
  const auto& commands = r.logger.CommandsSeen();
  // 24 is the reset command. A count of exactly one shows that neither the refused "n" nor a
  // repeat sent it.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 24), 1);
  EXPECT_EQ(r.logger.Status().currentBuffer, 1);
  EXPECT_EQ(r.logger.Header(1).title, "");
  EXPECT_TRUE(seen.Saw("Clearing All Logged Data"));
  EXPECT_TRUE(seen.Saw("Logger Link Terminated"));
  EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
  EXPECT_EQ(rig.console().screen.MenuPage(), 0);
  EXPECT_EQ(rig.Text(59, 5, 6), "Link  ");
  EXPECT_TRUE(WindowHas(rig, "TVN Environmental Loggers"));
}

TEST(MeasurementInitialise, UnlinkedOnTheDirectPathThePortIsOpenedForTheReset) {
  // Both answers to the second question are tried, since the port has to be opened for the reset
  // and closed again in either case.
  for (const bool confirm : {true, false}) {
    sim::Logger logger(Filled(2));
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    WindowLog seen(rig);
    rig.WaitText(18, 32, "(Press F1 to Link)").Press(keys::F(7));
    rig.WaitUntil([&] { return WindowHas(rig, "<Y> to Initialise  <ESC> to Continue"); }, "prompt").Press("Y");
    rig.WaitUntil([&] { return WindowHas(rig, "<Y> to CLEAR ALL DATA  <ESC> to Abort"); }, "confirm")
        .Press(confirm ? "y" : kEsc)
        .Wait(3000);
    rig.Run();
    ASSERT_FALSE(rig.TimedOut()) << rig.TimeoutMessage();
    // One opening in all: the reset opens the port itself because no link did so before.
    ASSERT_EQ(rig.platform().peerSerial().Opens().size(), 1u) << confirm;
    const std::vector<uint8_t> sent = rig.platform().peerSerial().SentBytes();
    if (confirm) {
      // The reset command is the whole traffic. No link is set up first, so no status or header is
      // read.
      EXPECT_EQ(sent, std::vector<uint8_t>{24});
      EXPECT_EQ(logger.Status().currentBuffer, 1);
      EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
      EXPECT_FALSE(rig.console().link.Linked());
    } else {
      // Aborted: nothing is sent, and the port opened only for the reset
      // is closed again, as no logger was ever linked.
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(logger.Status().currentBuffer, 3);
      EXPECT_FALSE(rig.console().link.Linked());
      EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
    }
  }
}

TEST(MeasurementInitialise, OnTheModemPathTheLineIsHungUp) {
  sim::Logger logger(Filled(1));
  sim::Modem modem(logger, sim::ModemConfig{});
  Rig::Options options;
  options.settings->commPath = "MODEM";
  Rig rig(options);
  rig.platform().peerSerial().Attach("COM1", &modem);
  rig.Press(keys::F(1)).WaitUntil([&] { return WindowHas(rig, "Telephone Number"); }, "number");
  for (char ch : std::string("5551234\r")) rig.Press(std::string(1, ch));
  rig.WaitText(24, 10, "Standby").Wait(1000);
  rig.Run();
  // Without a standing connection here, the later check that the line is hung up would pass for
  // nothing.
  ASSERT_TRUE(modem.Connected());
  rig.Detach();
  // A direct call needs one "Y", whereas the route through F7 in the tests above asks two
  // questions. The key is queued first because the call returns only when the dialogue is over.
  rig.Keys().Push("Y");
  rig.console().measurement.InitialiseLogger();
  rig.console().runtime.Delay(1000, false);
  EXPECT_EQ(logger.Status().currentBuffer, 1);
  EXPECT_FALSE(modem.Connected());
  EXPECT_FALSE(rig.console().link.Linked());
  EXPECT_FALSE(rig.platform().peerSerial().IsOpen());
}

// ---- calibration ---------------------------------------------------------------

TEST(MeasurementCalibration, SendsTheTwoReferencesAndWaitsForTheLogger) {
  struct Case {
    const char* legend;
    std::vector<std::string> keys;
    // Two words, low byte first: the level in tenths of a dB, then the temperature code, which is
    // twice the degrees plus 80. 114 dB is 1140 = 4 * 256 + 116, and 25 degrees is 130.
    std::vector<uint8_t> payload;  // after "Z"; empty: nothing sent
    const char* tone;              // the "Apply" line, or nullptr
    const char* ambient;           // the ambient line; "logger": the logger's own reading
  };
  // 21.3 degrees gives 122.6, is sent as 123 and is shown as (123 - 80) / 2 = 21.5. Without a
  // typed temperature the word is 255, 255 and the logger's own reading is shown. "99999" carries
  // no ENTER, yet the level is asked again and the next keys start a new entry. The texts are
  // split after \xF8 because the C that follows is a hexadecimal digit and would be read as part
  // of the escape.
  const Case cases[] = {
      {"typed values",
       {"25\r", "114\r", "C"},
       {116, 4, 130, 0},
       "Apply a 1kHz @ 114 dB Calibration Tone",
       "Ambient Temperature is  25\xF8"
       "C"},
      {"decimal temperature rounds",
       {"21.3\r", "\r", "c"},
       {172, 3, 123, 0},
       "Apply a 1kHz @ 94.0 dB Calibration Tone",
       "Ambient Temperature is  21.5\xF8"
       "C"},
      {"both defaults",
       {"\r", "\r", "C"},
       {172, 3, 255, 255},
       "Apply a 1kHz @ 94.0 dB Calibration Tone",
       "logger"},
      {"a level beyond a word is asked again",
       {"\r", "99999", "94.5\r", "C"},
       {177, 3, 255, 255},
       "Apply a 1kHz @ 94.5 dB Calibration Tone",
       "logger"},
      {"ESC at the final question",
       {"\r", "\r", "x", kEsc},
       {},
       "Apply a 1kHz @ 94.0 dB Calibration Tone",
       "logger"},
      {"ESC at the temperature", {"2", kEsc}, {}, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    sim::LoggerConfig config;
    // The logger starts 1.5 dB off, so a calibration that took effect can be told from one that
    // never happened.
    config.sensitivityErrorDb = 1.5;
    LinkedRig r(config);
    r.Detach();
    r.logger.ApplyCalibrator(94.0);
    Console& c = r.console();
    WindowLog seen(r.rig);
    Typist typist(r.rig, Keystrokes(k.keys));
    const size_t mark = r.Sent().size();
    const double started = r.rig.ElapsedMs();
    c.measurement.CalibrateLogger();
    const double took = r.rig.ElapsedMs() - started;
    r.Settle();
    const std::vector<uint8_t> sent = r.SentSince(mark);
    const auto z = std::find(sent.begin(), sent.end(), 'Z');
    // Leftover keys would mean that the dialogue asked fewer questions than the case expects.
    EXPECT_EQ(r.rig.Keys().Waiting(), 0u) << k.legend;
    if (k.tone) {
      EXPECT_TRUE(seen.Saw(k.tone)) << k.legend;
    }
    if (k.ambient) {
      const std::string ambient = std::string(k.ambient) == "logger"
                                      ? "Ambient Temperature is " +
                                            NumberText((r.logger.Status().temperatureCode - 80) / 2.0) +
                                            "\xF8"
                                            "C"
                                      : k.ambient;
      EXPECT_TRUE(seen.Saw(ambient)) << k.legend << ": " << ambient;
    }
    if (k.payload.empty()) {
      EXPECT_EQ(z, sent.end()) << k.legend;
      // The error is still there in full, which shows that the abort left the logger's calibration
      // alone.
      EXPECT_NEAR(r.logger.LevelOffsetDb(), 1.5, 1e-9) << k.legend;
      continue;
    }
    ASSERT_GE(sent.end() - z, 5) << k.legend;
    EXPECT_EQ(std::vector<uint8_t>(z + 1, z + 5), k.payload) << k.legend;
    // After "Z" the status is read once the logger has had its 10 s.
    EXPECT_EQ(std::vector<uint8_t>(z + 5, z + 8), (std::vector<uint8_t>{5, 124, 'A'})) << k.legend;
    // The lower limit proves the wait of 10 s, the upper one that the dialogue does not linger or
    // wait twice.
    EXPECT_GE(took, 10000) << k.legend;
    EXPECT_LT(took, 12500) << k.legend;
    EXPECT_EQ(seen.Count("Calibration in Progress"), 1) << k.legend;  // redrawn in place
    // 172 is the low byte of 940. Only these cases name the 94.0 dB that the calibrator really
    // applies, so only there must the error vanish completely.
    if (k.payload[0] == 172) {
      EXPECT_NEAR(r.logger.LevelOffsetDb(), 0.0, 1e-9) << k.legend;
    }
  }
}

// ---- settings block -------------------------------------------------------------

sim::SettingsBlock KnownBlock() { return {200, 3, 0, 0, 0, 0, 0, 0, 1, 1, 5, 1, 7, 9, 33, 44}; }

struct SettingsCase {
  const char* legend;
  // Whether re-cycling is asked depends on this: the question comes for buffer 1 only, and later
  // buffers keep the setting.
  int finished;         // finished buffers: 0 puts the next measurement in buffer 1
  uint8_t stl, analog;  // option bytes 1 and 2
  std::vector<std::string> keys;
  // Bytes 0 to 7 hold the statistic of each analog output, byte 8 the re-cycling and byte 10 the
  // short Leq interval, 0 for none. Byte 9 goes from 1 to 0 in every written block, and bytes 11
  // to 15 come back as they were read.
  std::optional<sim::SettingsBlock> written;  // nullopt: "i" is not sent
  // Cancelled does not imply that nothing was written. ESC at a question can still let the block
  // go out, so result and written block are checked separately.
  DialogueResult result;                      // Cancelled: the start aborts
  std::vector<std::string> shown;
};

TEST(MeasurementSettingsBlock, DialogueWritesTheBlockByteForByte) {
  const std::string sp = " ";
  // In the first case twelve presses take channel 1 through all twelve statistics and back to
  // None, code 0. One press takes channel 2 from code 3, L5, to 4, L10. Analog option 2 sets the
  // first output to 11, SPL, and the others to 0 with no key needed. ESC at a Yes/No question
  // counts as No and the write still follows, while ESC at the confirmation or at a channel stops
  // before it.
  const SettingsCase cases[] = {
      {"every question, buffer 1",
       0,
       1,
       1,
       {"y", "x",   "\r",                          // re-cycling, a stray key, ENTER
        "Y", "0\r", "16", "ab", "15", "7",  "\r",  // 0, 16 and text asked again; 15 taken
        "y", sp,    sp,   sp,   sp,   sp,   sp,   sp,  sp, sp, sp, sp, sp, "\r",  // twelve presses: round to None
        sp,  "\r",  "\r", "\r", "\r", "\r", "\r", "\r"},
       sim::SettingsBlock{0, 4, 0, 0, 0, 0, 0, 0, 1, 0, 15, 1, 7, 9, 33, 44},
       DialogueResult::Completed,
       {"Do You Wish to Re-Cycle Memory?", "Memory Re-Cycling Enabled!", "Short Term Leq = 15s  Enabled!",
        "Short Term Leq = 7s  Enabled!", "Channel #1 = None", "Channel #2 =  L5", "Channel #2 = L10",
        "Channel #8 = None"}},
      {"buffer 2 keeps re-cycling; No keeps the outputs",
       1,
       1,
       1,
       {"n", "N"},
       sim::SettingsBlock{200, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 7, 9, 33, 44},
       DialogueResult::Completed,
       {"Record Short Term Leq's ?", "Set up Analog Statistical Interface?"}},
      {"analog option 2 sets SPL without a question",
       1,
       0,
       2,
       {},
       sim::SettingsBlock{11, 0, 0, 0, 0, 0, 0, 0, 1, 0, 5, 1, 7, 9, 33, 44},
       DialogueResult::Completed,
       {"Initialising Logger ASI Status .."}},
      {"ESC at a Yes/No question is No, and the start aborts after the write",
       0,
       1,
       0,
       {kEsc, "n"},
       sim::SettingsBlock{200, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7, 9, 33, 44},
       DialogueResult::Cancelled,
       {}},
      {"ESC at the confirmation writes nothing",
       0,
       1,
       0,
       {"n", "y", "5\r", kEsc},
       std::nullopt,
       DialogueResult::Cancelled,
       {"Short Term Leq = 5s  Enabled!"}},
      {"ESC at a channel writes nothing",
       1,
       0,
       1,
       {"y", sp, kEsc},
       std::nullopt,
       DialogueResult::Cancelled,
       {"Channel #1 = None"}},
      // ESC at the interval takes what was typed so far like ENTER; a value
      // outside 1..15 is asked again, and the start aborts after the write.
      {"ESC at an empty interval asks again",
       1,
       1,
       0,
       {"y", kEsc, "8\r", "\r"},
       sim::SettingsBlock{200, 3, 0, 0, 0, 0, 0, 0, 1, 0, 8, 1, 7, 9, 33, 44},
       DialogueResult::Cancelled,
       {"Short Term Leq = 8s  Enabled!"}},
      {"ESC after a digit takes the digit",
       1,
       1,
       0,
       {"y", "6", kEsc, "\r"},
       sim::SettingsBlock{200, 3, 0, 0, 0, 0, 0, 0, 1, 0, 6, 1, 7, 9, 33, 44},
       DialogueResult::Cancelled,
       {"Short Term Leq = 6s  Enabled!"}},
  };
  for (const SettingsCase& k : cases) {
    sim::LoggerConfig config = Filled(k.finished);
    config.options.optionByte[1] = k.stl;
    // The two option bytes decide which questions come up, so they must be set before the logger
    // is built from the configuration.
    config.options.optionByte[2] = k.analog;
    config.settings = KnownBlock();
    LinkedRig r(config);
    r.Detach();
    WindowLog seen(r.rig);
    Typist typist(r.rig, Keystrokes(k.keys));
    const size_t mark = r.Sent().size();
    const DialogueResult result = r.console().measurement.SetUpShortTermLeq();
    r.Settle();
    EXPECT_EQ(r.rig.Keys().Waiting(), 0u) << k.legend;
    EXPECT_EQ(result, k.result) << k.legend;
    for (const auto& line : k.shown) EXPECT_TRUE(seen.Saw(line)) << k.legend << ": " << line;
    const std::vector<uint8_t> sent = r.ExchangesSince(mark);
    ASSERT_FALSE(sent.empty()) << k.legend;
    // The block is always read first, because the dialogue changes single bytes of it and sends
    // the rest back unchanged.
    EXPECT_EQ(sent[0], 'h') << k.legend;
    const std::vector<uint8_t> raw = r.SentSince(mark);
    const auto i = std::find(raw.begin(), raw.end(), 'i');
    if (!k.written) {
      EXPECT_EQ(i, raw.end()) << k.legend;
      // The absence of "i" shows that nothing was sent; this shows that the logger's block did not
      // change either.
      EXPECT_EQ(r.logger.Settings(), KnownBlock()) << k.legend;
      continue;
    }
    // A distance of 17 also rules out any further traffic after the block, such as a second write.
    ASSERT_EQ(raw.end() - i, 17) << k.legend;  // "i" and the 16 bytes end the exchange
    EXPECT_EQ(std::vector<uint8_t>(i + 1, raw.end()), std::vector<uint8_t>(k.written->begin(), k.written->end()))
        << k.legend;
    // Compares what the logger has stored, beyond what was sent to it.
    EXPECT_EQ(r.logger.Settings(), *k.written) << k.legend;
  }
}

TEST(MeasurementSettingsBlock, ALoggerThatDoesNotSendTheBlockIsError77) {
  sim::LoggerConfig config;
  // With this option on, the dialogue has questions to ask and therefore needs the block.
  config.options.optionByte[1] = 1;
  LinkedRig r(config);
  r.Detach();
  sim::Faults f;
  // The logger stays silent on the read of the block while its other commands keep working, so the
  // link itself comes up normally.
  f.ignoredCommands = {'h'};
  r.logger.InjectFaults(f);
  const double started = r.rig.ElapsedMs();
  // The failure does not come back as a DialogueResult. It leaves the dialogue as an exception,
  // and the cast only discards the unused return value.
  EXPECT_THROW(static_cast<void>(r.console().measurement.SetUpShortTermLeq()), RestartUnwind);
  // The budget of a header read, then the failure handler's own pauses.
  EXPECT_GE(r.rig.ElapsedMs() - started, 10000);
  EXPECT_FALSE(r.console().link.Linked());
  const auto& commands = r.logger.CommandsSeen();
  // Without a block that was read there is nothing valid to send back, so no write may be
  // attempted.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 'i'), 0);
}

// ---- analog outputs --------------------------------------------------------------

TEST(MeasurementAnalogOutputs, ShowsEachOutputsStatistic) {
  sim::LoggerConfig config;
  config.options.optionByte[2] = 1;
  // The first eight bytes are the codes of outputs 1 to 8. 11 gives SPL at #1 and 4 gives L10 at
  // #5; 200 lies outside the known codes.
  config.settings = {11, 0, 1, 2, 4, 10, 200, 9, 0, 0, 0, 0, 0, 0, 0, 0};
  LinkedRig r(config);
  r.Detach();
  const size_t mark = r.Sent().size();
  r.console().measurement.ShowAnalogOutputs();
  r.Settle();
  Rig& rig = r.rig;
  EXPECT_EQ(Trim(rig.Text(14, 19, 43)), "Current ASI Output Status");
  // The outputs stand in two rows of four, 11 columns apart. Each text is compared over 8
  // characters, so the blanks that pad a name count too.
  EXPECT_EQ(rig.Text(16, 19, 8), "#1: SPL ");
  EXPECT_EQ(rig.Text(16, 30, 8), "#2: None");
  EXPECT_EQ(rig.Text(16, 41, 8), "#3: LMax");
  EXPECT_EQ(rig.Text(16, 52, 8), "#4:  L1 ");
  EXPECT_EQ(rig.Text(18, 19, 8), "#5: L10 ");
  EXPECT_EQ(rig.Text(18, 30, 8), "#6: Leq ");
  EXPECT_EQ(rig.Text(18, 41, 8), "#7: None");  // no name for 200
  EXPECT_EQ(rig.Text(18, 52, 8), "#8: LMin");
  EXPECT_EQ(r.ExchangesSince(mark), std::vector<uint8_t>{'h'});  // nothing is written
}

}  // namespace
}  // namespace kx410::test
