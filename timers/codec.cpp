/*
 * Converts recorder and timer data between wire bytes and structures, and works out what the timer
 * dialogues show and how they react to a key or an answer. The functions do no input or output and
 * remember nothing between calls: the caller holds the mode, the records and the dialogue state,
 * passes them in and stores what comes back. A mode selection feeds each key to ModeKey and shows
 * the text belonging to the returned mode. The recorder dialogue alternates RecorderStepPrompt and
 * RecorderStepAfter until the step is Done. The record layout written by StoreTime is the one the
 * status lines read, so the two must change together.
 */
#include "timers/codec.h"

#include <cmath>

#include "common/bytes.h"
#include "common/numbers.h"
#include "platform/keyboard.h"

namespace kx410 {

// ---- wire ------------------------------------------------------------------

TapeAuxTimers DecodeTapeAuxTimers(std::span<const uint8_t> bytes) {
  // Starts from zeros, so no element is indeterminate before the decoder fills the table.
  TapeAuxTimers t{};
  DecodeTimerRecords(bytes, t);
  return t;
}

// The reads follow the wire order, so their sequence must not change. EncodeRecorderStatus has to
// mirror it field by field.
RecorderStatus DecodeRecorderStatus(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  RecorderStatus s;
  s.tapeMode = r.Byte();
  s.triggerLevel = r.Byte();
  s.tapeFlag = r.Byte();
  s.recorderVoltage = r.Byte();
  s.tapeLength = r.Byte();
  s.tapeCounter = r.Byte();
  s.recordDuration = r.Byte();
  // Seven single bytes come first; the unused byte at offset 7 must be passed over so that
  // triggerLength is read from offset 8.
  r.Skip(1);
  s.triggerLength = r.Word();
  s.auxMode = r.Byte();
  s.overlayMode = r.Byte();
  s.spaceLength = r.Word();
  s.tapeGain = r.Byte();
  s.datType = r.Byte();
  return s;
}

// The byte at offset 7 is written as 0, whatever it held when the status was read. Leaving it out
// would move triggerLength and all that follows one byte forward.
std::vector<uint8_t> EncodeRecorderStatus(const RecorderStatus& s) {
  ByteWriter w;
  w.Byte(s.tapeMode)
      .Byte(s.triggerLevel)
      .Byte(s.tapeFlag)
      .Byte(s.recorderVoltage)
      .Byte(s.tapeLength)
      .Byte(s.tapeCounter)
      .Byte(s.recordDuration)
      .Byte(0)
      .Word(s.triggerLength)
      .Byte(s.auxMode)
      .Byte(s.overlayMode)
      .Word(s.spaceLength)
      .Byte(s.tapeGain)
      .Byte(s.datType);
  return w.Take();
}

// Minutes come before seconds on the wire, although the display cells list TSec first.
RecorderRunVariables DecodeRunVariables(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  RecorderRunVariables v;
  v.tMin = r.Byte();
  v.tSec = r.Byte();
  v.mRun = r.Byte();
  v.sMin = r.Byte();
  v.aFlg = r.Byte();
  return v;
}

// ---- the operator's numbers ------------------------------------------------

std::optional<int16_t> ParseNumberEntry(std::string_view text) {
  // A blank entry counts as 0, while text that is no number gives nullopt; callers must keep the
  // two apart.
  const std::string t = Trim(text);
  if (t.empty()) return 0;
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') ++i;
  // Admits digits and a single point after the optional sign, so strtod below sees plain decimals:
  // "5." and ".5" pass, "1e3" and "1.2.3" do not.
  bool digit = false, point = false;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') digit = true;
    else if (t[k] == '.' && !point) point = true;
    else return std::nullopt;
  }
  // Catches a lone sign or point, such as "-" or "+.", which passes the loop without a digit.
  if (!digit) return std::nullopt;
  // Under the default rounding mode halves go to the even neighbour: "2.5" gives 2 and "3.5" gives
  // 4.
  const double r = std::nearbyint(std::strtod(t.c_str(), nullptr));
  // The range is tested after rounding and before the cast, which would be undefined outside
  // int16_t for a double. "32767.4" is accepted as 32767; "32767.5" rounds to 32768 and is
  // refused.
  if (!(r >= -32768.0 && r <= 32767.0)) return std::nullopt;
  return static_cast<int16_t>(r);
}

