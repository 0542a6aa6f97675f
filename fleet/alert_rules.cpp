/*
 * Judges one alert kind at one contact, moves the alert's state on and words its text.
 * ConditionHolds gives the verdict that StepAlert takes; StepAlert returns the next state for the
 * caller to keep, since nothing is stored here. A nullopt verdict must not reach StepAlert as
 * false, where it would count as a good contact.
 */
#include "fleet/alert_rules.h"

#include <cmath>
#include <cstdio>

namespace kx410::fleet {

namespace {

std::string Number(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

const char* AlertKindName(AlertKind kind) {
  switch (kind) {
    case AlertKind::Battery: return "battery";
    case AlertKind::Memory: return "memory";
    case AlertKind::Clock: return "clock";
    case AlertKind::NoContact: return "no_contact";
  }
  return "";
}

AlertStep StepAlert(const AlertState& state, bool conditionHolds) {
  if (!state.open) {
    if (conditionHolds) return {{true, 0}, AlertAction::Raise};
    return {state, AlertAction::None};
  }
  // One bad contact sets the count back to 0: after good, good, bad it again takes three good ones
  // to clear.
  if (conditionHolds) return {{true, 0}, AlertAction::None};
  const int good = state.goodInARow + 1;
  if (good >= kGoodContactsToClear) return {{false, 0}, AlertAction::Clear};
  return {{true, good}, AlertAction::None};
}

std::optional<bool> ConditionHolds(AlertKind kind, const AlertLimits& limits, const ContactFindings& found) {
  switch (kind) {
    case AlertKind::Battery:
      if (!limits.batteryBelowPercent || !found.answered || !found.batteryPercent) return std::nullopt;
      // Strict, like the other limits: with a limit of 20, a battery at exactly 20 percent does
      // not hold.
      return *found.batteryPercent < *limits.batteryBelowPercent;
    case AlertKind::Memory:
      if (!limits.memoryFullWithinDays || !found.answered || !found.memoryFullDays) return std::nullopt;
      return *found.memoryFullDays < *limits.memoryFullWithinDays;
    case AlertKind::Clock:
      if (!limits.clockOffS || !found.answered || !found.clockOffsetS) return std::nullopt;
      return std::fabs(*found.clockOffsetS) > *limits.clockOffS;
    case AlertKind::NoContact:
      if (!limits.noContactHours) return std::nullopt;
      // A contact is the end of the silence; a failed one counts it up.
      return !found.answered && found.hoursWithoutContact > *limits.noContactHours;
  }
  return std::nullopt;
}

std::string AlertText(AlertKind kind, const AlertLimits& limits, const ContactFindings& found) {
  switch (kind) {
    // A missing reading would print as 0, so the text is meaningful only for a kind whose
    // condition held.
    case AlertKind::Battery:
      return "battery at " + std::to_string(found.batteryPercent.value_or(0)) + "% (below " +
             std::to_string(limits.batteryBelowPercent.value_or(0)) + "%)";
    case AlertKind::Memory:
      return "memory full in " + Number(found.memoryFullDays.value_or(0), 1) + " days (within " +
             Number(limits.memoryFullWithinDays.value_or(0), 1) + ")";
    case AlertKind::Clock:
      return "clock " + Number(found.clockOffsetS.value_or(0), 0) + " s off (more than " +
             Number(limits.clockOffS.value_or(0), 0) + " s)";
    case AlertKind::NoContact:
      return "no contact for " + Number(found.hoursWithoutContact, 1) + " hours (more than " +
             Number(limits.noContactHours.value_or(0), 1) + ")";
  }
  return "";
}

}  // namespace kx410::fleet
