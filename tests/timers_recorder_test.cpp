// The recorder parameter and trigger dialogs, and what they leave in the
// simulator's recorder status and settings block.

#include <gtest/gtest.h>

#include "timers_support.h"

namespace kx410::test {
namespace {

// Scripted operators answer the recorder parameter and trigger dialogues, and the outcome is read
// from Timers or, after Settle, from the simulator. SetRecorderParameters asks for the DAT type or
// the voltage, then gain, tape length and record duration, as the logger's options require. Its
// final steps send the recorder status first, then read the settings block (h) and write it back
// (i). An ESC on the way does not skip those steps, but the result remains Cancelled.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// The arguments decide which questions appear: with optTapeAux 2 the gain is asked and with 1 it
// is not, recorderType 3 turns the gain question into the tape signal choice, and bk2155 set to 1
// adds the B&K question at the end.
sim::LoggerConfig Recorder(int optTapeAux, int recorderType = 0, int bk2155 = 0) {
  sim::LoggerConfig c = TapeLogger(optTapeAux);
  c.options.optionByte[6] = static_cast<uint8_t>(recorderType);
  c.options.optionByte[3] = static_cast<uint8_t>(bk2155);
  // Analog channels, re-cycling, short-term Leq seconds, a meter, kept bytes.
  c.settings = {1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 5, 1, 10, 2, 0xAB, 0xCD};
  return c;
}

// The cast turns std::count's signed result into the unsigned type that the checks compare with 1u
// and 0u.
size_t Count(const std::vector<uint8_t>& bytes, uint8_t b) {
  return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), b));
}

TEST(TimersRecorder, DatModelSetsTheVoltageThenGainLengthAndDuration) {
  LinkedConsole l(Recorder(2));
  Operator op(l.rig);
  // FromType begins with the DAT questions, while FromVoltage, used by the other tests, goes
  // straight to the voltage.
  op.When("Are you using DAT Recorder (y/n)", {"Y"});
  op.When("'8' for a TCD-D8, '0' for TCD-D100", {"0"});
  op.When("Switch off between recordings? (y/n)", {"N"});
  op.When("Enter the Required Gain in dB (x10)", {"+", "2", "0"});  // ends by itself at three
  op.When("Select the Tape Length", {"2", "4", "0", "."});          // 240. is 240; four characters end it
  // 121 is one over the limit; 120 itself is accepted.
  op.When("Select the Record Duration", {"1", "2", "1", kEnter});
  op.When("Must be Between 0 and 120 Minutes", {});
  op.When("Select the Record Duration", {"1", "2", "0", kEnter});
  l.timers().SetRecorderParameters(RecorderEntry::FromType);
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  // Choosing the model has already set the voltage code to 1, so that question is left out.
  EXPECT_FALSE(op.Saw("Select the Recorder Voltage"));
  const sim::RecorderStatus r = l.logger.Recorder();
  EXPECT_EQ(r.datType, 2);
  EXPECT_EQ(r.recorderVoltage, 1);
  // The gain is kept as a code and not in dB: +20 gives 5, and in the next test 0 gives 3.
  EXPECT_EQ(r.tapeGain, 5);
  EXPECT_EQ(r.tapeLength, 240);
  EXPECT_EQ(r.recordDuration, 120);
  // No B&K option: the block goes back as it was read, without a meter.
  sim::SettingsBlock expected = Recorder(2).settings;
  // The configured block has a 1 here; this is the only byte expected to change.
  expected[11] = 0;
  EXPECT_EQ(l.logger.Settings(), expected);
  EXPECT_TRUE(op.Saw("TVN Environmental Loggers"));
}

