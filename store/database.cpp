// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#include "store/database.h"

namespace kx410::store {

// Strict on purpose of type: a real is not rounded to an integer but throws.
std::int64_t AsInt(const Value& v, std::int64_t fallback) {
  if (IsNull(v)) return fallback;
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  throw StoreError(StoreError::Kind::Failed, "store: an integer column holds another type");
}

double AsReal(const Value& v, double fallback) {
  if (IsNull(v)) return fallback;
  if (auto* d = std::get_if<double>(&v)) return *d;
  // A whole number may arrive as an integer even where a real is expected.
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  throw StoreError(StoreError::Kind::Failed, "store: a real column holds another type");
}

std::string AsText(const Value& v, const std::string& fallback) {
  if (IsNull(v)) return fallback;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  throw StoreError(StoreError::Kind::Failed, "store: a text column holds another type");
}

// Starts as NULL and stays so when no row comes, so callers cannot tell a missing row from a NULL
// column.
Value QueryValue(Database& db, const std::string& sql, const std::vector<Value>& params) {
  Value out;
  db.Query(sql, params, [&](const Row& row) {
    if (!row.empty()) out = row.front();
    // One row is enough; false ends the query early.
    return false;
  });
  return out;
}

}  // namespace kx410::store
