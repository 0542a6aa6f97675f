// Stopping a measurement and the reference check, directly on a console
// linked to the logger simulator.

#include <gtest/gtest.h>

#include "measurement_support.h"
#include "runtime/unwind.h"
#include "sim/blocks.h"

namespace kx410::test {
namespace {

const std::string kEnter = "\r", kBs = "\b", kEsc = "\x1b";

// Logging into buffer 3, with the calibrator on the microphone.
sim::LoggerConfig LoggingInBuffer3() { return TwoFinishedBuffers(); }

// The constructor sets the simulator logging before a test calls Detach, which runs the queued
// link script, so the console links to a logger already busy with buffer 3. No title is sent that
// way, hence the empty title the stop test expects.
struct StopRig {
  LinkedRig r{LoggingInBuffer3()};
  StopRig() {
    r.logger.StartStop();
    r.logger.ApplyCalibrator(94.0);
  }
};

TEST(MeasurementStop, StopsAndStoresThePostReferenceWithTheFinishedBuffer) {
  struct Case {
    const char* legend;
    KeyFeeder::Steps keys;
    // In tenths of a decibel, so the 94.0 dB calibrator gives 940; an aborted check stores 0.
    int16_t postRef;
  };
  const std::string sure = "Are you sure you want to Stop Logging?", ready = "Press <ENTER> when Ready",
                    result = "<ENTER> to Accept  <BS> to Repeat", abort = "ARE YOU SURE? (Y/N)";
  // At the stop question "x" and "n" leave the prompt standing and either case of Y goes on. At
  // the abort question "n" returns to the measurement, "q" is ignored and "y" gives up the
  // reference, though the logger has stopped by then.
  const Case cases[] = {
      {"other keys ignored, lower-case y stops",
       {{sure, "x"}, {sure, "n"}, {sure, "y"}, {ready, kEnter}, {result, kEnter}},
       940},
      {"BackSpace repeats the measurement",
       {{sure, "Y"}, {ready, kEnter}, {result, kBs}, {ready, kEnter}, {result, kEnter}},
       940},
      {"abort declined, then measured",
       {{sure, "Y"}, {ready, kEsc}, {abort, "n"}, {ready, kEnter}, {result, kEnter}},
       940},
      {"abort confirmed after a result",
       {{sure, "Y"}, {ready, kEnter}, {result, kEsc}, {abort, "q"}, {abort, "y"}},
       0},
  };
  // A fresh rig for each case, because a stop moves the logger on to buffer 4.
  for (const Case& k : cases) {
    StopRig s;
    LinkedRig& r = s.r;
    r.Detach();
    ASSERT_EQ(r.console().link.Status().loggingState, kLoggingStateLogging) << k.legend;
    // The log and the key feeder both chain onto the platform's idle hook and put the former hook
    // back when destroyed, so they must be undone in reverse order, as scope does here. Both must
    // exist before StopLogging, which returns only when its dialogue is over.
    WindowLog seen(r.rig);
    const size_t mark = r.Sent().size();
    KeyFeeder operatorKeys(r.rig, k.keys);
    r.console().measurement.StopLogging();
    r.Settle();
    EXPECT_TRUE(operatorKeys.Done()) << k.legend;
    EXPECT_TRUE(seen.Saw("Are you sure you want to Stop Logging?")) << k.legend;
    EXPECT_TRUE(seen.Saw("Post-Measurement Reference Check")) << k.legend;
    EXPECT_FALSE(r.logger.Logging()) << k.legend;
    EXPECT_EQ(r.logger.Status().currentBuffer, 4) << k.legend;
    EXPECT_EQ(r.logger.Header(3).postRef, k.postRef) << k.legend;
    EXPECT_EQ(r.logger.Header(3).title, "") << k.legend;
    EXPECT_EQ(r.console().link.Headers()[3].bufferPostRef, k.postRef) << k.legend;
    EXPECT_EQ(r.console().link.Status().loggingState, 0) << k.legend;
    // "C", the status and the headers 1 to 4, then buffer 3's header write
    // with the new reference.
    const std::vector<uint8_t> sent = r.ExchangesSince(mark);
    // The header write command is 56 plus the buffer number, so 59 addresses buffer 3.
    const std::vector<uint8_t> lead = {'C', 5, 124, 'A', 'T', 'D', '1', '2', '3', '4', 59};
    ASSERT_GE(sent.size(), lead.size()) << k.legend;
    EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 11), lead) << k.legend;
    // Decoded from the unfiltered bytes, since ExchangesSince drops each byte equal to '0' and
    // would damage a payload that contains one.
    const auto write = HeaderWriteAtEnd(r.SentSince(mark));
    ASSERT_TRUE(write.has_value()) << k.legend;
    EXPECT_EQ(write->command, 59) << k.legend;
    EXPECT_EQ(write->header.postRef, k.postRef) << k.legend;
  }
}

