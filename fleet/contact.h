#pragma once
// One logger's turn in a fleet sync, on a platform of its own: the store's
// sync of it (links as the batch does, the modem dialled when the fleet
// file gives a number; records the contact; fetches what the store lacks;
// sets a clock too far off while the logger is in standby; unlinks,
// whichever way it ends), and what the alerts need from the contact.
// Nothing here is shared with another logger's turn, so turns run in
// threads side by side.

#include <functional>
#include <optional>
#include <string>

#include "fleet/fleet_file.h"
#include "fleet/scheduler.h"
#include "platform/platform.h"
#include "settings/definitions.h"
#include "store/store.h"

namespace kx410::fleet {

// The console's settings for one logger of the fleet: its rate, its port
// behind COM1, the modem path when it has a number, tone or pulse.
Settings LoggerSettings(const LoggerEntry& logger);

// Looked at in every wait of a logger's turn: why the turn must end now
// for a reason of the fleet's own (the worker's lease on the logger lost:
// "lease lost to host-b"), or nullopt while it may go on. Read from the
// turn's own thread, so it must be safe against whatever sets it.
using TurnEnd = std::function<std::optional<std::string>()>;

// The logger's turn. `platform` has the logger's port behind "COM1";
// `store` is this turn's own connection. The session's waits throw
// EndRequested once `stop` is asked, and a signal its own platform reads
// asks `stop` for every other logger. Once `end` gives a reason the turn
// stops at its next wait the same way, keeps what was stored, records the
// contact with that reason and is given up (skipped: the logger is another
// worker's now, and no failure of this run). Never throws; the result's
// outcome is the sync's ("done", "done, logger clock set"), what went wrong
// in the console's words with the batch's exit status for it, "ended by
// signal N", or the reason `end` gave.
LoggerResult ContactLogger(Platform& platform, store::Store& store, const LoggerEntry& logger, StopFlag& stop,
                           const TurnEnd& end = {});

}  // namespace kx410::fleet