bool ValidMinute(int minute) { return minute >= 0 && minute <= 59; }
bool ValidHour(int hour) { return hour >= 0 && hour <= 23; }
// Weekdays count from 1, matching the name table of eight entries that Day indexes directly.
bool ValidWeekday(int weekday) { return weekday >= 1 && weekday <= 7; }

// The month is checked first because it indexes the table, whose entry 0 is not used. The length
// of February is whatever the caller's table says.
bool ValidMonthAndDate(int month, int date, const std::array<int16_t, 13>& daysInMonth) {
  if (month < 1 || month > 12) return false;
  return date >= 1 && date <= daysInMonth[static_cast<size_t>(month)];
}

// ---- record kinds ------------------------------------------------------------

void StoreTime(TimerRecord& record, TimerKind kind, int minute, int hour, int weekday, int date,
               int month) {
  // Elements that the kind does not use are set to 0, so nothing of an earlier time remains in
  // them; elements after 5 are left untouched. Daily 18:30 gives 0, 30, 18, 0, 0, 0 even if a
  // weekday or date is passed. The values are narrowed without a check, so they must be validated
  // before.
  const bool oneShot = kind == TimerKind::OneShot;
  record[0] = 0;
  record[1] = static_cast<int16_t>(minute);
  record[2] = kind == TimerKind::Hourly ? 0 : static_cast<int16_t>(hour);
  record[3] = oneShot || kind == TimerKind::Weekly ? static_cast<int16_t>(weekday) : 0;
  record[4] = oneShot ? static_cast<int16_t>(date) : 0;
  record[5] = oneShot ? static_cast<int16_t>(month) : 0;
}

// ---- mode selection ----------------------------------------------------------

namespace {

// The position of a text is its mode number, and the table size sets the highest mode that ModeKey
// accepts. Inserting or reordering a text therefore changes what a key selects. The tables are
// static, so the returned reference stays valid.
const std::vector<std::string>& ModeTexts(ModeTable table) {
  static const std::vector<std::string> kLogging = {
      "Timer Mode 0 : Timer Disabled", "Timer Mode 1 :  One Shot", "Timer Mode 2 : Hourly Repeat",
      "Timer Mode 3 : Daily Repeat", "Timer Mode 4 : Weekly Repeat"};
  static const std::vector<std::string> kTape = {
      "Record Mode 0 : Record Disabled",          "Record Mode 1 :  One Shot",
      "Record Mode 2 : Hourly Repeat",            "Record Mode 3 : Daily Repeat",
      "Record Mode 4 : Weekly Repeat",            "Record Mode 5 : Remote Switch Controlled",
      "Record Mode 6 : Level Triggered",          "Record Mode 7 : Mark-Space Timing"};
  static const std::vector<std::string> kAux = {
      "Aux Mode 0 : Aux Power Disabled", "Aux Mode 1 :  One Shot",  "Aux Mode 2 : Hourly Repeat",
      "Aux Mode 3 : Daily Repeat",       "Aux Mode 4 : Weekly Repeat", "Aux Mode 5 : Link to Recording"};
  static const std::vector<std::string> kOverlay = {
      "Overlay Mode 0 : Disabled", "Overlay Mode 1 :  One Shot", "Overlay Mode 2 : Daily Repeat",
      "Overlay Mode 3 : Weekly Repeat"};
  switch (table) {
    case ModeTable::Logging: return kLogging;
    case ModeTable::Tape: return kTape;
    case ModeTable::Aux: return kAux;
    case ModeTable::Overlay: break;
  }
  return kOverlay;
}

}  // namespace

// Gives 4 for Logging, 7 for Tape, 5 for Aux and 3 for Overlay.
int HighestMode(ModeTable table) { return static_cast<int>(ModeTexts(table).size()) - 1; }

// Modes outside the table give nullopt instead of a text, for example 5 for Logging.
std::optional<std::string> ModeText(ModeTable table, int mode) {
  const auto& texts = ModeTexts(table);
  if (mode < 0 || mode >= static_cast<int>(texts.size())) return std::nullopt;
  // The overlay choice starts at 1 and shows 0 only when chosen; a choice
  // outside 1..3 is shown as 0 by the caller's reset.
  return texts[static_cast<size_t>(mode)];
}

