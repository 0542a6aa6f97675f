#include "report/store_reader.h"

#include <algorithm>
#include <cstdio>

namespace kx410::report {

namespace {

// A record's stamp is the time the logger wrote it: the end of its
// interval, which began interval_min minutes earlier.
constexpr bool kStampEndsInterval = true;

std::optional<double> Real(const store::Value& c) {
  if (const auto* d = std::get_if<double>(&c)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&c)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<long long> Integer(const store::Value& c) {
  if (const auto* i = std::get_if<std::int64_t>(&c)) return *i;
  if (const auto* d = std::get_if<double>(&c)) return static_cast<long long>(*d);
  return std::nullopt;
}

std::string Text(const store::Value& c) {
  if (const auto* s = std::get_if<std::string>(&c)) return *s;
  return "";
}

}  // namespace

std::optional<indicators::UtcSeconds> ParseUtc(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6)
    return std::nullopt;
  size_t at = static_cast<size_t>(n);
  if (at < text.size() && text[at] == '.')
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9';) ++at;
  if (text.substr(at) != "Z") return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                 date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return date::sys_days{ymd} + std::chrono::hours{h} + std::chrono::minutes{mi} + std::chrono::seconds{s};
}

std::string UtcText(indicators::UtcSeconds t) { return date::format("%FT%TZ", t); }

bool StoreReader::HasTable(const std::string& table) {
  bool found = false;
  const std::string sql = rows_.dialect() == store::Dialect::Sqlite
                              ? "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1"
                              : "SELECT 1 FROM information_schema.tables WHERE table_name = $1";
  rows_.Query(sql, {table}, [&](const store::Row&) {
    found = true;
    return false;
  });
  return found;
}

std::vector<std::string> StoreReader::LoggerNames() {
  std::vector<std::string> names;
  rows_.Query("SELECT DISTINCT COALESCE(name, serial) FROM loggers ORDER BY 1", {}, [&](const store::Row& r) {
    names.push_back(Text(r[0]));
    return true;
  });
  return names;
}

void StoreReader::ForEachRecord(const std::string& name, indicators::UtcSeconds from, indicators::UtcSeconds to,
                                const std::function<void(const Record&)>& each) {
  // Led by the logger's measurements (found by serial) into their
  // intervals by the intervals' key: SQLite takes CROSS JOIN as the order
  // to join in, and without it would scan every interval of the store for
  // each logger (PostgreSQL plans it as an inner join either way). No sort,
  // so nothing is held but the row being read.
  const std::string sql =
      "SELECT i.utc, m.interval_min, i.leq, i.l90, i.marker"
      " FROM loggers l CROSS JOIN measurements m CROSS JOIN intervals i"
      " WHERE m.serial = l.serial AND i.measurement_id = m.id"
      " AND COALESCE(l.name, l.serial) = $1 AND i.utc >= $2 AND i.utc < $3";
  rows_.Query(sql, {name, UtcText(from), UtcText(to)}, [&](const store::Row& r) {
    const auto stamp = ParseUtc(Text(r[0]));
    const auto minutes = Integer(r[1]);
    if (!stamp || !minutes || *minutes <= 0) return true;  // not a time this report can place
    Record rec;
    rec.interval.length = std::chrono::minutes{*minutes};
    rec.interval.start = kStampEndsInterval ? *stamp - rec.interval.length : *stamp;
    rec.interval.leq = Real(r[2]);
    rec.interval.marker = !std::holds_alternative<std::monostate>(r[4]) && !Text(r[4]).empty();
    rec.l90 = Real(r[3]);
    each(rec);
    return true;
  });
}

FleetRow StoreReader::Fleet(const std::string& name) {
  FleetRow row;
  row.name = name;
  rows_.Query(
      "SELECT serial, last_contact_utc FROM loggers WHERE COALESCE(name, serial) = $1"
      " ORDER BY last_contact_utc DESC",
      {name}, [&](const store::Row& r) {
        row.serial = Text(r[0]);
        row.lastContactUtc = Text(r[1]);
        return false;
      });
  // The latest contact of the logger, and the latest one that read its status.
  const std::string who =
      "(name = $1 OR serial IN (SELECT serial FROM loggers WHERE COALESCE(name, serial) = $1))";
  rows_.Query("SELECT utc, outcome FROM contacts WHERE " + who + " ORDER BY utc DESC, id DESC", {name},
              [&](const store::Row& r) {
                row.lastContactUtc = std::max(row.lastContactUtc, Text(r[0]));
                row.lastOutcome = Text(r[1]);
                return false;
              });
  rows_.Query("SELECT battery_percent, memory_used_percent, clock_offset_s FROM contacts WHERE " + who +
                  " AND battery_percent IS NOT NULL ORDER BY utc DESC, id DESC",
              {name}, [&](const store::Row& r) {
                row.batteryPercent = Integer(r[0]);
                row.memoryUsedPercent = Integer(r[1]);
                row.clockOffsetS = Real(r[2]);
                return false;
              });
  // The fleet keeps alerts; a store that only the batch has filled has none.
  if (HasTable("alerts"))
    rows_.Query("SELECT kind, text FROM alerts WHERE name = $1 AND cleared_utc IS NULL ORDER BY raised_utc, id",
                {name}, [&](const store::Row& r) {
                  row.openAlerts.push_back(Text(r[0]) + (Text(r[1]).empty() ? "" : ": " + Text(r[1])));
                  return true;
                });
  return row;
}

}  // namespace kx410::report
