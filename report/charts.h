#pragma once
// The report's charts, drawn by cairo as SVG documents: the time history
// of a logger's interval Leq and L90, and its daily Ld, Le, Ln and Lden
// with the limits. Pure: values in, the SVG text out.

#include <optional>
#include <string>
#include <vector>

#include "indicators/indicators.h"
#include "report/options.h"

namespace kx410::report {

struct HistoryPoint {
  indicators::UtcSeconds start{};
  std::chrono::seconds length{0};
  std::optional<double> leq;
  std::optional<double> l90;
};

// Points in any order; the axis runs from `from` to `to` with a mark at
// each local midnight in `zone`.
std::string TimeHistorySvg(std::vector<HistoryPoint> points, indicators::UtcSeconds from,
                           indicators::UtcSeconds to, const date::time_zone& zone);

std::string DailySvg(const std::vector<indicators::Daily>& days, const Limits& limits);

}  // namespace kx410::report
