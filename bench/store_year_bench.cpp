// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
// A store holding a year of 15-minute intervals of many loggers, generated
// through the store's own inserts, measured: its size on disk, and the
// real kx410-batch export of one logger's day and of one logger's year,
// each's wall time and peak memory (the program's maximum resident set, as
// the kernel counts it), on this store and on one a tenth its size, so
// that memory growing with the store would show.
//
//   build/bench/store_year_bench [--loggers N] [--keep]
//
// Each logger keeps one measurement a month (buffers 1 to 8 in turn), as a
// logger downloaded and cleared monthly would: 12 x 2920 records a year.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "store/sqlite_database.h"
#include "store/store.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace kx410;
using Wall = std::chrono::steady_clock;

namespace {

double Since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

std::string Iso(int64_t seconds) {
  const int64_t rest = seconds % 86400;
  const kx410::CivilDate date = kx410::CivilFromDays(seconds / 86400);
  const int64_t y = date.year, m = date.month, d = date.day;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", int(y), int(m), int(d), int(rest / 3600),
                int(rest / 60 % 60), int(rest % 60));
  return text;
}

constexpr int64_t k2026 = 1767225600;  // 2026-01-01T00:00:00

void Generate(const fs::path& path, int loggers) {
  auto db = store::OpenSqlite(path.string());
  store::Store st(*db);
  uint32_t noise = 12345;
  for (int l = 0; l < loggers; ++l) {
    const std::string serial = std::to_string(100000 + l);
    for (int month = 0; month < 12; ++month) {
      store::MeasurementRow m;
      m.serial = serial;
      m.buffer = month % 8 + 1;
      const int64_t from = k2026 + int64_t{month} * 2920 * 900;
      m.start = Iso(from);
      m.stop = Iso(from + 2920 * 900);
      m.title = "Site " + std::to_string(l);
      m.intervalMin = 15;
      m.weighting = "A";
      m.response = "F";
      m.preReferenceDb = 94.0;
      m.postReferenceDb = 94.1;
      m.complete = true;
      std::vector<store::IntervalRow> rows(2920);
      for (int i = 0; i < 2920; ++i) {
        store::IntervalRow& r = rows[static_cast<size_t>(i)];
        r.seq = i + 1;
        r.loggerTime = Iso(from + int64_t{i + 1} * 900);
        r.utc = r.loggerTime + "Z";
        noise = noise * 1103515245 + 12345;
        const double base = 40 + (noise >> 16) % 40 / 2.0;
        for (size_t k = 0; k < 10; ++k) r.levels[k] = base + (9 - static_cast<double>(k)) * 1.5;
        r.battery = 90;
        r.temperatureC = 12.5;
        r.samples = 7200;
      }
      st.StoreMeasurement(m, rows, {}, {});
    }
  }
}

struct Run {
  double seconds = 0;
  long peakKib = 0;
  int status = -1;
};

Run Export(const std::string& batch, const fs::path& store, const std::vector<std::string>& filter) {
  std::vector<std::string> args = {batch, "export", "--store", store.string(), "--out", "/dev/null"};
  args.insert(args.end(), filter.begin(), filter.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t = Wall::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, batch.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  return {Since(t), u.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

int main(int argc, char** argv) {
  int loggers = 50;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--loggers" && i + 1 < argc) loggers = std::stoi(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::cerr << "usage: store_year_bench [--loggers N] [--keep]\n";
      return 2;
    }
  }
  const std::string batch = KX410_BATCH_PROGRAM;
  const fs::path folder = fs::temp_directory_path() / ("kx410-store-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::cout << std::fixed << std::setprecision(2);
  for (const int n : {std::max(1, loggers / 10), loggers}) {
    const fs::path path = folder / ("year" + std::to_string(n) + ".sqlite");
    const auto t = Wall::now();
    Generate(path, n);
    const double made = Since(t);
    const double mib = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
    std::cout << n << " loggers, " << int64_t{n} * 12 * 2920 << " interval rows: generated in " << made << " s, "
              << mib << " MiB on disk (" << mib * 1024 * 1024 / (double(n) * 12 * 2920) << " bytes a row)\n";
    const std::string serial = std::to_string(100000 + n / 2);
    const Run day = Export(batch, path,
                           {"--serial", serial, "--from", "2026-06-15T00:00:00Z", "--to", "2026-06-16T00:00:00Z"});
    const Run year = Export(batch, path, {"--serial", serial});
    std::cout << "  export of one logger's day:  " << day.seconds * 1000 << " ms, peak " << day.peakKib
              << " KiB (exit " << day.status << ")\n"
              << "  export of one logger's year: " << year.seconds * 1000 << " ms, peak " << year.peakKib
              << " KiB (exit " << year.status << ")\n";
  }
  if (!keep) fs::remove_all(folder);
  else std::cout << "kept in " << folder << "\n";
  return 0;
}
