#pragma once
// Pure encoders, decoders, checks and texts of the timer and recorder
// subsystem. Nothing here touches the port or the screen.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/codec.h"
#include "link/records.h"
#include "common/message_line.h"
#include "timers/timers.h"

namespace kx410 {

inline constexpr size_t kTapeAuxTimersSize = 96;
inline constexpr size_t kRecorderStatusSize = 16;
inline constexpr size_t kRunVariablesSize = 8;

// ---- wire ------------------------------------------------------------------
// Like the link's decoders, these are given a block only once all of it is
// waiting, so they need not check for a short one (see link/codec.h).
// Twelve records of eight bytes (see DecodeTimerRecords in link/codec.h).
TapeAuxTimers DecodeTapeAuxTimers(std::span<const uint8_t> bytes);
// Byte 7 is dropped; the two 16-bit fields are low byte first.
RecorderStatus DecodeRecorderStatus(std::span<const uint8_t> bytes);
// Byte 7 goes as 0.
std::vector<uint8_t> EncodeRecorderStatus(const RecorderStatus& status);
RecorderRunVariables DecodeRunVariables(std::span<const uint8_t> bytes);

// ---- the operator's numbers ------------------------------------------------
// A whole-number entry: blanks around it are allowed, an empty entry is 0,
// a decimal is rounded (halves to even). nullopt for anything that is not a
// number, or that does not fit 16 bits.
std::optional<int16_t> ParseNumberEntry(std::string_view text);

bool ValidMinute(int minute);
bool ValidHour(int hour);
bool ValidWeekday(int weekday);
// A date within its month, tested only for a valid month; February always
// has 28 days.
bool ValidMonthAndDate(int month, int date, const std::array<int16_t, 13>& daysInMonth);

// ---- record kinds ------------------------------------------------------------
enum class TimerKind { OneShot = 0, Hourly = 1, Daily = 2, Weekly = 3 };
// Writes elements 0 to 5 as the kind fills them (0 where the kind has no
// value); elements 6 and 7 are left as they are.
void StoreTime(TimerRecord& record, TimerKind kind, int minute, int hour, int weekday, int date, int month);

// ---- mode selection ----------------------------------------------------------
// The timers a mode selection works on; also the overlay choice.
enum class ModeTable { Logging, Tape, Aux, Overlay };
int HighestMode(ModeTable table);
// The text of a mode, or nullopt when the mode has none (the selection
// then shows mode 0 and sets it).
std::optional<std::string> ModeText(ModeTable table, int mode);
// What a key does in a mode selection: show the new mode, accept it,
// abort, or nothing (the key is dropped).
enum class ModeKeyAction { Show, Accept, Abort, Drop };
struct ModeKeyResult {
  ModeKeyAction action = ModeKeyAction::Drop;
  int mode = 0;
};
ModeKeyResult ModeKey(ModeTable table, int mode, int keyCode);

// ---- texts -------------------------------------------------------------------
// "3.0", "4.5", "6.0", "9.0", or "X.0".
std::string VoltageText(int code);
// The first four characters of the number text of a level in half decibels
// (171 -> " 85.").
std::string TriggerLevelText(int halfDecibels);

// One line of a display: a message window slot and its text.
struct TimerStatusView {
  std::vector<MessageLine> lines;
  bool inactive = false;  // shown for a second, then cleared
};
// What the timer status display shows for a target, from the records and
// modes as fetched. An unknown target shows nothing.
TimerStatusView TimerStatusLines(TimerTarget target, int loggingTimerMode, const RecorderStatus& recorder,
                                 const LoggingTimer& loggingTimer, const TapeAuxTimers& tapeAux,
                                 const std::array<std::string, 8>& weekdayName);

// The sixteen cells of the recorder variables grid, in drawing order.
std::vector<MessageLine> RecorderVariableCells(const RecorderStatus& recorder, const RecorderRunVariables& run);

// Texts of the recorder's gain and signal codes.
std::string GainText(int code);
std::string SignalText(int code);
// The gain code of an operator's answer ("-20" .. "+40"), 0 when none.
int GainCode(const std::string& answer);

// ---- recorder parameter dialogue ----------------------------------------------
// The steps of the recorder parameter dialogue: recorder type, DAT model
// and operating mode, the voltage (set from the model, or asked), gain or
// tape signal, tape length and record duration.
enum class RecorderStep { Dat, Model, OperatingMode, VoltageFromModel, Voltage, Gain, TapeLength, Duration, Done };
struct RecorderDialogue {
  RecorderStep step = RecorderStep::Dat;
  char model = 0;           // the DAT model digit chosen
  RecorderStatus recorder;  // as accepted so far
};
// What a step asks: the message lines and the length of the field.
struct RecorderPrompt {
  std::vector<MessageLine> lines;
  int length = 1;
};
// nullopt for a step that asks nothing and moves on by itself.
std::optional<RecorderPrompt> RecorderStepPrompt(const RecorderDialogue& d, const LoggerOptions& options);
struct RecorderStepOutcome {
  RecorderDialogue next;
  std::vector<MessageLine> refusal;  // shown for 1.5 s before the step is asked again
};
// Where an answer leads (nullopt: ESC, which ends the dialogue, or nothing
// for a step that asks nothing). An answer a step does not take asks the
// same step again.
RecorderStepOutcome RecorderStepAfter(const RecorderDialogue& d, const std::optional<std::string>& answer,
                                      const LoggerOptions& options);

// The meter range code of a B&K 2155 range: range * 8 - 278.4, rounded;
// nullopt when it cannot travel as two bytes.
std::optional<int> MeterRangeCode(double range);

}  // namespace kx410
