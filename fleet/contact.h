#pragma once
// One logger's turn in a fleet sync, on a platform of its own: links as
// the batch does (the modem dialled when the fleet file gives a number),
// reads what the alerts need, sets a clock that is too far off while the
// logger is in standby, hands the linked session to the store's catch-up,
// and unlinks, whichever way it ends. Nothing here is shared with another
// logger's turn, so turns run in threads side by side.

#include <functional>
#include <string>

#include "batch/session.h"
#include "fleet/fleet_file.h"
#include "fleet/scheduler.h"
#include "platform/platform.h"

namespace kx410::fleet {

// What the store's catch-up stored while the logger was linked.
struct CatchUp {
  int newMeasurements = 0;
  int64_t newRecords = 0;
};

// Runs between linking and unlinking; throws PlatformError for the line's
// faults and anything else for the store's.
using CatchUpStep = std::function<CatchUp(batch::Session& session, const LoggerEntry& logger)>;

// The console's settings for one logger of the fleet: its rate, its port
// behind COM1, the modem path when it has a number, tone or pulse.
Settings LoggerSettings(const LoggerEntry& logger);

// The logger's turn. `platform` has the logger's port behind "COM1"; the
// session's waits throw EndRequested once `stop` is asked, and a signal its
// own platform reads asks `stop` for every other logger. Never throws; the
// result's outcome is "ok", what went wrong in the console's words with
// the batch's exit status for it, or "ended by signal N".
LoggerResult ContactLogger(Platform& platform, const LoggerEntry& logger, StopFlag& stop,
                           const CatchUpStep& catchUp);

}  // namespace kx410::fleet