TEST(TimersRecorder, RefusedAnswersAreAskedAgain) {
  LinkedConsole l(Recorder(2));
  // The preset length shows up in the prompt, and ENTER alone at the end keeps it.
  l.timers().recorder.tapeLength = 60;
  Operator op(l.rig);
  op.When("Select the Recorder Voltage (3.0 Volts)", {"x"});
  // The voltage is stored as a code as well: 6 becomes 2, and 9 becomes 3 in a later test.
  op.When("Select the Recorder Voltage", {"6"});
  // "00" is refused although "0" is accepted right after it, so the text of the entry counts and
  // not just its value.
  op.When("Enter the Required Gain in dB (x10)", {"0", "0", kEnter});
  op.When("Enter the Required Gain in dB (x10)", {"0", kEnter});
  // 241 and -1 lie just outside 0 to 240, and each brings the error message once, which gives the
  // count of 2 below.
  op.When("Select the Tape Length ( 60 Minutes)", {"2", "4", "1", kEnter});
  op.When("Invalid Tape Length", {});
  op.When("Select the Tape Length", {"-", "1", kEnter});
  op.When("Must be Between 0 and 240 Minutes", {});
  op.When("Select the Tape Length", {kEnter});
  op.When("Select the Record Duration", {kEnter});
  l.timers().SetRecorderParameters(RecorderEntry::FromVoltage);
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_FALSE(op.Saw("DAT"));
  EXPECT_EQ(op.Count("Invalid Tape Length"), 2);
  EXPECT_EQ(l.timers().recorder.recorderVoltage, 2);
  EXPECT_EQ(l.timers().recorder.tapeGain, 3);
  EXPECT_EQ(l.timers().recorder.tapeLength, 60);
}

TEST(TimersRecorder, TapeSignalOnARecorderOfTypeThree) {
  LinkedConsole l(Recorder(2, 3));
  // The stored code is the choice less one; anything outside the eight
  // choices, ENTER alone included, stores 0 and is not asked again.
  const std::pair<std::string, int16_t> cases[] = {
      {"4", 3}, {"8", 7}, {"1", 0}, {kEnter, 0}, {"9", 0}, {"0", 0}, {"x", 0},
  };
  for (const auto& [key, stored] : cases) {
    // Set again in each round: the prompt shows the stored 5, and a 0 afterwards can only come
    // from the answer.
    l.timers().recorder.tapeGain = 5;
    Operator op(l.rig);
    op.When("Select the Recorder Voltage", {kEnter});
    op.When("Tape Signal: 1V = ..? ( 5)", {key});
    op.When("Select the Tape Length", {kEnter});
    op.When("Select the Record Duration", {kEnter});
    l.timers().SetRecorderParameters(RecorderEntry::FromVoltage);
    EXPECT_TRUE(op.Done()) << key << ": " << op.NextStep();
    EXPECT_EQ(op.Count("Tape Signal: 1V = ..?"), 1) << key;
    EXPECT_EQ(l.timers().recorder.tapeGain, stored) << key;
  }
}

TEST(TimersRecorder, MeterRangeOfTheBk2155) {
  LinkedConsole l(Recorder(1, 0, 1));
  Operator op(l.rig);
  op.When("Select the Recorder Voltage", {kEsc});  // ESC: straight to the final steps
  op.When("Do you wish to connect a B&K 2155?", {"y"});
  op.When("Enter the B&K 2155 Meter Range", {"2", "0", kEnter});  // too low: asked again
  // Three characters complete the range without ENTER, whereas the two of the entry before needed
  // it.
  op.When("Enter the B&K 2155 Meter Range", {"1", "0", "0"});
  const DialogueResult result = l.timers().SetRecorderParameters(RecorderEntry::FromVoltage);
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(result, DialogueResult::Cancelled);  // the earlier ESC still counts
  // Settle has to come first, since the block is read from the simulator and not from the
  // console's own copy.
  const auto& s = l.logger.Settings();
  EXPECT_EQ(s[11], 1);
  EXPECT_EQ(s[12], 10);
  EXPECT_EQ(s[13], 2);
  EXPECT_EQ(s[10], 5);  // the short-term Leq interval is kept
  EXPECT_EQ(s[15], 0xCD);
}

// ESC at the B&K question counts as No: the block goes back without a
// meter, and the dialogue still reports the ESC (a start's timer menu ends
// on it).
TEST(TimersRecorder, EscapeAtTheBk2155QuestionWritesTheBlockWithoutAMeter) {
  LinkedConsole l(Recorder(1, 0, 1));
  Operator op(l.rig);
  op.When("Select the Recorder Voltage", {"9"});
  op.When("Select the Tape Length", {kEnter});
  op.When("Select the Record Duration", {kEnter});
  op.When("Do you wish to connect a B&K 2155?", {kEsc});
  const DialogueResult result = l.timers().SetRecorderParameters(RecorderEntry::FromVoltage);
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(result, DialogueResult::Cancelled);
  EXPECT_FALSE(op.Saw("Enter the B&K 2155 Meter Range"));
  // The expected block is built with the same arguments as the logger's, so everything but the
  // meter byte has to match.
  sim::SettingsBlock expected = Recorder(1, 0, 1).settings;
  expected[11] = 0;  // no meter connected
  EXPECT_EQ(l.logger.Settings(), expected);
}

