// The report on a generated store of 50 loggers with 15-minute intervals:
// the indicators of 30 days (144,000 intervals) and of a year (1.75
// million), and the HTML report of 30 days, each in a child process of its
// own so that its peak memory is its alone. The 30 days are also asked of
// the year's store: memory must not grow with what the store holds beyond
// the dates and loggers asked for.
//
//   report_bench [FOLDER]   (default: a new folder in the temporary folder)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "report/run.h"
#include "report/store_reader.h"
#include "store/sqlite_database.h"

namespace {

using namespace std::chrono_literals;
using Wall = std::chrono::steady_clock;
namespace store = kx410::store;

// Serials run from 00010000 to 00010049 and names from site-1 to site-50. The printed labels state
// the 50 loggers and the interval counts as fixed text, so they have to be changed along with
// this.
constexpr int kLoggers = 50;
// Generate also writes 96 intervals to a day and 4 to an hour as plain numbers, which hold only
// for 15 minutes.
constexpr int kMinutes = 15;

// Plain CREATE TABLE statements, so Generate needs a database that does not hold these tables yet.
const char* const kSchema[] = {
    "CREATE TABLE loggers(serial TEXT PRIMARY KEY, name TEXT, first_contact_utc TEXT, last_contact_utc TEXT)",
    "CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT, serial TEXT, utc TEXT, logger_clock TEXT,"
    " clock_offset_s REAL, battery_percent INTEGER, temperature_c REAL, memory_used_percent INTEGER,"
    " logging INTEGER, current_buffer INTEGER, outcome TEXT, exit_status INTEGER)",
    "CREATE TABLE measurements(id INTEGER PRIMARY KEY, serial TEXT, buffer INTEGER, start TEXT, stop TEXT,"
    " title TEXT, interval_min INTEGER, weighting TEXT, response TEXT, pre_reference_db REAL,"
    " post_reference_db REAL, clock_offset_s REAL, complete INTEGER, UNIQUE(serial, buffer, start))",
    "CREATE TABLE intervals(measurement_id INTEGER, seq INTEGER, logger_time TEXT, utc TEXT, lmax REAL, l1 REAL,"
    " l5 REAL, l10 REAL, l50 REAL, l90 REAL, l95 REAL, l99 REAL, lmin REAL, leq REAL, battery REAL,"
    " pressure REAL, temperature_c REAL, samples INTEGER, marker TEXT, PRIMARY KEY(measurement_id, seq))",
};

// Each logger a measurement per 30 days, a quiet night and a busier day.
void Generate(const std::string& path, int days) {
  const auto db = store::OpenSqlite(path);
  for (const char* sql : kSchema) db->Exec(sql);
  const auto first = date::sys_days{date::year{2026} / 1 / 1};
  long long id = 0;
  for (int l = 0; l < kLoggers; ++l) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08d", 10000 + l);
    // One transaction per logger: outside one, SQLite would commit each of the 2,880 inserts (30
    // days) or 35,040 (a year) by itself.
    store::Transaction t(*db);
    db->Exec("INSERT INTO loggers VALUES ($1, $2, NULL, NULL)",
             {std::string(serial), "site-" + std::to_string(l + 1)});
    db->Exec(
        "INSERT INTO contacts(name, serial, utc, clock_offset_s, battery_percent, memory_used_percent, outcome)"
        " VALUES ($1, $2, '2027-01-01T06:00:00Z', 1.5, 80, 40, 'done')",
        {"site-" + std::to_string(l + 1), std::string(serial)});
    // 30 days give 30 * 24 * 60 / 15 = 2,880 records.
    const int records = days * 24 * 60 / kMinutes;
    int seq = 0;
    for (int r = 0; r < records; ++r) {
      // True at r = 0, so id is set before the first interval uses it. A year gives 13
      // measurements, the last with the 480 records of the remaining 5 days.
      if (r % (30 * 96) == 0) {
        // Buffers go round from 1 to 8, so the ninth measurement (r = 23040) is in buffer 1 again;
        // its start text, m23040, keeps it distinct under the UNIQUE rule.
        db->Exec(
            "INSERT INTO measurements(serial, buffer, start, interval_min, complete) VALUES ($1, $2, $3, $4, 1)",
            {std::string(serial), std::int64_t{r / (30 * 96) % 8 + 1}, "m" + std::to_string(r),
             std::int64_t{kMinutes}});
        // The row just inserted has the largest id, as SQLite numbers new rows upwards and nothing
        // is deleted here.
        id = store::AsInt(store::QueryValue(*db, "SELECT MAX(id) FROM measurements"));
        seq = 0;
      }
      // The first record is stamped 00:15 on 1 January and the last of 30 days 00:00 on 31
      // January.
      const auto stamp = first + std::chrono::minutes{kMinutes * (r + 1)};
      // The integer division comes before the cast, so four records share a whole hour: r = 95
      // gives 23.
      const double hour = static_cast<double>((r % 96) / 4);
      // The sine is lowest at hour 2 (38) and highest at hour 14 (62). The remainder term adds a
      // repeatable scatter of 0 to 4.95 and the logger 0 to 4, so each run generates the same
      // levels.
      const double leq = 50 + 12 * std::sin((hour - 8) / 24 * 2 * M_PI) + (r * 7919 % 100) / 20.0 + l % 5;
      db->Exec("INSERT INTO intervals(measurement_id, seq, utc, leq, l90) VALUES ($1, $2, $3, $4, $5)",
               {std::int64_t{id}, std::int64_t{seq++}, kx410::report::UtcText(stamp), leq, leq - 8});
    }
    t.Commit();
  }
}

