// The time-entry dialogs of the three timers: one-shot, hourly, daily and
// weekly start (and stop) times, typed as whole numbers at the text cursor.
// A record is written only once its values have passed the checks.

#include "common/calendar.h"
#include "common/numbers.h"
#include "link/link.h"
#include "platform/framebuffer.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/codec.h"

namespace kx410 {

namespace {

// Enough for "-32768"; the entry stays inside the message window.
constexpr size_t kEntryWidth = 6;
// NumberEntry counts row 14 as slot 0, so row 18 is slot 4, the last line with no window line
// below it.
constexpr int kLastWindowRow = 18;

}  // namespace

// ---- entries ---------------------------------------------------------------

int16_t Timers::NumberEntry() {
  Framebuffer& f = screen_.frame();
  // The entry begins wherever the cursor stands, so the caller's last ShowMessage decides its
  // place. The position is kept because each retry starts from it again.
  const int row = f.CursorRow(), column = f.CursorColumn();
  for (;;) {
    f.SetCursor(row, column);
    f.Print("? ");
    std::string typed;
    for (;;) {
      const int k = KeyCode(runtime_.ReadKey());
      // A zero code means there is no key to handle: the runtime gets an idle turn before the next
      // poll.
      if (k == 0) {
        runtime_.Idle();
        continue;
      }
      // Enter is the only key that ends an entry; there is no cancel here. Enter alone leaves the
      // text empty, which ParseNumberEntry takes as 0.
      if (k == kKeyEnter) break;
      if (k == kKeyBackSpace && !typed.empty()) {
        typed.pop_back();
        // The 2 skips the "? " prompt. After "123" loses its 3, two characters remain, so column +
        // 4 is blanked, and the cursor is set back there because Print moved it on.
        f.SetCursor(row, column + 2 + static_cast<int>(typed.size()));
        f.Print(" ");
        f.SetCursor(row, column + 2 + static_cast<int>(typed.size()));
      } else if (k >= 32 && k <= 126 && typed.size() < kEntryWidth) {
        // Letters are taken too; ParseNumberEntry judges the text as a whole after Enter, so "12a"
        // is refused only then.
        typed += static_cast<char>(k);
        f.Print(std::string(1, static_cast<char>(k)));
      }
    }
    if (const auto value = ParseNumberEntry(typed)) return *value;
    // Refused: the note goes on the window line below the entry (or the top
    // line when the entry is on the last), and the entry starts afresh.
    const int slot = row < kLastWindowRow ? row - 14 + 1 : 0;
    // An entry on row 17 gets its note in slot 4, one on row 18 in slot 0.
    screen_.ShowMessage("Redo from start", slot);
    f.SetCursor(row, column);
    // Blanks the prompt and the refused text; otherwise the tail of a long entry would stay behind
    // a shorter new one.
    f.Print(std::string(2 + typed.size(), ' '));
  }
}

// Moves the cursor to slot 3, so that the next NumberEntry stands below a prompt in slot 2.
void Timers::CursorLine() { screen_.ShowMessage(" ", 3); }

// Returns only after the wait, since callers go straight back to drawing their prompts over the
// message.
void Timers::ShowError(const std::string& text, int waitMs) {
  screen_.ShowMessage("", 0);
  screen_.ShowMessage(text, 2);
  runtime_.Delay(waitMs, false);
}

// ---- records -----------------------------------------------------------------

std::optional<Timers::RecordSlot> Timers::StartRecord(TimerTarget target, TimerKind kind) {
  const int k = static_cast<int>(kind);
  switch (target) {
    // Logging records alternate start and stop for each kind: one-shot 0 and 1, hourly 2 and 3,
    // daily 4 and 5, weekly 6 and 7.
    case TimerTarget::Logging: return RecordSlot{target, static_cast<size_t>(2 * k)};
    case TimerTarget::Tape: return RecordSlot{target, static_cast<size_t>(k)};
    // Tape and aux share the twelve records of tapeAuxTimers: tape starts take 0 to 3, aux pairs
    // follow from 4, so the weekly aux start is 10 and its stop 11.
    case TimerTarget::Aux: return RecordSlot{target, static_cast<size_t>(4 + 2 * k)};
    default: return std::nullopt;
  }
}

std::optional<Timers::RecordSlot> Timers::StopRecord(TimerTarget target, TimerKind kind) {
  const int k = static_cast<int>(kind);
  switch (target) {
    case TimerTarget::Logging: return RecordSlot{target, static_cast<size_t>(2 * k + 1)};
    case TimerTarget::Aux: return RecordSlot{target, static_cast<size_t>(5 + 2 * k)};
    default: return std::nullopt;  // the tape recorder timer has no stop records
  }
}

// An empty slot writes nothing, so a target without such a record needs no test by the caller.
// Tape and aux times change only the copy in memory; ExchangeTapeAuxTimers sends it.
void Timers::Store(std::optional<RecordSlot> slot, TimerKind kind, const EnteredTime& t) {
  if (!slot) return;
  if (slot->target != TimerTarget::Logging) {
    StoreTime(tapeAuxTimers.at(slot->index), kind, t.minute, t.hour, t.weekday, t.date, t.month);
    return;
  }
  // The present record is read first because StoreTime leaves elements 6 and 7 alone; starting
  // from a blank record would lose them.
  TimerRecord record = link_.TimerRecords().at(slot->index);
  StoreTime(record, kind, t.minute, t.hour, t.weekday, t.date, t.month);
  link_.SetLoggingTimerRecord(slot->index, record);
}

// ---- one-shot ------------------------------------------------------------------

Timers::EnteredTime Timers::EnterOneShotValues(const std::string& which) {
  Screen& s = screen_;
  const auto& names = WeekdayNames();
  // The day is shown before it is checked, so a number outside 1 to 7 gives ten blanks instead of
  // indexing past the names.
  const auto name = [&](int day) {
    return day >= 1 && day <= 7 ? names[static_cast<size_t>(day)] : std::string(10, ' ');
  };
  EnteredTime t;
  const std::string head = which + " Time = ";
  s.ShowMessage("", 0);
  s.ShowMessage(head, 0);
  const auto ask = [&](const std::string& prompt) {
    s.ShowMessage(prompt, 2);
    CursorLine();
    return NumberEntry();
  };
  // The values are collected unchecked and judged together in CheckAndConfirm. The line in slot 0
  // grows with each answer: 7 and then 5 make "Start Time = 7:5".
  t.hour = ask("Enter the " + which + " Hour");
  std::string line = head + std::to_string(t.hour);
  s.ShowMessage(line, 0);
  t.minute = ask("Enter the " + which + " Minute");
  line += ':';
  line += std::to_string(t.minute);
  s.ShowMessage(line, 0);
  t.weekday = ask("Enter the " + which + " Day of Week (Mon = 1)");
  line += " on " + name(t.weekday);
  s.ShowMessage(line, 0);
  t.date = ask("Enter the " + which + " Date of the Month");
  line += ' ';
  line += std::to_string(t.date);
  s.ShowMessage(line, 0);
  t.month = ask("Enter the " + which + " Month");
  line += '/';
  line += std::to_string(t.month);
  s.ShowMessage(line, 0);
  return t;
}

bool Timers::ValidOneShot(const EnteredTime& t) const {
  return ValidHour(t.hour) && ValidMinute(t.minute) && ValidWeekday(t.weekday) &&
         ValidMonthAndDate(t.month, t.date, kDaysInMonth);
}

// Validation, then confirmation, of one entered time.
Confirmation Timers::CheckAndConfirm(const EnteredTime& t, const std::string& which, int errorWaitMs) {
  Screen& s = screen_;
  // An invalid time can give only Redo or Abort, a valid one only Accept, Change or Abort.
  // EnterOneShotTimes relies on this to tell a wrong stop time from a rejected one.
  if (!ValidOneShot(t)) {
    s.ShowMessage("", 0);
    s.ShowMessage("Error in " + which + " Time .. Please Re-enter", 2);
    s.ShowMessage("<BS> = Change <ESC> = Abort", 4);
    runtime_.Delay(errorWaitMs, false);
    return prompter_.WaitForKey({kKeyBackSpace, kKeyEsc}, true) == kKeyBackSpace ? Confirmation::Redo
                                                                                 : Confirmation::Abort;
  }
  s.ShowMessage("", 0);
  s.ShowMessage("Confirm the Timer " + which + " Time", 0);
  s.ShowMessage("<Enter> = Accept <BS> = Change <ESC> = Abort", 4);
  // The weekday can index the names here only because ValidOneShot has passed.
  s.ShowMessage(std::to_string(t.hour) + ":" + TwoDigits(t.minute) + " " +
                    WeekdayNames()[static_cast<size_t>(t.weekday)] + " " + std::to_string(t.date) + "/" +
                    std::to_string(t.month),
                2);
  const int k = prompter_.WaitForKey({kKeyBackSpace, kKeyEnter, kKeyEsc}, true);
  return k == kKeyEnter ? Confirmation::Accept : k == kKeyBackSpace ? Confirmation::Change : Confirmation::Abort;
}

DialogueResult Timers::EnterOneShotTimes(TimerTarget target) {
  for (;;) {
    const EnteredTime start = EnterOneShotValues("Start");
    const Confirmation a = CheckAndConfirm(start, "Start", 2000);
    if (a == Confirmation::Abort) return DialogueResult::Cancelled;
    // For the start time, Redo and Change both lead back to the start entry.
    if (a != Confirmation::Accept) continue;
    // Stored before the stop time is asked, so ESC during the stop check leaves the new start in
    // the record.
    Store(StartRecord(target, TimerKind::OneShot), TimerKind::OneShot, start);
    if (target == TimerTarget::Tape) return DialogueResult::Completed;
    for (;;) {
      const EnteredTime stop = EnterOneShotValues("Stop");
      const Confirmation b = CheckAndConfirm(stop, "Stop", 1000);
      if (b == Confirmation::Abort) return DialogueResult::Cancelled;
      if (b == Confirmation::Redo) continue;  // an invalid stop time: the stop time again
      if (b == Confirmation::Change) break;   // BS at the confirmation: from the start time
      Store(StopRecord(target, TimerKind::OneShot), TimerKind::OneShot, stop);
      return DialogueResult::Completed;
    }
  }
}

// ---- hourly, daily, weekly --------------------------------------------------

void Timers::EnterHourlyMinutes(TimerTarget target) {
  Screen& s = screen_;
  for (;;) {
    s.ShowMessage("", 0);
    s.ShowMessage("Timer Mode : Hourly Repeat", 0);
    s.ShowMessage("Enter the Start Minute", 2);
    CursorLine();
    // Only the minute is entered; StoreTime writes 0 for the values an hourly timer does not have.
    EnteredTime start;
    start.minute = NumberEntry();
    if (!ValidMinute(start.minute)) {
      ShowError("Invalid Number of Minutes - Please Re-enter", 2000);
      continue;
    }
    Store(StartRecord(target, TimerKind::Hourly), TimerKind::Hourly, start);
    if (target == TimerTarget::Tape) return;
    s.ShowMessage("Enter the Stop Minute", 2);
    CursorLine();
    EnteredTime stop;
    stop.minute = NumberEntry();
    if (!ValidMinute(stop.minute)) {
      ShowError("Invalid Number of Minutes - Please Re-enter", 2000);
      // Goes back to the start minute, which is then stored again over the one just accepted.
      continue;
    }
    Store(StopRecord(target, TimerKind::Hourly), TimerKind::Hourly, stop);
    return;
  }
}

// Returns the hour and minute unchecked; EnterDailyTimes tests them and names the faulty time in
// its message.
Timers::EnteredTime Timers::EnterDailyValues(const std::string& which) {
  Screen& s = screen_;
  s.ShowMessage("", 0);
  s.ShowMessage("Timer Mode : Daily Repeat", 0);
  EnteredTime t;
  s.ShowMessage("Enter the " + which + " Hour", 2);
  CursorLine();
  t.hour = NumberEntry();
  s.ShowMessage("Enter the " + which + " Minute", 2);
  CursorLine();
  t.minute = NumberEntry();
  return t;
}

void Timers::EnterDailyTimes(TimerTarget target) {
  for (;;) {
    const EnteredTime start = EnterDailyValues("Start");
    if (!ValidHour(start.hour) || !ValidMinute(start.minute)) {
      ShowError("Error in Start Time .. Please Re-enter", 2000);
      continue;
    }
    // The start is already in its record while the stop is asked; a wrong stop leads to a new
    // start that overwrites it.
    Store(StartRecord(target, TimerKind::Daily), TimerKind::Daily, start);
    if (target == TimerTarget::Tape) return;
    const EnteredTime stop = EnterDailyValues("Stop");
    if (!ValidHour(stop.hour) || !ValidMinute(stop.minute)) {
      ShowError("Error in Stop Time .. Please Re-enter", 2000);
      continue;  // the start time is asked again too
    }
    Store(StopRecord(target, TimerKind::Daily), TimerKind::Daily, stop);
    return;
  }
}

// With ownLines the hour and minute go to slots 3 and 4, below the day; without it all three
// prompts take turns in slot 2.
Timers::EnteredTime Timers::EnterWeeklyValues(const std::string& which, bool ownLines) {
  Screen& s = screen_;
  s.ShowMessage("", 0);
  s.ShowMessage("Timer Mode : Weekly Repeat", 0);
  EnteredTime t;
  // Each entry stands right behind its prompt.
  s.ShowMessage("Enter the " + which + " Day (Mon = 1)", 2);
  t.weekday = NumberEntry();
  s.ShowMessage("Enter the " + which + " Hour", ownLines ? 3 : 2);
  t.hour = NumberEntry();
  s.ShowMessage("Enter the " + which + " Minute", ownLines ? 4 : 2);
  t.minute = NumberEntry();
  return t;
}

bool Timers::ValidWeekly(const EnteredTime& t) {
  return ValidMinute(t.minute) && ValidHour(t.hour) && ValidWeekday(t.weekday);
}

// Unlike the hourly and daily entries, a wrong stop time repeats only the stop, because each time
// has its own loop. Neither loop can be cancelled.
void Timers::EnterWeeklyTimes(TimerTarget target) {
  EnteredTime start;
  do {
    start = EnterWeeklyValues("Start", true);
    // The check runs here for the message and again in the loop condition, which decides on the
    // repeat.
    if (!ValidWeekly(start)) ShowError("Error in Start Time .. Please Re-enter", 2000);
  } while (!ValidWeekly(start));
  Store(StartRecord(target, TimerKind::Weekly), TimerKind::Weekly, start);
  if (target == TimerTarget::Tape) return;
  EnteredTime stop;
  do {
    stop = EnterWeeklyValues("Stop", false);
    if (!ValidWeekly(stop)) ShowError("Error in Stop Time .. Please Re-enter", 2000);
  } while (!ValidWeekly(stop));
  Store(StopRecord(target, TimerKind::Weekly), TimerKind::Weekly, stop);
}

}  // namespace kx410