TEST(TimersRecorder, EscapeAtTheMeterRangeSendsNoSettings) {
  LinkedConsole l(Recorder(1, 0, 1));
  // Taken before the dialogue so that the letters of the whole run can be counted.
  const size_t mark = l.Mark();
  Operator op(l.rig);
  op.When("Select the Recorder Voltage", {"9"});
  op.When("Select the Tape Length", {kEnter});
  op.When("Select the Record Duration", {kEnter});
  op.When("Do you wish to connect a B&K 2155?", {"Y"});
  op.When("Enter the B&K 2155 Meter Range", {kEsc});
  const DialogueResult result = l.timers().SetRecorderParameters(RecorderEntry::FromVoltage);
  l.Settle();
  EXPECT_TRUE(op.Done()) << op.NextStep();
  EXPECT_EQ(result, DialogueResult::Cancelled);
  const auto sent = l.SentSince(mark);
  // The block was requested once but not written back, so the logger's settings stay as configured
  // even though the recorder status has changed.
  EXPECT_EQ(Count(sent, 'h'), 1u);
  EXPECT_EQ(Count(sent, 'i'), 0u);
  EXPECT_EQ(l.logger.Recorder().recorderVoltage, 3);  // the status went first
  EXPECT_EQ(l.logger.Settings(), Recorder(1, 0, 1).settings);
}

TEST(TimersRecorder, LevelTriggerAndMarkSpace) {
  LinkedConsole l(TapeLogger());
  Timers& t = l.timers();
  // The mode selects the questions: 6 asks for the trigger level and the time before recording
  // starts, 7 for the space between recordings.
  t.recorder.tapeMode = 6;
  // The level is stored in half decibels: 171 stands for 85.5 and is offered as 85., and an answer
  // of 120 is stored as 240.
  t.recorder.triggerLevel = 171;
  {
    Operator op(l.rig);
    op.When("Set the Trigger SPL for Recording ( 85. dB)", {"1", "2", "0"});  // three characters end the field
    op.When("Before Recording Starts ( 0 seconds)", {"2", "0", "0", "0", kEnter});
    t.SetRecordingTrigger();
    EXPECT_TRUE(op.Done()) << op.NextStep();
    EXPECT_EQ(t.recorder.triggerLevel, 240);
    // The time is entered in seconds and stored in tenths: 2000 becomes 20000, and 30 becomes 300
    // further down.
    EXPECT_EQ(t.recorder.triggerLength, 20000);
  }
  {
    Operator op(l.rig);
    // 130 is turned down without a message step, and the same prompt returns, still offering the
    // 120 stored before.
    op.When("Set the Trigger SPL for Recording ( 120 dB)", {"1", "3", "0"});  // refused
    op.When("Set the Trigger SPL for Recording ( 120 dB)", {"8", "5", "."});
    op.When("Before Recording Starts ( 2000 seconds)", {"3", "0", kEnter});
    t.SetRecordingTrigger();
    EXPECT_TRUE(op.Done()) << op.NextStep();
    EXPECT_EQ(t.recorder.triggerLevel, 170);
    EXPECT_EQ(t.recorder.triggerLength, 300);
  }
  t.recorder.tapeMode = 7;
  {
    Operator op(l.rig);
    // 32001 is one over the limit and is asked again. The fifth character ends the field, so
    // neither answer has an ENTER.
    op.When("Space Between Recordings  ( 0 Minutes)", {"3", "2", "0", "0", "1"});
    op.When("Space Between Recordings", {"3", "2", "0", "0", "0"});
    t.SetRecordingTrigger();
    EXPECT_TRUE(op.Done()) << op.NextStep();
    EXPECT_EQ(t.recorder.spaceLength, 32000);
  }
}

}  // namespace
}  // namespace kx410::test
