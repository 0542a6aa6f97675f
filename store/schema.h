// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#pragma once
// The store's tables, for each engine. Scripts, the reports and outside
// checks read these names and columns: they only ever grow. Each version's
// statements take a store of the version before to this one, in place.

#include <string>
#include <vector>

#include "store/database.h"

namespace kx410::store {

inline constexpr int kSchemaVersion = 1;

// The statements that take a store at `from` (0: empty) to kSchemaVersion,
// one statement each, in order.
std::vector<std::string> SchemaUpgrade(Dialect dialect, int from);

}  // namespace kx410::store
