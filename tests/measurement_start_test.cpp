// Starting and stopping a measurement and the microphone reference checks,
// through the whole console against the logger simulator.

#include <gtest/gtest.h>

#include "answered_logger.h"
#include "common/failure.h"
#include "measurement_support.h"
#include "runtime/unwind.h"
#include "sim/blocks.h"

namespace kx410::test {
namespace {

const std::string kEnter = "\r", kBs = "\b", kEsc = "\x1b";

// The timer function menu comes between the title and the interval; the
// operator leaves it with ENTER and sets no timer.
void PassTimerMenu(LinkedRig& r) {
  Rig& rig = r.rig;
  const auto timerMenu = [&rig] {
    return WindowHas(rig, "Press  L  to set the Logging Timer") ||
           WindowHas(rig, "Select a Programmable Timer Function");
  };
  rig.WaitUntil(
      [&rig, timerMenu] {
        return rig.Keys().Waiting() == 0 && (timerMenu() || WindowHas(rig, "Choose a Statistical Interval"));
      },
      "timer menu or interval");
  rig.Do([&rig, timerMenu] {
    if (timerMenu()) rig.Keys().Push("\r");
  });
}

// The bytes from the status write "B" up to the start command: returns the
// status block, the header write's payload and what follows it.
struct StartBytes {
  sim::StatusBlock status;
  uint8_t statusEnd = 0;
  uint8_t headerCommand = 0;
  std::optional<sim::HeaderWrite> header;
  std::vector<uint8_t> after;
};
StartBytes SplitStart(const std::vector<uint8_t>& sent) {
  StartBytes out;
  const auto b = std::find(sent.begin(), sent.end(), 'B');
  if (sent.end() - b < 19) return out;
  out.status = sim::DecodeStatus(std::span(&*b + 1, 16));
  out.statusEnd = b[17];
  out.headerCommand = b[18];
  const std::vector<uint8_t> rest(b + 19, sent.end());
  out.header = sim::DecodeHeaderWrite(rest);
  if (out.header) out.after.assign(rest.begin() + static_cast<long>(out.header->title.size() + 14), rest.end());
  return out;
}

TEST(MeasurementStart, WholeDialogueToTheStartCommand) {
  LinkedRig r(TwoFinishedBuffers());  // standby in buffer 3
  // Buffer 3 was used before and cleared: its header still holds the old
  // post-measurement reference, which the new measurement must not inherit.
  sim::BufferHeader used = r.logger.Header(3);
  used.postRef = 955;
  r.logger.SetHeader(3, used);
  Rig& rig = r.rig;
  WindowLog seen(rig);
  size_t mark = 0;
  std::string defaultLine, summaryTitle, summaryInterval, referenceLine;
  const auto windowRow = [&rig](int row) { return Trim(rig.Text(row, 1, 80)); };
  r.logger.ApplyCalibrator(94.0);
  rig.Press(keys::F(2));
  r.Answer("Enter a Title for the Measurement", "Bypass north\r");
  PassTimerMenu(r);
  r.Answer("Choose a Statistical Interval", "7\r");             // not an interval: asked again
  r.Answer("Choose a Statistical Interval", "5.4");             // three characters end the field
  r.Answer("<Enter> = OK  <BS> = Change Stats Interval", kBs);  // the interval only
  r.Answer("Choose a Statistical Interval", "");
  rig.Do([&] { defaultLine = windowRow(17); });
  r.Answer("Choose a Statistical Interval", kEnter);  // the default, now 5
  r.Answer("<Enter> = OK  <BS> = Change Stats Interval", kEnter);
  r.Answer("<Enter> = OK   <BS> = Change   <ESC> = Abort", "");
  rig.Do([&] {
    summaryTitle = windowRow(15);
    summaryInterval = windowRow(16);
  });
  r.Answer("<Enter> = OK   <BS> = Change   <ESC> = Abort", kBs);  // back to the title
  r.Answer("Enter a Title for the Measurement", "Bypass north\r");
  PassTimerMenu(r);
  r.Answer("Choose a Statistical Interval", "60\r");
  r.Answer("<Enter> = OK  <BS> = Change Stats Interval", kEnter);
  r.Answer("<Enter> = OK   <BS> = Change   <ESC> = Abort", kEnter);
  r.Answer("Press <ENTER> when Ready", kEnter);
  r.Answer("<ENTER> to Accept  <BS> to Repeat", "");
  rig.Do([&] { referenceLine = windowRow(15); });
  r.Answer("<ENTER> to Accept  <BS> to Repeat", kEnter);
  r.Answer("<S> to Start    <ESC>  to  Abort", "");
  rig.Do([&] { mark = r.Sent().size(); }).Press("s");
  rig.WaitText(24, 10, "Logging to B3 ").Wait(500);
  rig.Run();
  ASSERT_FALSE(rig.TimedOut()) << rig.TimeoutMessage();

  EXPECT_EQ(defaultLine, "<ENTER> for Default :  5 Minutes");
  EXPECT_EQ(summaryTitle, "Title: Bypass north");
  EXPECT_EQ(summaryInterval, "Statistical Interval = 5 Minutes");
  EXPECT_EQ(referenceLine, "Reference Level =  93.99 dB");
  EXPECT_TRUE(seen.Saw("Microphone Pre-Measurement Reference"));
  EXPECT_TRUE(seen.Saw("Continuous Logging Time at Current Settings"));
  EXPECT_TRUE(seen.Saw("Logging Started"));
  EXPECT_FALSE(seen.Saw("Timer Activated"));

  // On the line: the status with the new interval, the header of buffer 3,
  // the status read, then "C" and the status and headers read back.
  // Nothing but live level requests comes before the status write, and
  // nothing comes between the exchanges from there on.
  const StartBytes s = SplitStart(r.SentSince(mark));
  EXPECT_EQ(s.status.currentBuffer, 3);
  EXPECT_EQ(s.status.statInterval, 60);
  EXPECT_EQ(s.status.loggingTimerMode, 0);
  EXPECT_EQ(s.statusEnd, 255);
  EXPECT_EQ(s.headerCommand, 59);
  ASSERT_TRUE(s.header.has_value());
  EXPECT_EQ(s.header->title, "Bypass north");
  EXPECT_EQ(s.header->preRef, 940);
  EXPECT_EQ(s.header->postRef, 0);
  EXPECT_EQ(s.header->interval, 60);
  EXPECT_EQ(s.header->weighting, 'A');
  EXPECT_EQ(s.header->response, 'F');
  const std::vector<uint8_t> expectedAfter = {5, 124, 'A', 'T', 'D', 'C', 5, 124, 'A', 'T', 'D', '1', '2', '3'};
  ASSERT_GE(s.after.size(), expectedAfter.size());
  EXPECT_EQ(std::vector<uint8_t>(s.after.begin(), s.after.begin() + 14), expectedAfter);

  EXPECT_TRUE(r.logger.Logging());
  EXPECT_EQ(r.logger.Header(3).title, "Bypass north");
  EXPECT_EQ(r.logger.Header(3).preRef, 940);
  EXPECT_EQ(r.logger.Status().statInterval, 60);
  Console& c = r.console();
  EXPECT_EQ(c.link.Status().loggingState, kLoggingStateLogging);
  EXPECT_EQ(c.link.Headers()[3].bufferTitle, "Bypass north");
  EXPECT_EQ(c.link.Headers()[3].bufferInterval, 60);
  EXPECT_EQ(rig.Text(59, 15, 6), "Stop  ");
}

TEST(MeasurementStart, NoBufferOrFullMemoryRefusesWithNothingSent) {
  struct Case {
    const char* legend;
    int currentBuffer;
    int extendedMemory;
    int16_t memoryPointer;
    const char* message;  // nullptr: the dialogue goes on to the title
  };
  const Case cases[] = {
      {"all eight buffers used", 9, 0, 0, "No More Buffers Available !"},
      {"no buffer at all", 0, 0, 0, "No More Buffers Available !"},
      {"extended memory 2 at 2047", 3, 2, 8188, "Memory is Full !"},
      {"standard memory at 2047", 3, 0, 32752, "Memory is Full !"},
      {"extended memory 2 at 2046", 3, 2, 8184, nullptr},
  };
  for (const Case& k : cases) {
    sim::LoggerConfig config = TwoFinishedBuffers();
    config.options.optionByte[4] = static_cast<uint8_t>(k.extendedMemory);
    LinkedRig r(config);
    r.Detach();
    Console& c = r.console();
    AnsweredLogger(c.link).CurrentBuffer(k.currentBuffer, k.memoryPointer);
    WindowLog seen(r.rig);
    const size_t mark = r.Sent().size();
    r.rig.Keys().Push(kEsc);  // leaves the title question if there is one
    c.measurement.StartLogging();
    r.Settle();
    if (k.message) {
      EXPECT_TRUE(seen.Saw(k.message)) << k.legend;
      if (std::string(k.message) == "Memory is Full !") {
        EXPECT_TRUE(seen.Saw("Clear a Buffer and Try Again")) << k.legend;
      }
      EXPECT_FALSE(seen.Saw("Enter a Title")) << k.legend;
      EXPECT_TRUE(r.ExchangesSince(mark).empty()) << k.legend;
      EXPECT_EQ(r.rig.Keys().Waiting(), 1u) << k.legend;
    } else {
      EXPECT_TRUE(seen.Saw("Enter a Title for the Measurement")) << k.legend;
      EXPECT_TRUE(r.ExchangesSince(mark).empty()) << k.legend;
    }
    EXPECT_FALSE(r.logger.Logging()) << k.legend;
  }
}

// An ESC the settings block dialogue goes on from (here at a Yes/No
// question, which it takes as No) still lets the block go to the logger,
// and then ends the start before the interval is asked for.
TEST(MeasurementStart, AnEscapeInTheSettingsBlockEndsTheStartOnceTheBlockIsWritten) {
  sim::LoggerConfig config;          // no buffer used yet: re-cycling is asked about
  config.options.optionByte[1] = 1;  // short Leq history
  LinkedRig r(config);
  WindowLog seen(r.rig);
  const auto& commands = r.logger.CommandsSeen();
  r.rig.Press(keys::F(2));
  r.Answer("Enter a Title for the Measurement", "Night\r");
  PassTimerMenu(r);
  r.Answer("Do You Wish to Re-Cycle Memory?", kEsc);
  r.Answer("Record Short Term Leq's ?", "n");
  r.rig.WaitUntil([&] { return std::count(commands.begin(), commands.end(), 'i') == 1; }, "the block written")
      .Wait(3000);
  r.rig.Run();
  EXPECT_FALSE(seen.Saw("Choose a Statistical Interval"));
  EXPECT_FALSE(r.logger.Logging());
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 'C'), 0);
  EXPECT_EQ(r.logger.Settings()[10], 0);  // No to the short-term Leq: interval 0
}