TEST(MeasurementStop, DecliningLeavesTheLoggerLogging) {
  StopRig s;
  LinkedRig& r = s.r;
  r.Detach();
  WindowLog seen(r.rig);
  const size_t mark = r.Sent().size();
  KeyFeeder operatorKeys(r.rig, {{"<Y> to Stop  <ESC> to Continue", kEsc}});
  r.console().measurement.StopLogging();
  r.Settle();
  EXPECT_TRUE(r.logger.Logging());
  EXPECT_TRUE(WindowHas(r.rig, "Continuous Logging Time at Current Settings"));
  EXPECT_TRUE(WindowHas(r.rig, "Continuous Logging Time at Current Settings"));
  EXPECT_TRUE(r.ExchangesSince(mark).empty());
  // Buffer 2 starts with 941, while this rig's calibrator would give 940, so a reference stored
  // there by mistake would show.
  EXPECT_EQ(r.logger.Header(2).postRef, 941);
}

TEST(MeasurementStop, ALoggerThatGoesOnLoggingKeepsThePreviousBuffersReference) {
  StopRig s;
  LinkedRig& r = s.r;
  r.Detach();
  sim::Faults f;
  // Injected only after the link is up: the stop command goes out but the logger keeps running,
  // and the status read back still says logging. The newest finished buffer is then buffer 2,
  // whose reference must stay as it was.
  f.ignoredCommands = {'C'};
  r.logger.InjectFaults(f);
  const size_t mark = r.Sent().size();
  KeyFeeder operatorKeys(r.rig, {{"<Y> to Stop  <ESC> to Continue", "Y"}});
  r.console().measurement.StopLogging();
  r.Settle();
  EXPECT_TRUE(r.logger.Logging());
  EXPECT_EQ(r.logger.Header(2).postRef, 941);
  EXPECT_TRUE(WindowHas(r.rig, "Continuous Logging Time at Current Settings"));
  const std::vector<uint8_t> sent = r.ExchangesSince(mark);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 58), 0);  // no header write for buffer 2
}

