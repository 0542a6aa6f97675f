// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#pragma once
// sync: catches the store up on one logger. Links, records the contact,
// downloads every buffer whose measurement the store does not hold whole
// (a finished buffer once; the buffer being logged as far as it has gone,
// then at each later sync only its new records), stores each measurement
// in a transaction of its own after its download, and unlinks. One call
// per logger; parallel syncs each have their own platform, session and
// database connection, and may share the store's file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/outcome.h"
#include "batch/session.h"
#include "store/store.h"

namespace kx410::batch {

struct SyncOptions {
  std::optional<std::string> modemNumber;  // the modem path's number to dial
  std::optional<std::string> name;         // the logger's name for its contacts (the fleet's)
  // In standby, a logger clock more than this many seconds off the host's
  // local time is set to it as the console's clock setting does.
  std::optional<int> setClockIfOffS;
  // Also the console's data files of each new measurement.
  bool files = false;
};

struct SyncedMeasurement {
  std::string serial;
  int buffer = 0;
  std::string start;
  bool complete = false;
  std::int64_t newRecords = 0;  // interval records stored by this sync
  std::int64_t rejected = 0;    // records that could not be read, kept aside
  std::int64_t newShortLeq = 0;
  std::string file;  // the data file's name with --files, or empty
};

struct SyncReport {
  store::ContactRow contact;
  bool clockSet = false;
  std::vector<SyncedMeasurement> measurements;  // those with anything new
  std::int64_t skipped = 0;                     // measurements the store held whole already
  // Records the headers promised that did not come: the measurement is
  // kept as not complete, and the next sync fetches it again.
  bool shortfall = false;
  // Buffers the console's Save refuses, in its words.
  std::vector<std::string> refusals;
};

// Thrown by the caller's own step in the session's waits (its `onIdle`) to
// end a sync for a reason of the caller's, such as a fleet worker that has
// lost its lease on the logger: the sync ends as after a signal (the
// download stopped, the logger unlinked) and records the contact with
// `outcome`. The step must not throw it again while the sync unlinks.
struct SyncEnded {
  Outcome outcome;
};

// Throws what the link throws (PlatformError, EndRequested, OlderModelRefused)
// and SyncEnded after it has recorded the failed contact, unlinked and
// closed the files, and StoreError when the store cannot be written
// (nothing half-written).
// A modem that does not connect is a contact that says so, not a throw.
SyncReport Sync(Session& session, store::Store& store, const SyncOptions& options);

// The measurement's data file name as the console takes it: "B" and the
// buffer, "_", the start's month and day ("B3_1220"); `taken` says which
// names are in use, and a clash gets a further letter ("B3_1220A").
std::string SyncFileName(int buffer, const std::string& start,
                         const std::function<bool(const std::string&)>& taken);

}  // namespace kx410::batch