// Computes the next mode without storing it; the caller must keep the returned mode and pass it
// with the next key.
ModeKeyResult ModeKey(ModeTable table, int mode, int keyCode) {
  const int highest = HighestMode(table);
  // Steps upward and wraps to 0 after the highest mode: Aux goes 4, 5, 0. A mode already above the
  // table also returns to 0.
  if (keyCode == '+') return {ModeKeyAction::Show, mode >= highest ? 0 : mode + 1};
  // The limit depends on the table: "5" selects mode 5 for Aux, but falls through to Drop for
  // Logging, whose highest is 4.
  if (keyCode >= '0' && keyCode <= '0' + highest) return {ModeKeyAction::Show, keyCode - '0'};
  // The overlay setup takes the digits up to 7 but they change nothing.
  if (table == ModeTable::Overlay && keyCode >= '4' && keyCode <= '7')
    return {ModeKeyAction::Show, mode};
  if (keyCode == kKeyEnter) return {ModeKeyAction::Accept, mode};
  // The abort returns mode 0, not the mode last shown, so a caller that stores it ends with the
  // timer disabled.
  if (keyCode == kKeyEsc) return {ModeKeyAction::Abort, 0};
  return {ModeKeyAction::Drop, mode};
}

// ---- texts -------------------------------------------------------------------

std::string VoltageText(int code) {
  // The code is the index here and equals the position of the answer in "3469" in the voltage
  // step; both orders must stay alike.
  static constexpr const char* kVolts[] = {"3.0", "4.5", "6.0", "9.0"};
  return code >= 0 && code <= 3 ? kVolts[code] : "X.0";
}

std::string TriggerLevelText(int halfDecibels) {
  // The level is kept in half decibels, so 131 is 65.5 dB. The text is limited to four characters.
  return NumberText(Single(static_cast<float>(halfDecibels) / 2.0f)).substr(0, 4);
}