// Runs `work` in a child; prints its wall time and peak memory.
void Measure(const std::string& what, const std::function<int()>& work) {
  std::cout.flush();
  const auto start = Wall::now();
  const pid_t pid = fork();
  // _exit ends the child without running the exit handlers or flushing the stdio buffers copied
  // from the parent; the result of work becomes the exit status.
  if (pid == 0) _exit(work());
  int status = 0;
  rusage use{};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the largest peak of
  // all children so far.
  wait4(pid, &status, 0, &use);
  const double seconds = std::chrono::duration<double>(Wall::now() - start).count();
  // Linux counts ru_maxrss in kilobytes. An exception that escapes work aborts the child, which
  // also prints as FAILED.
  std::printf("%-52s %7.2f s  peak %6.1f MB  %s\n", what.c_str(), seconds,
              static_cast<double>(use.ru_maxrss) / 1024.0,
              WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "ok" : "FAILED");
}

int Report(const std::string& path, std::vector<std::string> args) {
  const auto db = store::OpenSqlite(path, store::SqliteOptions{.read_only = true});
  // Text written to sink stays in the child's memory and counts towards its peak; only the
  // messages in err are shown.
  std::ostringstream sink, err;
  const int status = kx410::report::RunReport(args, *db, {}, sink, err, "report_bench");
  std::cerr << err.str();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path folder = argc > 1 ? fs::path(argv[1])
                             : fs::temp_directory_path() / ("kx410-report-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string month = (folder / "month.sqlite").string(), year = (folder / "year.sqlite").string();
  // The comma turns the void call into the 0 that Measure takes as success. Both stores must be on
  // disk before the reports below, since the children share nothing but files.
  Measure("generate 50 loggers x 30 days (144,000 intervals)", [&] { return Generate(month, 30), 0; });
  Measure("generate 50 loggers x 365 days (1,752,000 intervals)", [&] { return Generate(year, 365), 0; });
  std::printf("store sizes: 30 days %.1f MB, a year %.1f MB\n", static_cast<double>(fs::file_size(month)) / 1e6,
              static_cast<double>(fs::file_size(year)) / 1e6);
  // London keeps UTC in January, so these local days match the generated stamps.
  const std::vector<std::string> days30 = {
      "--from",     "2026-01-01",    "--to",     "2026-01-30",
      "--timezone", "Europe/London", "--limits", "day=55,evening=50,night=45,lden=55"};
  // Puts the command and its extra options before the shared ones; a is a copy, so days30 stays as
  // it is for the next call.
  const auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.begin(), more.begin(), more.end());
    return a;
  };
  Measure("indicators, 50 loggers x 30 days", [&] { return Report(month, with(days30, {"indicators"})); });
  Measure("indicators --hourly, 50 loggers x 30 days", [&] {
    return Report(month, with(days30, {"indicators", "--hourly"}));
  });
  // Same question as the first measurement, so the two peaks can be compared directly.
  Measure("indicators, 50 loggers x 30 days, from the year's store",
          [&] { return Report(year, with(days30, {"indicators"})); });
  Measure("indicators, 50 loggers x a year", [&] {
    return Report(year,
                  {"indicators", "--from", "2026-01-01", "--to", "2026-12-31", "--timezone", "Europe/London"});
  });
  Measure("indicators, 1 logger x a year", [&] {
    return Report(year, {"indicators", "--from", "2026-01-01", "--to", "2026-12-31", "--timezone", "Europe/London",
                         "--logger", "site-7"});
  });
  Measure("html, 50 loggers x 30 days", [&] {
    return Report(month, with(days30, {"html", "--out", (folder / "html").string()}));
  });
  // A second output folder keeps these files out of the size summed below.
  Measure("html, 50 loggers x 30 days, from the year's store", [&] {
    return Report(year, with(days30, {"html", "--out", (folder / "html-year").string()}));
  });
  std::uintmax_t html = 0;
  for (const auto& e : fs::directory_iterator(folder / "html")) html += e.file_size();
  std::printf("html report: %.1f MB in %s\n", static_cast<double>(html) / 1e6, (folder / "html").c_str());
  // A folder named on the command line is kept, with its stores and reports.
  if (argc <= 1) fs::remove_all(folder);
  return 0;
}
