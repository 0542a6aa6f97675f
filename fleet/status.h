#pragma once
// The fleet as the store last saw it, without dialling: a table for a
// person, one JSON document for a script, and the node exporter's text
// file for Prometheus. Pure: the loggers' states and open alerts in, text out.

#include <string>
#include <vector>

#include "batch/json.h"
#include "fleet/fleet_store.h"

namespace kx410::fleet {

struct FleetStatusRow {
  std::string name;
  std::optional<LoggerState> state;  // nullopt: never tried
  std::vector<AlertRow> openAlerts;
};

// The loggers of `names` (the fleet file's order), each with its state and
// open alerts.
std::vector<FleetStatusRow> StatusRows(const std::vector<std::string>& names,
                                       const std::vector<LoggerState>& states,
                                       const std::vector<AlertRow>& openAlerts);

std::string StatusTable(const std::vector<FleetStatusRow>& rows);
batch::Json StatusJson(const std::vector<FleetStatusRow>& rows);
// The text-file format of the node exporter's collector: kx410_battery_percent,
// kx410_memory_used_percent, kx410_memory_full_days, kx410_clock_offset_seconds,
// kx410_last_contact_timestamp_seconds, kx410_alerts_open, kx410_sync_success,
// each labelled logger="NAME"; a value the store does not have is left out.
std::string PrometheusText(const std::vector<FleetStatusRow>& rows);

// The alerts as `alerts` lists them.
std::string AlertsTable(const std::vector<AlertRow>& alerts);

}  // namespace kx410::fleet
