#pragma once
// The report's page: one self-contained index.html (inline style, no
// script, images beside it by relative name) with the fleet table, then
// per logger its time history, its daily levels as a chart and as a table,
// and its exceedances. Every number of a table stands in the page as text.
// Pure.

#include <string>
#include <vector>

#include "report/options.h"
#include "report/store_reader.h"
#include "report/table.h"

namespace kx410::report {

struct LoggerSection {
  std::string name;
  std::vector<indicators::Daily> days;
  std::vector<TableRow> rows;  // the daily rows with their limits
  std::string historyImage;    // file names beside index.html
  std::string dailyImage;
  long long records = 0;  // interval records in the period
};

std::string HtmlText(const std::string& text);

std::string IndexHtml(const Options& options, const std::string& timeZone, const std::vector<FleetRow>& fleet,
                      const std::vector<LoggerSection>& loggers);

}  // namespace kx410::report