namespace {

std::string Hour(const TimerRecord& r) { return std::to_string(r[2]); }
// Minutes below ten get a leading zero while hours do not, so five past six reads 6:05.
std::string Minute(const TimerRecord& r) {
  std::string text = r[1] >= 0 && r[1] < 10 ? "0" : "";
  text += std::to_string(r[1]);
  return text;
}
// A weekday outside 1 to 7 yields three blanks, which guards the name lookup and keeps the width
// of a day name.
std::string Day(const TimerRecord& r, const std::array<std::string, 8>& weekdayName) {
  if (r[3] < 1 || r[3] > 7) return "   ";
  return weekdayName[static_cast<size_t>(r[3])].substr(0, 3);
}
std::string DateMonth(const TimerRecord& r) {
  return std::to_string(r[4]) + "/" + std::to_string(r[5]);
}

// The logging and auxiliary timers share one layout.
TimerStatusView StartStopLines(int mode, bool aux, const TimerRecord* records,
                               const std::array<std::string, 8>& weekdayName) {
  // `records` must point at the first of eight records, a start and a stop for each of modes 1 to
  // 4. The same code then serves the logging table and the auxiliary part of the shared table.
  const std::string who = aux ? "Auxiliary Timer Active in " : "Logging Timer Active in ";
  TimerStatusView v;
  // Mode 0 is handled before any record is touched, since the pair formula would give index -2 for
  // it. It is also the one case here that sets the inactive flag.
  if (mode == 0) {
    v.lines = {{2, aux ? "Auxiliary Power Timer Inactive" : "Programmable Logging Timer Inactive"}};
    v.inactive = true;
    return v;
  }
  // The link mode has no times of its own. For the logging timer 5 is no mode, so it falls to the
  // check below.
  if (aux && mode == 5) {
    v.lines = {{2, "Aux Timer Active in Record-Link Mode"}};
    return v;
  }
  if (mode < 1 || mode > 4) {
    v.lines = {{2, "Invalid Logging Timer Mode - Start Again"}};
    return v;
  }
  // The pair starts at 2 * (mode - 1): mode 1 uses records 0 and 1, mode 3 uses 4 and 5. The range
  // check above keeps the index within 0 to 7.
  const TimerRecord& start = records[2 * (mode - 1)];
  const TimerRecord& stop = records[2 * (mode - 1) + 1];
  const auto& w = weekdayName;
  switch (mode) {
    case 1:
      v.lines = {{0, who + "One-Shot Mode"},
                 {12, "Start Time : " + Hour(start) + ":" + Minute(start) + " " + Day(start, w) +
                          " " + DateMonth(start)},
                 {13, "Stop  Time : " + Hour(stop) + ":" + Minute(stop) + " " + Day(stop, w) + " " +
                          DateMonth(stop)}};
      break;
    case 2:
      v.lines = {{0, who + "Hourly Repeat Mode"},
                 {12, "Start Minute : " + Minute(start) + " After every Hour"},
                 {13, "Stop  Minute : " + Minute(stop) + " After every Hour"}};
      break;
    case 3:
      v.lines = {{0, who + "Daily Repeat Mode"},
                 {12, "Start Time : " + Hour(start) + ":" + Minute(start) + " every Day"},
                 {13, "Stop  Time : " + Hour(stop) + ":" + Minute(stop) + " every Day"}};
      break;
    // Just mode 4 can arrive here, because the check above has removed the rest.
    default:
      v.lines = {{0, who + "Weekly Repeat Mode"},
                 {12, "Start Time : " + Hour(start) + ":" + Minute(start) + " " + Day(start, w) +
                          " every Week"},
                 {13, "Stop  Time : " + Hour(stop) + ":" + Minute(stop) + " " + Day(stop, w) +
                          " every Week"}};
      break;
  }
  return v;
}

// Unlike the other timers, the tape has one record per timed mode, at mode - 1, holding the start;
// the record duration takes the place of a stop time. Modes 5 to 7 read no record.
TimerStatusView TapeLines(const RecorderStatus& r, const TapeAuxTimers& t,
                          const std::array<std::string, 8>& w) {
  TimerStatusView v;
  const std::string duration = "Record Duration : " + NumberText(r.recordDuration);
  switch (r.tapeMode) {
    case 0:
      v.lines = {{2, "Tape Recorder Inactive"}};
      v.inactive = true;
      break;
    case 1:
      v.lines = {{0, "Tape Recorder Active in One-Shot Mode"},
                 {12, "Start  Time     : " + Hour(t[0]) + ":" + Minute(t[0]) + " " + Day(t[0], w) +
                          " " + DateMonth(t[0])},
                 {13, duration + " Minutes"}};
      break;
    case 2:
      v.lines = {{0, "Tape Recorder Active in Hourly Repeat Mode"},
                 {12, "Start  Minute   : " + Minute(t[1]) + " Minutes after each Hour"},
                 {13, duration + " Minute(s)"}};
      break;
    case 3:
      v.lines = {{0, "Tape Recorder Active in Daily Repeat Mode"},
                 {12, "Start  Time     : " + Hour(t[2]) + ":" + Minute(t[2]) + " every Day "},
                 {13, duration + " Minute(s)"}};
      break;
    case 4:
      v.lines = {{0, "Tape Recorder Active in Weekly Repeat Mode"},
                 {12, "Start  Time     : " + Hour(t[3]) + ":" + Minute(t[3]) + " " + Day(t[3], w) +
                          " every Week"},
                 {13, duration + " Minute(s)"}};
      break;
    // Recording starts on the switch, so there is no start time to show, only the duration.
    case 5:
      v.lines = {{1, "Tape Recorder Active in Remote Switch Mode"}, {3, duration + " Minute(s)"}};
      break;
    // The level is in half decibels and the trigger length in tenths of a second: a length of 25
    // is shown as 2.5.
    case 6:
      v.lines = {{0, "Tape Recorder Active in Level Trigger Mode"},
                 {12, "Trigger Level   : " + TriggerLevelText(r.triggerLevel) + " dB"},
                 {13, "Trigger Length  : " +
                          NumberText(Single(static_cast<float>(r.triggerLength) / 10.0f)) +
                          " second(s)"},
                 {14, duration + " Minute(s)"}};
      break;
    // The duration field serves as the mark length here and spaceLength as the pause, both in
    // minutes.
    case 7:
      v.lines = {{0, "Tape Recorder Active in Mark/Space Mode"},
                 {12, "Record Length : " + NumberText(r.recordDuration) + " Minute(s)"},
                 {13, "Space Length  : " + NumberText(r.spaceLength) + " Minute(s)"}};
      break;
    // The mode may come from a decoded byte, so values above 7 need an answer too.
    default:
      v.lines = {{2, "Invalid Tape Recorder Mode - Start Again"}};
      break;
  }
  return v;
}

}  // namespace

