// The pure parts of the timer subsystem: frames, entries, checks, mode keys
// and the texts of the two displays.

#include <gtest/gtest.h>

#include "timers/codec.h"

namespace kx410 {
namespace {

// The unused entry at index 0 lets a month number index the table directly. February has 28 days
// here, so 29/2 counts as an invalid date in TimeChecks.
const std::array<int16_t, 13> kDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Indexed by weekday with Monday as 1; entry 0 is blank. Each name is padded to ten characters,
// and the status lines show only the first three, so entry 1 appears as "Mon".
std::array<std::string, 8> Names() {
  return {std::string(10, ' '), "Monday    ", "Tuesday   ", "Wednesday ",
          "Thursday  ", "Friday    ", "Saturday  ", "Sunday    "};
}

// Thirteen fields fill sixteen bytes: eleven take one byte, the trigger length and the 32000 take
// two each with the low byte first, and byte 7 belongs to no field. 300 is 0x012C and so travels
// as 2C 01; 32000 is 0x7D00 and travels as 00 7D.
TEST(TimersCodec, RecorderStatusFrameLayout) {
  RecorderStatus s{6, 171, 9, 1, 240, 44, 120, 300, 5, 4, 32000, 7, 2};
  const std::vector<uint8_t> frame = {6, 171, 9, 1, 240, 44, 120, 0, 0x2C, 0x01, 5, 4, 0x00, 0x7D, 7, 2};
  EXPECT_EQ(EncodeRecorderStatus(s), frame);
  // The fetched copy differs from the encoded frame in byte 7 alone, so decoding it back to the
  // same status shows that the byte reaches no field.
  std::vector<uint8_t> fetched = frame;
  fetched[7] = 0x99;  // whatever the logger has there is dropped
  EXPECT_EQ(DecodeRecorderStatus(fetched), s);
  // Only the first five of the eight bytes are decoded; the trailing nines must leave no trace in
  // the result.
  const std::vector<uint8_t> run = {3, 41, 1, 7, 1, 9, 9, 9};
  EXPECT_EQ(DecodeRunVariables(run), (RecorderRunVariables{3, 41, 1, 7, 1}));
}

// Elements are int16_t in memory but one byte each in the frame, eight to a record, so element 6
// of record 11 sits at 8 * 11 + 6 = 94. The values 211 and 255 exceed a signed byte, so the round
// trip also fails if decoding extends the sign.
TEST(TimersCodec, TimerRecordsTravelElementByElement) {
  TapeAuxTimers t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = {0, int16_t(i), 2, 3, 4, 5, int16_t(200 + i), 255};
  const auto bytes = EncodeTimerRecords(t);
  ASSERT_EQ(bytes.size(), kTapeAuxTimersSize);
  EXPECT_EQ(bytes[8 * 11 + 1], 11);
  EXPECT_EQ(bytes[8 * 11 + 6], 211);
  EXPECT_EQ(DecodeTapeAuxTimers(bytes), t);
}

TEST(TimersCodec, StoringATimeLeavesTheLastTwoElements) {
  // Elements 1 to 5 hold minute, hour, weekday, date and month, in the order StoreTime takes them.
  // Each kind keeps only the parts it repeats on and zeroes the others: weekly keeps 5, 9 and 1
  // but drops the 21 and the 12.
  struct Case {
    TimerKind kind;
    TimerRecord expected;
  };
  const Case cases[] = {
      {TimerKind::OneShot, {0, 5, 9, 1, 21, 12, 66, 77}},
      {TimerKind::Hourly, {0, 5, 0, 0, 0, 0, 66, 77}},
      {TimerKind::Daily, {0, 5, 9, 0, 0, 0, 66, 77}},
      {TimerKind::Weekly, {0, 5, 9, 1, 0, 0, 66, 77}},
  };
  for (const Case& c : cases) {
    // The nines stand for an older time. A part the kind does not use must come out as 0, so a
    // leftover 9, say in the weekday of a daily timer, fails the comparison.
    TimerRecord r = {9, 9, 9, 9, 9, 9, 66, 77};
    StoreTime(r, c.kind, 5, 9, 1, 21, 12);
    EXPECT_EQ(r, c.expected) << static_cast<int>(c.kind);
  }
}

TEST(TimersCodec, NumberEntries) {
  struct Case {
    const char* typed;
    // nullopt means the text is no acceptable number, which differs from an empty entry: that one
    // counts as 0.
    std::optional<int16_t> value;
  };
  // Halves round to the even neighbour, so 5.5 gives 6 but 4.5 gives 4. Blanks around the number
  // are ignored while one inside it is an error, and a value just past the int16_t range is turned
  // down instead of wrapping.
  const Case cases[] = {
      {"", 0},         {"  12 ", 12},    {"-5", -5},           {"+7", 7},
      {"5.5", 6},      {"4.5", 4},       {"32767", 32767},     {"-32768", -32768},
      {"32768", std::nullopt},           {"12a", std::nullopt}, {".", std::nullopt},
      {"-", std::nullopt},               {"1 2", std::nullopt}, {"1.2.3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseNumberEntry(c.typed), c.value) << '"' << c.typed << '"';
}

TEST(TimersCodec, TimeChecks) {
  EXPECT_TRUE(ValidMinute(0) && ValidMinute(59) && !ValidMinute(60) && !ValidMinute(-1));
  EXPECT_TRUE(ValidHour(0) && ValidHour(23) && !ValidHour(24) && !ValidHour(-1));
  EXPECT_TRUE(ValidWeekday(1) && ValidWeekday(7) && !ValidWeekday(0) && !ValidWeekday(8));
  struct Case {
    int month, date;
    bool valid;
  };
  // Months 13 and -1 lie outside kDays, so the month has to be checked before it serves as an
  // index. Dates 0 and -3 show that the lower bound counts as well as the month's length.
  const Case cases[] = {{2, 28, true},  {2, 29, false}, {12, 31, true}, {4, 31, false}, {4, 30, true},
                        {1, 0, false},  {1, -3, false}, {0, 1, false},  {13, 1, false}, {-1, 1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(ValidMonthAndDate(c.month, c.date, kDays), c.valid) << c.date << "/" << c.month;
}

TEST(TimersCodec, ModeKeys) {
  struct Case {
    ModeTable table;
    int mode, key;
    ModeKeyAction action;
    // The mode after the key. A dropped key leaves it as it was, while ESC returns 0 whatever was
    // selected.
    int next;
  };
  using A = ModeKeyAction;
  // "+" moves to the next mode and wraps to 0 after the table's last one: 4 for logging, 5 for
  // aux, 7 for tape, 3 for overlay. A digit selects its mode directly, so "5" is good for aux but
  // dropped for logging. Overlay also answers "6" with Show, yet keeps its mode. Keys 13 and 27
  // are ENTER and ESC.
  const Case cases[] = {
      {ModeTable::Logging, 1, '+', A::Show, 2}, {ModeTable::Logging, 4, '+', A::Show, 0},
      {ModeTable::Logging, 0, '+', A::Show, 1}, {ModeTable::Logging, 1, '5', A::Drop, 1},
      {ModeTable::Logging, 1, '4', A::Show, 4}, {ModeTable::Aux, 1, '5', A::Show, 5},
      {ModeTable::Aux, 5, '+', A::Show, 0},     {ModeTable::Tape, 7, '+', A::Show, 0},
      {ModeTable::Tape, 1, '8', A::Drop, 1},    {ModeTable::Tape, 3, 13, A::Accept, 3},
      {ModeTable::Tape, 3, 27, A::Abort, 0},    {ModeTable::Logging, 2, 'x', A::Drop, 2},
      {ModeTable::Overlay, 3, '+', A::Show, 0}, {ModeTable::Overlay, 2, '6', A::Show, 2},
      {ModeTable::Overlay, 2, '8', A::Drop, 2}, {ModeTable::Overlay, 1, '0', A::Show, 0},
  };
  for (const Case& c : cases) {
    const ModeKeyResult r = ModeKey(c.table, c.mode, c.key);
    EXPECT_EQ(r.action, c.action) << c.mode << " key " << c.key;
    EXPECT_EQ(r.mode, c.next) << c.mode << " key " << c.key;
  }
  // Five presses of + from 1 in the logging selection.
  int mode = 1;
  std::vector<int> seen;
  // Each result is assigned back to mode before the next press, so the loop walks the whole cycle,
  // including the wrap from 4 to 0.
  for (int i = 0; i < 5; ++i) seen.push_back(mode = ModeKey(ModeTable::Logging, mode, '+').mode);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 0, 1}));
  EXPECT_FALSE(ModeText(ModeTable::Logging, 5).has_value());
  EXPECT_EQ(*ModeText(ModeTable::Aux, 5), "Aux Mode 5 : Link to Recording");
}

TEST(TimersCodec, TimerStatusTexts) {
  // Records go in start and stop pairs, chosen by mode: one-shot logging reads 0 and 1, hourly
  // logging reads 2 and 3, and the weekly auxiliary timer reads 10 and 11 of the other array.
  LoggingTimer lt{};
  lt[0] = {0, 5, 9, 1, 21, 12, 0, 0};
  lt[1] = {0, 30, 17, 9, 22, 12, 0, 0};  // a weekday outside 1..7 shows three blanks
  lt[2] = {0, 0, 0, 0, 0, 0, 0, 0};
  lt[3] = {0, 45, 0, 0, 0, 0, 0, 0};
  TapeAuxTimers ta{};
  ta[10] = {0, 7, 6, 5, 0, 0, 0, 0};  // auxiliary weekly start
  ta[11] = {0, 9, 18, 5, 0, 0, 0, 0};  // 9 is the last minute padded with a zero
  RecorderStatus r;
  // The status holds raw units: 171 is shown as 85 dB and the trigger length 300 as 30 seconds,
  // whereas the two durations below are shown in minutes unchanged.
  r.triggerLevel = 171;
  r.triggerLength = 300;
  r.recordDuration = 15;
  r.spaceLength = 45;
  const auto names = Names();
  // Works on a copy of the status, so the tape and aux modes of one call do not leak into the
  // next. The logging mode is passed separately. Targets 1, 2 and 3 are the logging timer, the
  // tape recorder and the auxiliary timer.
  const auto lines = [&](int target, int logMode, int tapeMode, int auxMode) {
    RecorderStatus rr = r;
    rr.tapeMode = static_cast<int16_t>(tapeMode);
    rr.auxMode = static_cast<int16_t>(auxMode);
    return TimerStatusLines(static_cast<TimerTarget>(target), logMode, rr, lt, ta, names);
  };
  using L = std::vector<MessageLine>;
  // Minutes are padded to two digits but hours are not, hence 9:05. The stop line has five blanks
  // in a row: a separator, the three blanks standing for weekday 9, and another separator.
  EXPECT_EQ(lines(1, 1, 0, 0).lines,
            (L{{0, "Logging Timer Active in One-Shot Mode"}, {12, "Start Time : 9:05 Mon 21/12"},
               {13, "Stop  Time : 17:30     22/12"}}));
  // Only the minute element counts in hourly mode, and a minute of 0 must still print as 00.
  EXPECT_EQ(lines(1, 2, 0, 0).lines,
            (L{{0, "Logging Timer Active in Hourly Repeat Mode"}, {12, "Start Minute : 00 After every Hour"},
               {13, "Stop  Minute : 45 After every Hour"}}));
  EXPECT_EQ(lines(3, 0, 0, 4).lines,
            (L{{0, "Auxiliary Timer Active in Weekly Repeat Mode"}, {12, "Start Time : 6:07 Fri every Week"},
               {13, "Stop  Time : 18:09 Fri every Week"}}));
  EXPECT_EQ(lines(3, 0, 0, 9).lines, (L{{2, "Invalid Logging Timer Mode - Start Again"}}));
  // Record-link mode has no times of its own, so a single line comes back and no timer record is
  // shown.
  EXPECT_EQ(lines(3, 0, 0, 5).lines, (L{{2, "Aux Timer Active in Record-Link Mode"}}));
  EXPECT_EQ(lines(2, 0, 6, 0).lines,
            (L{{0, "Tape Recorder Active in Level Trigger Mode"}, {12, "Trigger Level   :  85. dB"},
               {13, "Trigger Length  :  30 second(s)"}, {14, "Record Duration :  15 Minute(s)"}}));
  EXPECT_EQ(lines(2, 0, 5, 0).lines,
            (L{{1, "Tape Recorder Active in Remote Switch Mode"}, {3, "Record Duration :  15 Minute(s)"}}));
  EXPECT_EQ(lines(2, 0, 7, 0).lines,
            (L{{0, "Tape Recorder Active in Mark/Space Mode"}, {12, "Record Length :  15 Minute(s)"},
               {13, "Space Length  :  45 Minute(s)"}}));
  EXPECT_EQ(lines(2, 0, 8, 0).lines, (L{{2, "Invalid Tape Recorder Mode - Start Again"}}));
  for (const auto& [target, inactiveText] :
       std::vector<std::pair<int, std::string>>{{1, "Programmable Logging Timer Inactive"},
                                                {2, "Tape Recorder Inactive"},
                                                {3, "Auxiliary Power Timer Inactive"}}) {
    const auto v = lines(target, 0, 0, 0);
    // Mode 0 is reported through the flag as well as through its text. A target outside 1 to 3,
    // checked after the loop, gives no lines at all.
    EXPECT_TRUE(v.inactive);
    EXPECT_EQ(v.lines, (L{{2, inactiveText}}));
  }
  EXPECT_TRUE(lines(4, 1, 1, 1).lines.empty());
}

TEST(TimersCodec, RecorderVariableCells) {
  RecorderStatus r;
  r.tapeMode = 3;
  r.recorderVoltage = 1;
  r.triggerLength = 300;
  r.tapeGain = 0;
  // The run variables start with minutes, then seconds, but the cells list the seconds first: 41
  // lands in cell 8 and 2 in cell 9.
  auto cells = RecorderVariableCells(r, RecorderRunVariables{2, 41, 1, 0, 1});
  ASSERT_EQ(cells.size(), 16u);
  EXPECT_EQ(cells[0], (MessageLine{21, "Mode: 3"}));
  EXPECT_EQ(cells[2], (MessageLine{41, "Volt:4.5"}));
  // This display prints the stored trigger length as it is, 300, where the status lines convert it
  // to 30 seconds.
  EXPECT_EQ(cells[5], (MessageLine{32, "TrLn: 300"}));
  EXPECT_EQ(cells[8], (MessageLine{23, "TSec: 41"}));
  EXPECT_EQ(cells[9], (MessageLine{33, "TMin: 2"}));
  EXPECT_EQ(cells[15], (MessageLine{54, "Gain:X dB"}));
  // Voltage code 1 reads 4.5, while code 7 has no voltage and shows an X in place of the digit.
  // Gain is a code too: 0 shows X and 5 shows +20 dB.
  r.recorderVoltage = 7;
  r.tapeGain = 5;
  cells = RecorderVariableCells(r, {});
  EXPECT_EQ(cells[2].text, "Volt:X.0");
  EXPECT_EQ(cells[15].text, "Gain:+20 dB");
}

TEST(TimersCodec, MeterRangeCodes) {
  // The code packs two bytes with the first as the low one: 10 + 2 * 256 = 522. In the same way
  // 7714 is 34 + 30 * 256.
  EXPECT_EQ(MeterRangeCode(100), 522);  // bytes 10 and 2
  // 0 is a valid code, at the lowest accepted level, so a caller has to test whether there is a
  // value and not whether it is nonzero.
  EXPECT_EQ(MeterRangeCode(34.8), 0);
  EXPECT_EQ(MeterRangeCode(34.7), std::nullopt);
  EXPECT_EQ(MeterRangeCode(0), std::nullopt);
  EXPECT_EQ(MeterRangeCode(999), 7714);
}

TEST(TimersCodec, RecorderDialogueSteps) {
  using enum RecorderStep;
  LoggerOptions signalRecorder;  // tape option 2, a recorder of type 3: the tape signal
  signalRecorder.optionByte[0] = 2;
  signalRecorder.optionByte[6] = 3;
  LoggerOptions gainRecorder;
  gainRecorder.optionByte[0] = 2;
  LoggerOptions tapeOnly;  // option 1: no gain to set
  tapeOnly.optionByte[0] = 1;
  struct Case {
    RecorderStep step;
    char model;
    // Replaces the DAT type in the starting status before the step runs, because VoltageFromModel
    // behaves differently by type and model.
    int16_t datType;
    std::optional<std::string> answer;  // nullopt: ESC, or nothing typed at a step that asks nothing
    const LoggerOptions* options;
    RecorderStep next;
    char nextModel;
    RecorderStatus changed;  // the fields below as the step leaves them
    // True only for a number out of range, such as a tape length of 241, which brings a refusal
    // text. Other unusable answers just repeat the step without one.
    bool refused;
  };
  // Sets the five fields the dialogue can change and leaves the rest at their defaults, so
  // comparing whole statuses also catches a step that touches another field.
  const auto st = [](int16_t datType, int16_t voltage, int16_t gain, int16_t length, int16_t duration) {
    RecorderStatus r;
    r.datType = datType;
    r.recorderVoltage = voltage;
    r.tapeGain = gain;
    r.tapeLength = length;
    r.recordDuration = duration;
    return r;
  };
  // 9 is a DAT type none of the steps writes; they store 0 to 3, so any write to the field shows.
  const RecorderStatus start = st(9, 0, 2, 60, 30);
  // Answers are stored as codes: model 3 sets type 1, a typed 9 volts becomes 3, +30 dB becomes 6
  // and signal choice 8 becomes 7. An empty answer depends on the step: it keeps the voltage,
  // length, duration or dB gain, but sets the tape signal to 0 and goes back from Model to Dat.
  const Case cases[] = {
      {Dat, 0, 9, "y", &gainRecorder, Model, 0, start, false},
      {Dat, 0, 9, "", &gainRecorder, Dat, 0, start, false},  // ENTER asks again
      {Dat, 0, 9, "n", &gainRecorder, VoltageFromModel, 0, st(0, 0, 2, 60, 30), false},
      {Dat, 0, 9, std::nullopt, &gainRecorder, Done, 0, start, false},
      {Model, 0, 9, "3", &gainRecorder, VoltageFromModel, '3', st(1, 0, 2, 60, 30), false},
      {Model, 0, 9, "0", &gainRecorder, OperatingMode, '0', start, false},
      {Model, 0, 9, "5", &gainRecorder, Model, 0, start, false},
      {Model, 0, 9, "", &gainRecorder, Dat, 0, start, false},  // back to the question before
      {OperatingMode, '7', 9, "y", &gainRecorder, VoltageFromModel, '7', st(3, 0, 2, 60, 30), false},
      {OperatingMode, '7', 9, "N", &gainRecorder, VoltageFromModel, '7', st(2, 0, 2, 60, 30), false},
      {OperatingMode, '7', 9, "x", &gainRecorder, OperatingMode, '7', start, false},
      {VoltageFromModel, '3', 1, std::nullopt, &gainRecorder, Gain, '3', st(1, 3, 2, 60, 30), false},
      {VoltageFromModel, '0', 2, std::nullopt, &gainRecorder, Gain, '0', st(2, 1, 2, 60, 30), false},
      {VoltageFromModel, '8', 3, std::nullopt, &gainRecorder, Gain, '8', st(3, 2, 2, 60, 30), false},
      {VoltageFromModel, 0, 0, std::nullopt, &gainRecorder, Voltage, 0, st(0, 0, 2, 60, 30), false},
      {Voltage, 0, 9, "9", &gainRecorder, Gain, 0, st(9, 3, 2, 60, 30), false},
      {Voltage, 0, 9, "5", &gainRecorder, Voltage, 0, start, false},
      {Voltage, 0, 9, "", &gainRecorder, Gain, 0, start, false},
      {Gain, 0, 9, std::nullopt, &tapeOnly, TapeLength, 0, start, false},  // nothing asked
      {Gain, 0, 9, "8", &signalRecorder, TapeLength, 0, st(9, 0, 7, 60, 30), false},
      {Gain, 0, 9, "9", &signalRecorder, TapeLength, 0, st(9, 0, 0, 60, 30), false},  // no choice: the first
      {Gain, 0, 9, "", &signalRecorder, TapeLength, 0, st(9, 0, 0, 60, 30), false},
      {Gain, 0, 9, "", &gainRecorder, TapeLength, 0, start, false},  // ENTER keeps the gain
      {Gain, 0, 9, "+30", &gainRecorder, TapeLength, 0, st(9, 0, 6, 60, 30), false},
      {Gain, 0, 9, "+5", &gainRecorder, Gain, 0, start, false},
      {Gain, 0, 9, std::nullopt, &gainRecorder, Done, 0, start, false},
      {TapeLength, 0, 9, "240", &gainRecorder, Duration, 0, st(9, 0, 2, 240, 30), false},
      {TapeLength, 0, 9, "241", &gainRecorder, TapeLength, 0, start, true},
      {TapeLength, 0, 9, "", &gainRecorder, Duration, 0, start, false},
      {Duration, 0, 9, "120", &gainRecorder, Done, 0, st(9, 0, 2, 60, 120), false},
      {Duration, 0, 9, "-1", &gainRecorder, Duration, 0, start, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    // The placeholder keeps ESC apart from an empty ENTER in the failure output.
    SCOPED_TRACE(c.answer.value_or("<none>"));
    RecorderDialogue d{c.step, c.model, start};
    d.recorder.datType = c.datType;
    RecorderStatus expected = c.changed;
    // A row that expects start means "nothing changed", so the expectation takes over the row's
    // own DAT type. A row that expects a change must spell out the type in st().
    if (c.changed == start) expected.datType = c.datType;
    const RecorderStepOutcome out = RecorderStepAfter(d, c.answer, *c.options);
    EXPECT_EQ(out.next.step, c.next);
    EXPECT_EQ(out.next.model, c.nextModel);
    EXPECT_EQ(out.next.recorder, expected);
    EXPECT_EQ(!out.refusal.empty(), c.refused);
  }
  // What is asked: the gain or the signal by the recorder type, nothing
  // without the gain option or where the model sets the voltage.
  EXPECT_EQ(RecorderStepPrompt({Gain, 0, start}, gainRecorder)->length, 3);
  EXPECT_EQ(RecorderStepPrompt({Gain, 0, start}, signalRecorder)->lines[1].text, "Tape Signal: 1V = ..? ( 2)");
  // A step that asks nothing has no prompt, so a caller must check for one before reading its
  // lines.
  EXPECT_FALSE(RecorderStepPrompt({Gain, 0, start}, tapeOnly).has_value());
  EXPECT_FALSE(RecorderStepPrompt({VoltageFromModel, 0, start}, gainRecorder).has_value());
  EXPECT_EQ(RecorderStepPrompt({TapeLength, 0, start}, gainRecorder)->lines[1].text,
            "Select the Tape Length ( 60 Minutes)");
}

}  // namespace
}  // namespace kx410