// Runs a start up to the summary with a logging timer in force (as the
// timer dialogue leaves it), then the given keys.
struct TimedStart {
  LinkedRig r{TwoFinishedBuffers()};
  WindowLog seen{r.rig};
  explicit TimedStart(const std::string& atSummary) {
    r.logger.ApplyCalibrator(94.0);
    r.rig.Press(keys::F(2));
    r.Answer("Enter a Title for the Measurement", "Night\r");
    PassTimerMenu(r);
    r.rig.Do([this] { AnsweredLogger(r.console().link).LoggingTimerMode(3); });
    r.Answer("Choose a Statistical Interval", "\r");
    r.Answer("<Enter> = OK  <BS> = Change Stats Interval", kEnter);
    r.Answer("<Enter> = OK   <BS> = Change   <ESC> = Abort", atSummary);
  }
};

TEST(MeasurementStart, AbortAtTheSummaryStillReportsTheTimerSetEarlier) {
  TimedStart t(kEsc);
  t.r.rig.Wait(3000);
  t.r.rig.Run();
  ASSERT_FALSE(t.r.rig.TimedOut()) << t.r.rig.TimeoutMessage();
  EXPECT_TRUE(t.seen.Saw("Timer(s) Selected: Logging"));
  // The closing line joins the cancel message in the window.
  EXPECT_TRUE(WindowHas(t.r.rig, "*** Cancelled ***"));
  EXPECT_TRUE(WindowHas(t.r.rig, "Programmable Logging Timer Activated"));
  EXPECT_FALSE(t.r.logger.Logging());
  const auto& commands = t.r.logger.CommandsSeen();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 'C'), 0);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 59), 0);  // no header written
}

TEST(MeasurementStart, ALoggerAsleepUnderItsTimerIsError78) {
  TimedStart t(kEnter);
  t.r.Answer("Press <ENTER> when Ready", kEnter);
  t.r.Answer("<ENTER> to Accept  <BS> to Repeat", kEnter);
  t.r.Answer("<S> to Start    <ESC>  to  Abort", "S");
  t.r.Answer("Press <ENTER> to Continue", kEnter);
  t.r.rig.WaitUntil([&] { return t.seen.Saw("Checking Timers, Please Wait ..."); }, "timer check");
  t.r.rig.WaitUntil([&] { return WindowHas(t.r.rig, "The Logging Timer has Shutdown"); }, "error 78", 10000);
  t.r.rig.Run();
  ASSERT_FALSE(t.r.rig.TimedOut()) << t.r.rig.TimeoutMessage();
  EXPECT_TRUE(t.r.logger.Asleep());
  EXPECT_EQ(t.r.logger.Status().loggingTimerMode, 3);
}

}  // namespace
}  // namespace kx410::test