// The tape and auxiliary timers share one table: the tape's four records come first and the
// auxiliary pairs start at 4. Auxiliary mode 3 thus reads records 4 + 4 = 8 and 9. The logging
// mode is passed separately, as it is not part of the recorder status.
TimerStatusView TimerStatusLines(TimerTarget target, int loggingTimerMode, const RecorderStatus& recorder,
                                 const LoggingTimer& loggingTimer, const TapeAuxTimers& tapeAux,
                                 const std::array<std::string, 8>& weekdayName) {
  switch (target) {
    case TimerTarget::Logging:
      return StartStopLines(loggingTimerMode, false, loggingTimer.data(), weekdayName);
    case TimerTarget::Tape: return TapeLines(recorder, tapeAux, weekdayName);
    case TimerTarget::Aux: return StartStopLines(recorder.auxMode, true, tapeAux.data() + 4, weekdayName);
    // Any other target yields a view without lines.
    default: return {};
  }
}

std::vector<MessageLine> RecorderVariableCells(const RecorderStatus& r,
                                               const RecorderRunVariables& v) {
  // Taking int sends the fields through the same NumberText overload, whatever their own width.
  const auto n = [](int value) { return NumberText(value); };
  // "TrLv:" is the trigger level in half decibels, raw like its neighbour
  // "TrLn:"; the logger reports nothing for "Sbin:" and "TBin:".
  return {{21, "Mode:" + n(r.tapeMode)},      {31, "TFlg:" + n(r.tapeFlag)},
          {41, "Volt:" + VoltageText(r.recorderVoltage)}, {51, "TLen:" + n(r.tapeLength)},
          {22, "TrLv:" + n(r.triggerLevel)},  {32, "TrLn:" + n(r.triggerLength)},
          {42, "Cntr:" + n(r.tapeCounter)},   {52, "RLen:" + n(r.recordDuration)},
          {23, "TSec:" + n(v.tSec)},          {33, "TMin:" + n(v.tMin)},
          {43, "MRun:" + n(v.mRun)},          {53, "SMin:" + n(v.sMin)},
          {24, "AFlg:" + n(v.aFlg)},          {34, "Sbin:" + n(0)},
          {44, "TBin:" + n(0)},               {54, "Gain:" + GainText(r.tapeGain)}};
}

std::optional<int> MeterRangeCode(double range) {
  // Computed in single precision and rounded half to even: a range of 100 gives 800 - 278.4 =
  // 521.6, so code 522.
  const int64_t code = RoundHalfEven(Single(static_cast<float>(range) * 8.0f - 278.4f));
  // The code must fit 16 unsigned bits. A range of 34 gives -6.4 and is refused, while 34.75 gives
  // -0.4, which rounds to 0 and passes.
  if (code < 0 || code > 65535) return std::nullopt;
  return static_cast<int>(code);
}

namespace {

// Entry 0 is a filler so that codes 1 to 7 index the table directly; GainText never shows it.
constexpr std::array<const char*, 8> kGainTexts = {"", "-20 dB", "-10 dB", "0 dB",
                                                   "+10 dB", "+20 dB", "+30 dB", "+40 dB"};
// These codes start at 0, whereas the prompt numbers the choices from 1; the gain step subtracts
// the one.
constexpr std::array<const char*, 8> kSignalTexts = {"60dB(C)",  "60dB(A)",  "90dB(C)",   "90dB(A)",
                                                     "120dB(C)", "120dB(A)", "80dB(Lin)", "100dB(Lin)"};

}  // namespace

std::string GainText(int code) { return code >= 1 && code <= 7 ? kGainTexts[code] : "X dB"; }

std::string SignalText(int code) { return code >= 0 && code <= 7 ? kSignalTexts[code] : "X"; }

// Returns 0 when nothing matches, which is no valid gain code, so the caller can tell it from the
// answer "0", code 3. Only the first three characters count: "+10 dB" is read as "+10" and gives
// 4.
int GainCode(const std::string& answer) {
  const std::string a = UpperCase(answer).substr(0, 3);
  struct Answer {
    const char* text;
    int code;
  };
  static constexpr Answer kAnswers[] = {{"-20", 1}, {"-10", 2}, {"0", 3},  {"+10", 4}, {"10", 4},
                                        {"+20", 5}, {"20", 5},  {"+30", 6}, {"30", 6},  {"+40", 7},
                                        {"40", 7}};
  for (const Answer& k : kAnswers)
    if (a == k.text) return k.code;
  return 0;
}

