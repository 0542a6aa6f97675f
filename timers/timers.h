#pragma once
// Timers and recorder control: the host's copy of the logger's tape and
// auxiliary timers and recorder variables, their exchanges, the time-entry
// and mode dialogs, the recorder parameters and the two displays. (The
// logging timer's records belong to the link, which shows them in the
// status panel; the dialogs here fill and send them.)

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "link/records.h"
#include "screen/prompter.h"

namespace kx410 {

class Link;
class Prompter;
class Runtime;
class Screen;
struct SelectionLook;
enum class TimerKind;

// The 16-byte tape/auxiliary status frame of "U" and "V".
struct RecorderStatus {
  int16_t tapeMode = 0;         // 0 disabled .. 7 mark-space timing
  int16_t triggerLevel = 0;     // half decibels
  int16_t tapeFlag = 0;         // the logger's own; never edited here
  int16_t recorderVoltage = 0;  // 0 = 3.0 V, 1 = 4.5 V, 2 = 6.0 V, 3 = 9.0 V
  int16_t tapeLength = 0;       // minutes
  int16_t tapeCounter = 0;      // the logger's own; never edited here
  int16_t recordDuration = 0;   // minutes; the mark in mark-space mode
  int16_t triggerLength = 0;    // tenths of a second
  int16_t auxMode = 0;          // 0 disabled .. 5 linked to recording
  int16_t overlayMode = 0;      // 0 none, 1 one-shot, 3 daily, 4 weekly
  int16_t spaceLength = 0;      // minutes
  int16_t tapeGain = 0;         // gain code 1..7, or the tape-signal code 0..7
  int16_t datType = 0;          // 0 none, 1 TCD-D3, 2 stays on, 3 switched off

  bool operator==(const RecorderStatus&) const = default;
};

// Tape one-shot, hourly, daily and weekly starts, then the auxiliary
// timer's start and stop records of the same four kinds, in wire order.
using TapeAuxTimers = std::array<TimerRecord, 12>;

// The first five bytes of the answer to "Y", shown raw.
struct RecorderRunVariables {
  int16_t tMin = 0;
  int16_t tSec = 0;
  int16_t mRun = 0;
  int16_t sMin = 0;
  int16_t aFlg = 0;

  bool operator==(const RecorderRunVariables&) const = default;
};

// Which timer a dialog or display works on.
enum class TimerTarget { Logging = 1, Tape = 2, Aux = 3 };

// Where a recorder parameter dialog begins: with the recorder type (the
// mode selection), or with the voltage (the tape page's Setup key).
enum class RecorderEntry { FromType, FromVoltage };

// How the operator answered the check of an entered time.
enum class Confirmation {
  Accept,  // ENTER at the confirmation
  Change,  // BS at the confirmation
  Redo,    // BS after the time was refused
  Abort,   // ESC
};

class Timers {
 public:
  Timers(Runtime& runtime, Screen& screen, Prompter& prompter, Link& link)
      : runtime_(runtime), screen_(screen), prompter_(prompter), link_(link) {}

  // ---- exchanges -------------------------------------------------------
  // Fetch ("W") or send ("X"); a value that is neither only clears the
  // message window. A fetch that times out raises 77.
  void ExchangeTapeAuxTimers(Transfer transfer);
  // Fetch ("U") or send ("V"); a value that is neither, or no link, only
  // clears the message window. A fetch that times out raises 77.
  void ExchangeRecorderStatus(Transfer transfer = Transfer::Fetch);
  // "Y". nullopt when the logger did not answer, after a message of one
  // second; no failure is raised.
  std::optional<RecorderRunVariables> ReadRecorderRunVariables();

  // ---- time-entry dialogs --------------------------------------------------
  // Cancelled when the operator aborts with ESC.
  DialogueResult EnterOneShotTimes(TimerTarget target);
  // These three repeat until they have valid values; they cannot be left.
  void EnterHourlyMinutes(TimerTarget target);
  void EnterDailyTimes(TimerTarget target);
  void EnterWeeklyTimes(TimerTarget target);

  // ---- timer function and mode selection -------------------------------
  // The timer function menu of the start dialogue; Cancelled when the
  // operator backed out, there or in one of the selections it led to.
  DialogueResult SelectTimerFunction();
  DialogueResult SelectLoggingTimerMode();
  DialogueResult SelectRecorderMode();
  DialogueResult SelectAuxTimerMode();

  // ---- recorder parameters ---------------------------------------------
  // Level trigger, or the space of mark-space mode (tapeMode 7).
  DialogueResult SetRecordingTrigger();
  // Always ends by sending the status and the settings block (unless the
  // meter range question is escaped). Cancelled after an ESC at any of its
  // questions, though what was accepted before it has gone to the logger.
  DialogueResult SetRecorderParameters(RecorderEntry entry);

  // ---- displays ----------------------------------------------------------
  void ShowTimerStatus(TimerTarget target);
  void ShowRecorderVariables();

  // ---- records -------------------------------------------------------------
  RecorderStatus recorder;
  TapeAuxTimers tapeAuxTimers{};
  std::optional<RecorderRunVariables> runVariables;  // the last "Y" answer

 private:
  struct EnteredTime {
    int16_t hour = 0, minute = 0, weekday = 0, date = 0, month = 0;
  };

  // A whole-number entry at the text cursor: "? ", the typed characters up
  // to ENTER. Text that is not a 16-bit number is refused with "Redo from
  // start" and asked again. No live level, no ESC.
  int16_t NumberEntry();
  // A blank in slot 3 leaves the text cursor on row 17, column 41.
  void CursorLine();
  // Clears the window, shows `text` on line 2 and waits.
  void ShowError(const std::string& text, int waitMs);

  // The record a dialog writes for a target: the logging timer's (the
  // link's) or one of the tape and auxiliary timers; nullopt for none.
  struct RecordSlot {
    TimerTarget target;
    size_t index;
  };
  static std::optional<RecordSlot> StartRecord(TimerTarget target, TimerKind kind);
  static std::optional<RecordSlot> StopRecord(TimerTarget target, TimerKind kind);
  void Store(std::optional<RecordSlot> slot, TimerKind kind, const EnteredTime& t);

  // The five one-shot entries of "Start" or "Stop" with the running line 0.
  EnteredTime EnterOneShotValues(const std::string& which);
  bool ValidOneShot(const EnteredTime& t) const;
  Confirmation CheckAndConfirm(const EnteredTime& t, const std::string& which, int errorWaitMs);
  EnteredTime EnterDailyValues(const std::string& which);
  // `ownLines`: the three prompts on lines 2, 3 and 4, else all on line 2.
  EnteredTime EnterWeeklyValues(const std::string& which, bool ownLines);
  static bool ValidWeekly(const EnteredTime& t);

  // The common mode selection; false when the operator pressed ESC.
  bool ChooseMode(const SelectionLook& look, int16_t& mode);
  DialogueResult RunTimeDialog(TimerTarget target, int mode);
  // The overlay question and setup of the recorder mode selection; false
  // when it ends the selection (ESC, or an aborted one-shot time).
  bool SelectOverlay();
  // Reads the settings block, asks for the B&K 2155 where the logger has
  // the option, and writes the block back. Cancelled after an ESC at
  // either question (at the range, nothing is written).
  DialogueResult UpdateMeterSettings();

  Runtime& runtime_;
  Screen& screen_;
  Prompter& prompter_;
  Link& link_;
};

}  // namespace kx410
