/*
 * Chooses the back end from the form of the store's name, and derives the spool's path.
 */
#include "store/postgres/open_store.h"

#include <filesystem>

#include "store/postgres/postgres_database.h"

namespace kx410::store {

std::unique_ptr<Database> OpenStoreDatabase(const std::string& store, const SqliteOptions& sqlite) {
  if (IsPostgresConnection(store)) return std::make_unique<PostgresDatabase>(store);
  return OpenSqlite(store, sqlite);
}

std::string SpoolPathOf(const std::string& fleetFile) {
  std::filesystem::path p(fleetFile);
  // Only the last extension is replaced; a name without one gets it appended.
  p.replace_extension(".spool.sqlite");
  return p.string();
}

}  // namespace kx410::store
