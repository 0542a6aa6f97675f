// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#pragma once
// export --store: the store's interval records as the tidy CSV of the
// export command, streamed from the database to the file (memory does not
// grow with the store), and sync's command around batch/sync.h.

#include <ostream>

#include "batch/command_line.h"
#include "batch/json.h"
#include "batch/run.h"
#include "batch/session.h"
#include "batch/sync.h"
#include "store/store.h"

namespace kx410::batch {

int RunStoreExport(const StoreExportCommand& c, Run& run);

// Writes the rows of `filter`: a header row, then one row a record. Returns
// the number of rows after the header. Throws StoreError, and what `write`
// throws.
std::int64_t WriteStoreExport(store::Store& store, const store::ExportFilter& filter,
                              const std::function<void(const std::string&)>& write);

// sync's lines for a person, and its JSON document.
std::vector<std::string> SyncLines(const SyncReport& report);
Json SyncJson(const SyncReport& report);

// The store opened for a sync before the line is, so that a store that
// cannot be written costs no call: exit 5 then, and nothing sent.
class SyncRun {
 public:
  // Throws StoreError.
  SyncRun(const SyncCommand& c, Run& run);
  int Sync(Session& session);

 private:
  const SyncCommand& command_;
  Run& run_;
  std::unique_ptr<store::Database> db_;
  std::unique_ptr<store::Store> store_;
};

}  // namespace kx410::batch
