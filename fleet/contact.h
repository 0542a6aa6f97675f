#pragma once
// One logger's turn in a fleet sync, on a platform of its own: the store's
// sync of it (links as the batch does, the modem dialled when the fleet
// file gives a number; records the contact; fetches what the store lacks;
// sets a clock too far off while the logger is in standby; unlinks,
// whichever way it ends), and what the alerts need from the contact.
// Nothing here is shared with another logger's turn, so turns run in
// threads side by side.

#include "fleet/fleet_file.h"
#include "fleet/scheduler.h"
#include "platform/platform.h"
#include "settings/definitions.h"
#include "store/store.h"

namespace kx410::fleet {

// The console's settings for one logger of the fleet: its rate, its port
// behind COM1, the modem path when it has a number, tone or pulse.
Settings LoggerSettings(const LoggerEntry& logger);

// The logger's turn. `platform` has the logger's port behind "COM1";
// `store` is this turn's own connection. The session's waits throw
// EndRequested once `stop` is asked, and a signal its own platform reads
// asks `stop` for every other logger. Never throws; the result's outcome
// is the sync's ("done", "done, logger clock set"), what went wrong in the
// console's words with the batch's exit status for it, or "ended by
// signal N".
LoggerResult ContactLogger(Platform& platform, store::Store& store, const LoggerEntry& logger, StopFlag& stop);

}  // namespace kx410::fleet