TEST(MeasurementReference, PromptsResultAndAborts) {
  const std::string ready = "Press <ENTER> when Ready";
  const std::string accept = "<ENTER> to Accept  <BS> to Repeat";
  struct Case {
    const char* legend;
    KeyFeeder::Steps keys;  // prompt, key
    int16_t result;         // 0 after ESC, as the header takes it
    bool escaped;
    // The log adds a row only when its text changes, so the ignored "x" does not count again,
    // whereas BackSpace brings the prompt back and makes it 2.
    int applyPrompts;  // how often "Apply a Reference Signal" was shown
  };
  const Case cases[] = {
      {"accepted", {{ready, kEnter}, {accept, kEnter}}, 941, false, 1},
      {"BackSpace starts again at the first prompt",
       {{ready, "x"}, {ready, kEnter}, {accept, kBs}, {ready, kEnter}, {accept, kEnter}},
       941,
       false,
       2},
      {"ESC at the first prompt", {{ready, kEsc}}, 0, true, 1},
      {"ESC at the result", {{ready, kEnter}, {accept, kEsc}}, 0, true, 1},
  };
  for (const Case& k : cases) {
    LinkedRig r(sim::LoggerConfig{});
    r.Detach();
    r.logger.ApplyCalibrator(94.1);
    WindowLog seen(r.rig);
    KeyFeeder operatorKeys(r.rig, k.keys);
    Console& c = r.console();
    const std::optional<int16_t> result = c.measurement.MeasureReferenceLevel();
    EXPECT_EQ(result.value_or(0), k.result) << k.legend;
    // Tells an ESC, which returns no value, from a measured level of 0; value_or(0) above makes
    // the two look alike.
    EXPECT_EQ(!result.has_value(), k.escaped) << k.legend;
    EXPECT_EQ(seen.Count("Apply a Reference Signal"), k.applyPrompts) << k.legend;
    EXPECT_EQ(r.rig.Keys().Waiting(), 0u) << k.legend;
    if (k.escaped) {
      EXPECT_TRUE(WindowHas(r.rig, "*** Aborted ***")) << k.legend;
    } else {
      // The displayed level is calculated and ends just under 94.10, hence 94.09, while the
      // returned value is the whole number of tenths, 941.
      EXPECT_TRUE(seen.Saw("Reference Level =  94.09 dB")) << k.legend;
      EXPECT_EQ(c.link.LiveLevel(), 941) << k.legend;
    }
  }
}

// A garbled level far outside the instrument's range makes the amplitude
// sum overflow single precision (or vanish, giving the logarithm of 0):
// that is the numeric overflow failure. On a direct line the handler
// unlinks and restarts; on the modem path it is passed over.
TEST(MeasurementReference, ALevelBeyondSinglePrecisionIsTheOverflowFailure) {
  const std::string ready = "Press <ENTER> when Ready";
  const std::string accept = "<ENTER> to Accept  <BS> to Repeat";
  // As an amplitude, 800 dB is 10^(800/20) = 10^40, above the single precision limit of about 3.4
  // x 10^38, and -920 dB is 10^-46, below the smallest value it can hold. In tenths, 8000 and
  // -9200 still fit the 16-bit live level.
  for (double db : {800.0, -920.0}) {
    SCOPED_TRACE(db);
    {
      LinkedRig r(sim::LoggerConfig{});
      r.Detach();
      r.logger.ApplyCalibrator(db);
      KeyFeeder operatorKeys(r.rig, {{ready, kEnter}});
      Console& c = r.console();
      EXPECT_THROW(static_cast<void>(c.measurement.MeasureReferenceLevel()), RestartUnwind);
      EXPECT_EQ(c.link.LiveLevel(), static_cast<int16_t>(db * 10));
      EXPECT_FALSE(c.link.Linked());
      EXPECT_FALSE(r.rig.platform().peerSerial().IsOpen());
    }
    {
      LinkedRig r(sim::LoggerConfig{});
      r.Detach();
      // Changed only after linking, so the link itself is made over COM1 as usual and just the
      // failure handling sees the modem path.
      r.console().settings.commPath = "MODEM";
      r.logger.ApplyCalibrator(db);
      WindowLog seen(r.rig);
      KeyFeeder operatorKeys(r.rig, {{ready, kEnter}, {accept, kEnter}});
      Console& c = r.console();
      const std::optional<int16_t> result = c.measurement.MeasureReferenceLevel();
      EXPECT_TRUE(seen.Saw("Reference Level =  0 dB"));
      EXPECT_EQ(result, std::optional<int16_t>(0));  // accepted: a reference of 0, not an ESC
      EXPECT_TRUE(c.link.Linked());
    }
  }
}

}  // namespace
}  // namespace kx410::test
