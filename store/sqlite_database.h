// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "store/database.h"

namespace kx410::store {

struct SqliteOptions {
  // Open for reading only (an export); otherwise a file that cannot be
  // written is refused at once, before anything is fetched for it.
  bool read_only = false;
  // How long a statement waits for another process's write to end before it
  // gives up as Unavailable. Parallel syncs share one file, each writing a
  // measurement at a time in a few milliseconds; ten seconds is ample.
  int busy_timeout_ms = 10000;
};

// The embedded store: one SQLite file in WAL mode (readers never wait for
// the writer), a busy time-out, foreign keys on. One object per thread.
// Throws StoreError: Unavailable when the file cannot be opened, is
// read-only or locked; Failed when it is no database.
std::unique_ptr<Database> OpenSqlite(const std::string& path, const SqliteOptions& options = {});

}  // namespace kx410::store
