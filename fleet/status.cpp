/*
 * Joins logger names with their stored states and alerts into rows, then renders those rows as a
 * padded table, a JSON document or Prometheus text; the alerts have a table of their own.
 * StatusRows comes first, since the three renderers take its output. Each renderer keeps a missing
 * value apart from a real zero: the table shows a dash or a word, the JSON an empty value, and
 * Prometheus gets no sample.
 */
#include "fleet/status.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "fleet/summary.h"

namespace kx410::fleet {

namespace {

// With sign set, a positive value gets a plus, so 12.3 at 0 decimals gives "+12" and -12.3 gives
// "-12".
std::string Fixed(double v, int decimals, bool sign = false) {
  char text[64];
  std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
  return text;
}

// Prometheus takes Go's float text; %.17g keeps every bit.
std::string Sample(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Joins the kinds with commas, in the order given; a dash stands for no alerts, so the table cell
// is never blank.
std::string Kinds(const std::vector<AlertRow>& alerts) {
  std::string text;
  for (const AlertRow& a : alerts) text += (text.empty() ? "" : ",") + a.kind;
  return text.empty() ? "-" : text;
}

// Tests whether a value is present, not what it is, so a battery at 0 percent is still written as
// 0.
template <class T>
batch::Json OrNull(const std::optional<T>& v) {
  return v ? batch::Json(*v) : batch::Json();
}

// Escapes a name for use inside a quoted label value: backslash and quote get a backslash before
// them, and a line break becomes a backslash and an n, since a raw one would end the sample's line
// early.
std::string Label(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

// The names decide the rows and their order: a state or alert for a logger not among them is
// dropped, and a name without a state still gets a row. Should several states carry one name, the
// last is kept.
std::vector<FleetStatusRow> StatusRows(const std::vector<std::string>& names,
                                       const std::vector<LoggerState>& states,
                                       const std::vector<AlertRow>& openAlerts) {
  std::vector<FleetStatusRow> rows;
  for (const std::string& name : names) {
    FleetStatusRow row;
    row.name = name;
    for (const LoggerState& s : states)
      if (s.name == name) row.state = s;
    for (const AlertRow& a : openAlerts)
      if (a.name == name && a.clearedUtc.empty()) row.openAlerts.push_back(a);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string StatusTable(const std::vector<FleetStatusRow>& rows) {
  std::vector<std::vector<std::string>> table = {{"name", "serial", "last contact", "battery %", "memory %",
                                                  "full in days", "clock s", "last sync", "open alerts"}};
  for (const FleetStatusRow& r : rows) {
    // Alerts are shown even here, because they are matched by name and do not depend on a state.
    if (!r.state) {
      table.push_back({r.name, "-", "never tried", "-", "-", "-", "-", "-", Kinds(r.openAlerts)});
      continue;
    }
    const LoggerState& s = *r.state;
    // A state with no contact time reads "never": the logger was tried but has no recorded
    // contact, unlike "never tried" above.
    table.push_back({r.name, s.serial.empty() ? "-" : s.serial,
                     s.lastContactUtc.empty() ? "never" : s.lastContactUtc,
                     s.batteryPercent ? std::to_string(*s.batteryPercent) : "-",
                     s.memoryUsedPercent ? std::to_string(*s.memoryUsedPercent) : "-",
                     s.memoryFullDays ? Fixed(*s.memoryFullDays, 1) : "-",
                     s.clockOffsetS ? Fixed(*s.clockOffsetS, 0, true) : "-", s.lastSyncOk ? "ok" : "failed",
                     Kinds(r.openAlerts)});
  }
  return Columns(table);
}

batch::Json StatusJson(const std::vector<FleetStatusRow>& rows) {
  batch::Json loggers = batch::Json::Array();
  for (const FleetStatusRow& r : rows) {
    batch::Json j = batch::Json::Object();
    j.Add("name", r.name);
    // An empty state stands in for a missing one, so every logger's object has the same keys
    // whether or not it was tried.
    const LoggerState s = r.state.value_or(LoggerState{});
    j.Add("serial", s.serial.empty() ? batch::Json() : batch::Json(s.serial));
    j.Add("last_attempt_utc", s.lastAttemptUtc.empty() ? batch::Json() : batch::Json(s.lastAttemptUtc));
    j.Add("last_contact_utc", s.lastContactUtc.empty() ? batch::Json() : batch::Json(s.lastContactUtc));
    // A bool has no unset value, so the state itself is tested; otherwise a logger never tried
    // would appear as a failed sync.
    j.Add("last_sync_ok", r.state ? batch::Json(s.lastSyncOk) : batch::Json());
    j.Add("outcome", s.outcome.empty() ? batch::Json() : batch::Json(s.outcome));
    j.Add("battery_percent", OrNull(s.batteryPercent));
    j.Add("memory_used_percent", OrNull(s.memoryUsedPercent));
    j.Add("memory_full_days", OrNull(s.memoryFullDays));
    j.Add("clock_offset_s", OrNull(s.clockOffsetS));
    batch::Json alerts = batch::Json::Array();
    for (const AlertRow& a : r.openAlerts) {
      batch::Json aj = batch::Json::Object();
      aj.Add("kind", a.kind).Add("raised_utc", a.raisedUtc).Add("text", a.text);
      alerts.Push(std::move(aj));
    }
    j.Add("open_alerts", std::move(alerts));
    loggers.Push(std::move(j));
  }
  batch::Json doc = batch::Json::Object();
  doc.Add("loggers", std::move(loggers));
  return doc;
}

// Goes metric by metric and, within each, logger by logger, because the text format wants all the
// samples of one metric together under its HELP and TYPE lines. Those two lines are written even
// when no logger has a value.
std::string PrometheusText(const std::vector<FleetStatusRow>& rows) {
  std::string text;
  auto metric = [&](const char* name, const char* help,
                    const std::function<std::optional<double>(const FleetStatusRow&)>& value) {
    text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    for (const FleetStatusRow& r : rows)
      if (const auto v = value(r))
        text += std::string(name) + "{logger=\"" + Label(r.name) + "\"} " + Sample(*v) + "\n";
  };
  // Makes a reader for one optional field of the state, int or double alike. The test is for
  // presence, so 0 percent still yields a sample, while a missing state or field yields none.
  auto of = [](auto member) {
    return [member](const FleetStatusRow& r) -> std::optional<double> {
      if (!r.state || !((*r.state).*member)) return std::nullopt;
      return static_cast<double>(*((*r.state).*member));
    };
  };
  metric("kx410_battery_percent", "Battery charge at the last contact, in percent.",
         of(&LoggerState::batteryPercent));
  metric("kx410_memory_used_percent", "Logger memory in use at the last contact, in percent.",
         of(&LoggerState::memoryUsedPercent));
  metric("kx410_memory_full_days", "Days until the logger's memory is full at its present rate.",
         of(&LoggerState::memoryFullDays));
  metric("kx410_clock_offset_seconds", "Logger clock minus the host's clock after the last contact, in seconds.",
         of(&LoggerState::clockOffsetS));
  metric("kx410_last_contact_timestamp_seconds", "When the logger last answered, in seconds since 1970 UTC.",
         [](const FleetStatusRow& r) -> std::optional<double> {
           if (!r.state) return std::nullopt;
           // A time that gives no seconds leaves the sample out; writing 0 instead would read as a
           // contact in 1970.
           const auto s = UtcSeconds(r.state->lastContactUtc);
           if (!s) return std::nullopt;
           return static_cast<double>(*s);
         });
  // Needs no state, so a logger never tried still gets a sample, 0 when nothing is open.
  metric("kx410_alerts_open", "Alerts open for the logger.", [](const FleetStatusRow& r) -> std::optional<double> {
    return static_cast<double>(r.openAlerts.size());
  });
  metric("kx410_sync_success", "Whether the logger's last sync succeeded (1) or not (0).",
         [](const FleetStatusRow& r) -> std::optional<double> {
           if (!r.state) return std::nullopt;
           return r.state->lastSyncOk ? 1.0 : 0.0;
         });
  return text;
}

// Takes cleared alerts as well as open ones; an empty clearing time is what marks an alert as
// open.
std::string AlertsTable(const std::vector<AlertRow>& alerts) {
  std::vector<std::vector<std::string>> table = {{"name", "kind", "raised", "cleared", "text"}};
  for (const AlertRow& a : alerts)
    table.push_back({a.name, a.kind, a.raisedUtc, a.clearedUtc.empty() ? "open" : a.clearedUtc, a.text});
  return Columns(table);
}

}  // namespace kx410::fleet
