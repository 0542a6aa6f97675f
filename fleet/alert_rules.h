#pragma once
// When a logger needs a visit, and how an alert about it behaves: raised
// once when its condition first holds, left alone while it holds, cleared
// only after the condition has been false at three contacts in a row, so a
// battery that hovers around its limit does not raise and clear at every
// sync. Pure: what a contact found in, the alerts to raise or clear out.

#include <array>
#include <optional>
#include <string>

#include "fleet/fleet_file.h"

namespace kx410::fleet {

enum class AlertKind { Battery, Memory, Clock, NoContact };
inline constexpr std::array<AlertKind, 4> kAlertKinds = {AlertKind::Battery, AlertKind::Memory, AlertKind::Clock,
                                                         AlertKind::NoContact};
// "battery", "memory", "clock", "no_contact": the store's and the command's word.
const char* AlertKindName(AlertKind kind);

// The contacts in a row at which a condition must be false before its alert clears.
inline constexpr int kGoodContactsToClear = 3;

struct AlertState {
  bool open = false;
  int goodInARow = 0;  // contacts since the condition last held, while open
  bool operator==(const AlertState&) const = default;
};

enum class AlertAction { None, Raise, Clear };

struct AlertStep {
  AlertState next;
  AlertAction action = AlertAction::None;
  bool operator==(const AlertStep&) const = default;
};

// One contact's verdict on one alert's condition.
AlertStep StepAlert(const AlertState& state, bool conditionHolds);

// What one sync of a logger found, as far as the alerts look at it.
struct ContactFindings {
  bool answered = false;
  std::optional<int> batteryPercent;
  std::optional<double> memoryFullDays;  // at the logger's present rate
  // Logger clock minus host UTC after the contact (after a setting of it).
  std::optional<double> clockOffsetS;
  // Hours since the last good contact, or, for a logger never reached,
  // since the first sync that tried it.
  double hoursWithoutContact = 0;
};

// Whether `kind`'s condition holds for `found`; nullopt when the contact
// says nothing about it (a logger that did not answer has no battery
// reading) or the fleet file sets no limit for it.
std::optional<bool> ConditionHolds(AlertKind kind, const AlertLimits& limits, const ContactFindings& found);

// The alert's text for its command and the store, in the fleet's words.
std::string AlertText(AlertKind kind, const AlertLimits& limits, const ContactFindings& found);

}  // namespace kx410::fleet
