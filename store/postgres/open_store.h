#pragma once
// The store that a `--store` value or a fleet file's `store` names: a
// PostgreSQL connection string ("postgresql://USER@HOST:PORT/DB" or
// key=value words), or else the path of an SQLite file.

#include <memory>
#include <string>

#include "store/database.h"
#include "store/sqlite_database.h"

namespace kx410::store {

// Opens it. Throws StoreError as the back-end does.
std::unique_ptr<Database> OpenStoreDatabase(const std::string& store, const SqliteOptions& sqlite = {});

// The spool of a fleet file: an SQLite file beside it, named after it
// ("sites/fleet.toml" spools into "sites/fleet.spool.sqlite"), so that two
// fleets in one folder do not share one.
std::string SpoolPathOf(const std::string& fleetFile);

}  // namespace kx410::store