// ---- recorder parameter dialogue ----------------------------------------------

std::optional<RecorderPrompt> RecorderStepPrompt(const RecorderDialogue& d, const LoggerOptions& options) {
  // An empty result means that the step asks nothing, not that the dialogue is over.
  // RecorderStepAfter calls this function to learn whether a missing answer is ESC, so both must
  // be given the same options.
  const RecorderStatus& r = d.recorder;
  switch (d.step) {
    case RecorderStep::Dat:
      return RecorderPrompt{{{0, "Tape Recorder Type"}, {2, "Are you using DAT Recorder (y/n)"}}, 1};
    case RecorderStep::Model:
      return RecorderPrompt{{{0, "Select DAT Recorder Model"},
                             {2, "'3' for a TCD-D3, '7' for a TCD-D7,"},
                             {4, "'8' for a TCD-D8, '0' for TCD-D100"}},
                            1};
    case RecorderStep::OperatingMode:
      return RecorderPrompt{{{0, "Select Operating Mode"}, {2, "Switch off between recordings? (y/n)"}}, 1};
    case RecorderStep::Voltage:
      return RecorderPrompt{{{0, "Tape Recorder Parameters"},
                             {2, "Select the Recorder Voltage (" + VoltageText(r.recorderVoltage) + " Volts)"},
                             {4, "Select 3, 4(.5), 6 or 9"}},
                            1};
    case RecorderStep::Gain:
      // With this option value the gain step stays silent, and RecorderStepAfter moves straight on
      // to the tape length.
      if (options.optTapeAux() == 1) return std::nullopt;
      // Recorder type 3 picks a signal reference instead of a gain. Both are stored in tapeGain,
      // so the number has a meaning only together with the recorder type.
      if (options.recorderType() == 3)
        return RecorderPrompt{{{0, "Tape Recorder Parameters"},
                               {1, "Tape Signal: 1V = ..? (" + NumberText(r.tapeGain) + ")"},
                               {3, "1: 60dBC 2: 60dBA 3: 90dBC   4: 90dBA  "},
                               {4, "5:120dBC 6:120dBA 7: 80dBLin 8:100dBLin"}},
                              1};
      return RecorderPrompt{{{0, "Tape Recorder Parameters"},
                             {1, "Enter the Required Gain in dB (x10)"},
                             {2, "(-20, -10 .. +40) or <ESC> to Abort"}},
                            3};
    case RecorderStep::TapeLength:
      return RecorderPrompt{{{0, "Tape Recorder Parameters"},
                             {2, "Select the Tape Length (" + NumberText(r.tapeLength) + " Minutes)"}},
                            4};
    case RecorderStep::Duration:
      return RecorderPrompt{{{0, "Tape Recorder Parameters"},
                             {2, "Select the Record Duration (" + NumberText(r.recordDuration) + " Minutes)"}},
                            4};
    case RecorderStep::VoltageFromModel:
    case RecorderStep::Done:
      break;
  }
  return std::nullopt;
}

