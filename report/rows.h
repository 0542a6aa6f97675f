#pragma once
// What the report reads the store through: one streamed query at a time,
// with bound parameters, on SQLite or PostgreSQL. The store's Database has
// this shape; the report asks it nothing else.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace kx410::report {

using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
using CellRow = std::vector<Cell>;
enum class Flavour { Sqlite, Postgres };

class Rows {
 public:
  virtual ~Rows() = default;
  virtual Flavour flavour() const = 0;
  // Parameters are written $1, $2, ... in the SQL. Rows in order; return
  // false to stop early. Throws what the store throws.
  virtual void Query(const std::string& sql, const std::vector<Cell>& params,
                     const std::function<bool(const CellRow&)>& row) = 0;
};

}  // namespace kx410::report
