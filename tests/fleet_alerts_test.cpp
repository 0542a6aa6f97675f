// The alert rules: raised once, quiet while open, cleared only after three
// good contacts in a row; and which contact findings make each condition hold.

#include <gtest/gtest.h>

#include "fleet/alert_rules.h"

namespace kx410::fleet {
namespace {

// Each row is one call of StepAlert, which takes a state and the latest finding and returns the
// next state with an action. The rows start from every state an alert passes through here: closed,
// and open with 0, 1 or 2 good contacts counted. A closed alert keeps its count at 0, and so does
// one just raised or just cleared.
TEST(FleetAlerts, TransitionTable) {
  struct Row {
    AlertState state;
    bool holds;
    AlertStep expected;
  };
  const Row rows[] = {
      {{false, 0}, false, {{false, 0}, AlertAction::None}},
      {{false, 0}, true, {{true, 0}, AlertAction::Raise}},
      {{true, 0}, true, {{true, 0}, AlertAction::None}},
      {{true, 0}, false, {{true, 1}, AlertAction::None}},
      {{true, 1}, false, {{true, 2}, AlertAction::None}},
      {{true, 2}, false, {{false, 0}, AlertAction::Clear}},
      // A bad contact in the middle starts the count again.
      {{true, 2}, true, {{true, 0}, AlertAction::None}},
  };
  for (const Row& r : rows) {
    // StepAlert keeps nothing between calls, so the rows don't depend on their order. The
    // comparison covers next state and action together: a right action with a wrong count still
    // fails.
    const AlertStep got = StepAlert(r.state, r.holds);
    EXPECT_EQ(got, r.expected) << "open=" << r.state.open << " good=" << r.state.goodInARow
                               << " holds=" << r.holds;
  }
}

TEST(FleetAlerts, HoveringConditionRaisesOnceAndClearsOnceAfterThreeGoodContacts) {
  // The good runs have lengths 1, 2 and 4. The first two are broken by a bad contact before
  // reaching three, so only the last one clears the alert, at its third good contact.
  const bool sequence[] = {true, false, true, false, false, true, false, false, false, false, true};
  AlertState s;
  std::string actions;
  for (bool holds : sequence) {
    const AlertStep step = StepAlert(s, holds);
    // One letter per contact keeps the position of each action, so an alert raised or cleared at
    // the wrong contact fails as well as one repeated.
    actions += step.action == AlertAction::Raise ? 'R' : step.action == AlertAction::Clear ? 'C' : '.';
    // The returned state must be carried into the next call, since the count of good contacts
    // lives only there.
    s = step.next;
  }
  // The raise at index 0 is followed by seven quiet contacts, the clear comes at index 8, and
  // index 9 is good while already closed. The bad contact at index 10 raises afresh, because a
  // cleared alert remembers nothing.
  EXPECT_EQ(actions, "R.......C.R");
}

TEST(FleetAlerts, ConditionsFromWhatAContactFound) {
  AlertLimits limits;
  limits.batteryBelowPercent = 20;
  limits.memoryFullWithinDays = 3;
  limits.clockOffS = 30;
  limits.noContactHours = 26;
  // Every reading here sits exactly on its limit, so the unchanged rows prove that a condition
  // holds only beyond the limit: 20 percent is not below 20, and an offset of -30 s is not more
  // than 30 s off.
  ContactFindings reached;
  reached.answered = true;
  reached.batteryPercent = 20;
  reached.memoryFullDays = 3.0;
  reached.clockOffsetS = -30;
  // Only the hours are filled in, one above the limit of 26. The readings stay unset, as they do
  // when no logger answered.
  ContactFindings silent;
  silent.hoursWithoutContact = 27;
  struct Row {
    const char* legend;
    AlertKind kind;
    ContactFindings found;
    // Three outcomes are told apart: true, false, and no value when there is nothing to judge by.
    // Missing readings must not come out as false, which StepAlert would count as a good contact.
    std::optional<bool> expected;
  };
  // The findings are taken by value, so each row changes its own copy and the shared ones keep
  // their values for later rows.
  auto with = [](ContactFindings f, auto change) {
    change(f);
    return f;
  };
  const Row rows[] = {
      {"battery at the limit", AlertKind::Battery, reached, false},
      {"battery below", AlertKind::Battery, with(reached, [](auto& f) { f.batteryPercent = 19; }), true},
      {"memory full at the limit", AlertKind::Memory, reached, false},
      {"memory full sooner", AlertKind::Memory, with(reached, [](auto& f) { f.memoryFullDays = 2.9; }), true},
      {"clock at the limit, either side", AlertKind::Clock, reached, false},
      {"clock behind", AlertKind::Clock, with(reached, [](auto& f) { f.clockOffsetS = -31; }), true},
      {"clock ahead", AlertKind::Clock, with(reached, [](auto& f) { f.clockOffsetS = 31; }), true},
      {"a silent logger has no battery reading", AlertKind::Battery, silent, std::nullopt},
      {"a silent logger has no clock", AlertKind::Clock, silent, std::nullopt},
      {"silent for longer than the limit", AlertKind::NoContact, silent, true},
      {"silent, not yet for long", AlertKind::NoContact, with(silent, [](auto& f) { f.hoursWithoutContact = 25; }),
       false},
      {"reached ends the silence", AlertKind::NoContact,
       with(reached, [](auto& f) { f.hoursWithoutContact = 100; }), false},
  };
  // The last row has 100 hours, far over 26, yet expects false: a contact that was answered
  // outweighs the hours since an earlier one.
  for (const Row& r : rows) EXPECT_EQ(ConditionHolds(r.kind, limits, r.found), r.expected) << r.legend;
  // No limit in the file: nothing to say.
  EXPECT_EQ(
      ConditionHolds(AlertKind::Battery, AlertLimits{}, with(reached, [](auto& f) { f.batteryPercent = 1; })),
      std::nullopt);
}

}  // namespace
}  // namespace kx410::fleet