RecorderStepOutcome RecorderStepAfter(const RecorderDialogue& d, const std::optional<std::string>& answer,
                                      const LoggerOptions& options) {
  // Works on a copy, so `d` keeps the state before the answer while `n` and `r` refer to the
  // outcome. A branch that leaves n.step alone makes the caller ask the same question again, and
  // that is how unusable answers are handled.
  RecorderStepOutcome out{d, {}};
  RecorderDialogue& n = out.next;
  RecorderStatus& r = n.recorder;
  const bool asks = RecorderStepPrompt(d, options).has_value();
  // A missing answer is an abort only where a question was put; the silent steps arrive here
  // without one and must go on.
  if (asks && !answer) {
    n.step = RecorderStep::Done;  // ESC: what was accepted so far stands
    return out;
  }
  const std::string a = answer.value_or("");
  const std::string upper = UpperCase(a);
  switch (d.step) {
    case RecorderStep::Dat:
      // ENTER alone repeats the question, but any other answer than Y counts as no.
      if (a.empty()) break;
      if (upper == "Y") {
        n.step = RecorderStep::Model;
      } else {
        r.datType = 0;
        n.step = RecorderStep::VoltageFromModel;
      }
      break;
    case RecorderStep::Model:
      // ENTER goes back to the DAT question, the one backward move in this dialogue.
      if (a.empty()) {
        n.step = RecorderStep::Dat;
      } else if (a == "3") {
        // Model 3 fixes the type at once and skips the operating mode question, which the other
        // models need to choose between types 2 and 3.
        n.model = '3';
        r.datType = 1;
        n.step = RecorderStep::VoltageFromModel;
      } else if (a == "7" || a == "8" || a == "0") {
        n.model = a[0];
        n.step = RecorderStep::OperatingMode;
      }
      break;
    case RecorderStep::OperatingMode:
      if (upper == "Y" || upper == "N") {
        r.datType = upper == "Y" ? 3 : 2;
        n.step = RecorderStep::VoltageFromModel;
      }
      break;
    case RecorderStep::VoltageFromModel:
      // Without a DAT recorder the operator is asked for the voltage; with one it follows from the
      // model.
      if (r.datType == 0) {
        n.step = RecorderStep::Voltage;
        break;
      }
      // The codes index the voltage texts: type 1 gets 3, 9.0 V; model "0" gets 1, 4.5 V; models
      // "7" and "8" get 2, 6.0 V.
      r.recorderVoltage = r.datType == 1 ? 3 : d.model == '0' ? 1 : 2;
      n.step = RecorderStep::Gain;
      break;
    case RecorderStep::Voltage:
      if (a.empty()) {
        n.step = RecorderStep::Gain;
      } else if (const auto p = std::string("3469").find(a); a.size() == 1 && p != std::string::npos) {
        // The position in "3469" is the code, so "4" stores 1, shown as 4.5. The test for one
        // character is needed because find would also accept "34" or "69".
        r.recorderVoltage = static_cast<int16_t>(p);
        n.step = RecorderStep::Gain;
      }
      break;
    case RecorderStep::Gain:
      if (!asks) {
        n.step = RecorderStep::TapeLength;
      } else if (options.recorderType() == 3) {
        // The choice less one; anything that is not one of the eight
        // choices, ENTER alone included, is the first reference.
        const int64_t code = RoundHalfEven(ReadNumber(a) - 1);
        // Choice "3" is stored as 2, 90dB(C), and "8" as 7. "9" would be 8, outside the range, and
        // becomes 0.
        r.tapeGain = static_cast<int16_t>(code >= 0 && code <= 7 ? code : 0);
        n.step = RecorderStep::TapeLength;
      } else if (a.empty()) {
        n.step = RecorderStep::TapeLength;  // ENTER keeps the gain the prompt names
      } else if (const int code = GainCode(a); code != 0) {
        // Reached with a recognised gain only; for other text the step stays and the question
        // returns.
        r.tapeGain = static_cast<int16_t>(code);
        n.step = RecorderStep::TapeLength;
      }
      break;
    case RecorderStep::TapeLength:
      if (a.empty()) {
        n.step = RecorderStep::Duration;
      } else if (const double v = ReadNumber(a); v >= 0 && v <= 240) {
        // The limits are tested on the typed value before rounding, so 240.4 is refused although
        // it would round to 240; 90.5 is stored as 90.
        r.tapeLength = static_cast<int16_t>(RoundHalfEven(v));
        n.step = RecorderStep::Duration;
      } else {
        // The refusal is returned with the step unchanged, so the length is asked again after the
        // message.
        out.refusal = {{0, "Invalid Tape Length"}, {2, "Must be Between 0 and 240 Minutes"}};
      }
      break;
    case RecorderStep::Duration:
      if (a.empty()) {
        n.step = RecorderStep::Done;
      } else if (const double v = ReadNumber(a); v >= 0 && v <= 120) {
        // Same order of check and rounding as for the tape length, with 120 as the limit: 1.5 is
        // stored as 2.
        r.recordDuration = static_cast<int16_t>(RoundHalfEven(v));
        n.step = RecorderStep::Done;
      } else {
        out.refusal = {{0, "Invalid Recording Length"}, {2, "Must be Between 0 and 120 Minutes"}};
      }
      break;
    // Done is final: a further call returns the state as it was.
    case RecorderStep::Done:
      break;
  }
  return out;
}

}  // namespace kx410
