// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
// Several kx410-fleet workers sharing one fleet through a PostgreSQL
// server, as real processes against real simulated loggers, and the same
// fleet on an SQLite store for comparison:
//
//   build/bench/fleet_workers_bench [--loggers N] [--workers W] [--jobs J] [--baud B]
//
// Starts a server of its own (as the tests do: initdb into a temporary
// folder, a free loopback port) with pg_stat_statements loaded and every
// connection logged, and N kx410-sim --pace loggers, each on a
// pseudo-terminal of its own with a transcript of its line. A logger holds
// a little data (1 to 4 hours at 15-minute intervals, with the short-term
// Leq every 15 seconds), so that the whole bench runs in a minute or two.
//
// Line time: each shape of logger is synced once alone (one kx410-fleet,
// one logger, nothing else running) and its line time read from its
// simulator's transcript, from the first byte on the line to the last.
// The ideal wall time is the sum of every logger's line time over the
// ports in use at once (W workers with J loggers each).
//
// Then W `kx410-fleet sync --worker NAME --jobs J` processes at once, with
// overlapping fleet files: each logger is on the lists of two workers (of
// all but one), in a different order on each. Reported: whether every
// measurement is stored exactly once (counted in the database against
// what the logger alone stored), the wall time against the ideal, the
// polls and skips of the workers' end tables, and the database round trips
// per logger as the server counts them: the statements in
// pg_stat_statements, and the connections in the server's log.
//
// Last, the same loggers synced by one kx410-fleet without --worker into
// one SQLite file with --jobs W x J: as many ports in use, the same ideal.
// (Workers without leases, on an SQLite file each, would each poll every
// logger on their list.)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/options.h"
#include "platform/posix/launch.h"
#include "store/database.h"
#include "store/postgres/leases.h"
#include "store/postgres/postgres_database.h"
#include "store/sqlite_database.h"
#include "store/store.h"
#include "tests/postgres_cluster.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace kx410;
using Wall = std::chrono::steady_clock;

namespace {

constexpr int kShapes = 4;  // 1 to 4 hours of data

double Since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::uintmax_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Starts kx410-fleet in `folder`, its streams into `tag`.out and `tag`.err there.
pid_t StartFleet(const fs::path& folder, const std::string& tag, const std::vector<std::string>& args) {
  return StartWithOutputs(KX410_FLEET_PROGRAM, args, (folder / (tag + ".out")).string(),
                          (folder / (tag + ".err")).string(), folder.string());
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The seconds a logger's line carried bytes after the first `from` bytes of
// its simulator's transcript: each poll is a burst of bytes (the logger's
// own pauses are at most 200 ms), and bursts more than two seconds apart are
// polls of their own.
double LineSeconds(const fs::path& transcript, std::uintmax_t from) {
  std::ifstream in(transcript);
  in.seekg(static_cast<std::streamoff>(from));
  double total = 0, first = -1, last = -1;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("host>logger") == std::string::npos && line.find("logger>host") == std::string::npos) continue;
    const double t = std::strtod(line.c_str(), nullptr);
    if (first < 0 || t - last > 2.0) {
      if (first >= 0) total += last - first;
      first = t;
    }
    last = t;
  }
  if (first >= 0) total += last - first;
  return total;
}

struct Expected {
  std::int64_t measurements = 0, intervals = 0, shortLeq = 0;
};

Expected Counts(store::Database& db) {
  Expected e;
  e.measurements = store::AsInt(store::QueryValue(db, "SELECT count(*) FROM measurements"));
  e.intervals = store::AsInt(store::QueryValue(db, "SELECT count(*) FROM intervals"));
  e.shortLeq = store::AsInt(store::QueryValue(db, "SELECT count(*) FROM short_leq"));
  return e;
}

// Every logger's measurements, interval and short Leq rows in the store,
// each against what the same logger stored alone: true when all are there
// and none more (the store's keys keep a second copy out; a count past
// the expected would show one stored under another key).
bool StoredOnce(store::Database& db, const std::vector<std::string>& serials, const std::vector<Expected>& want,
                std::string& why) {
  std::map<std::string, Expected> got;
  db.Query(
      "SELECT m.serial, count(DISTINCT m.id), (SELECT count(*) FROM intervals i JOIN measurements n ON "
      "n.id = i.measurement_id WHERE n.serial = m.serial), (SELECT count(*) FROM short_leq s JOIN "
      "measurements n ON n.id = s.measurement_id WHERE n.serial = m.serial) FROM measurements m GROUP BY m.serial",
      {}, [&](const store::Row& r) {
        got[store::AsText(r[0])] = {store::AsInt(r[1]), store::AsInt(r[2]), store::AsInt(r[3])};
        return true;
      });
  if (got.size() != serials.size()) {
    why = std::to_string(got.size()) + " loggers in the store, not " + std::to_string(serials.size());
    return false;
  }
  for (size_t i = 0; i < serials.size(); ++i) {
    const auto g = got.find(serials[i]);
    const Expected& w = want[i];
    if (g == got.end() || g->second.measurements != w.measurements || g->second.intervals != w.intervals ||
        g->second.shortLeq != w.shortLeq) {
      why = "logger " + serials[i] + " has other rows than alone";
      return false;
    }
  }
  return true;
}

struct Outcome {
  std::string what, processes;
  int ports = 0;
  double wall = 0, lineInRun = 0;
  int exitFailures = 0, polls = 0, held = 0, other = 0;
  bool once = false;
  std::string why;
  double statements = -1, connections = -1;  // per logger; none for SQLite
};

// Rows of the end tables: polled ("done"), skipped as another worker's
// (held by it, or polled by it during the run), and anything else (a
// failure).
void Tally(const std::string& tables, Outcome& o) {
  int rows = 0;
  for (size_t at = 0, nl; (nl = tables.find('\n', at)) != std::string::npos; at = nl + 1)
    if (tables.compare(at, 5, "name ") != 0) ++rows;
  o.polls = Count(tables, " done ");
  o.held = Count(tables, " held by ") + Count(tables, " by another worker");
  o.other = rows - o.polls - o.held;
}

}  // namespace

int main(int argc, char** argv) {
  const int loggers = bench::IntOption(argc, argv, "--loggers", 200);
  const int workers = bench::IntOption(argc, argv, "--workers", 3);
  const int jobs = bench::IntOption(argc, argv, "--jobs", 8);
  const int baud = bench::IntOption(argc, argv, "--baud", 9600);
  if (loggers < kShapes || loggers > 7000 || workers < 1 || jobs < 1) {
    std::cerr << "usage: fleet_workers_bench [--loggers 4..7000] [--workers W] [--jobs J] [--baud B]\n";
    return 2;
  }
  const fs::path folder = fs::temp_directory_path() / ("kx410-workers-bench-" + std::to_string(getpid()));
  fs::create_directories(folder / "lines");
  const std::string sim = KX410_SIM_PROGRAM;

  // The loggers: serials 41-30-00 on (a middle group under 30 is the older
  // model, which the console refuses), shape i % 4.
  std::vector<std::unique_ptr<SimulatorProcess>> sims;
  std::vector<std::string> serials;
  std::vector<fs::path> transcripts;
  for (int i = 0; i < loggers; ++i) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "41-%02d-%02d", 30 + i % 70, i / 70);
    serials.push_back(std::string(serial).erase(5, 1).erase(2, 1));
    transcripts.push_back(folder / "lines" / (std::to_string(i) + ".txt"));
    sims.push_back(std::make_unique<SimulatorProcess>(
        sim,
        std::vector<std::string>{"--pace", "--baud", std::to_string(baud), "--serial", serial, "--option", "1=1",
                                 "--prefill", std::to_string(1 + i % kShapes) + ":15:15", "--transcript",
                                 transcripts.back().string()},
        10000, true));
  }
  auto loggerEntry = [&](int i) {
    return "[[logger]]\nname = \"l" + std::to_string(i) + "\"\nport = \"" +
           sims[static_cast<size_t>(i)]->device() + "\"\n";
  };
  const std::string defaults = "[defaults]\nbaud = " + std::to_string(baud) + "\n";

  // Each shape alone: its line time and what it stores.
  std::vector<double> lineAlone(kShapes);
  std::vector<Expected> shapeRows(kShapes);
  for (int s = 0; s < kShapes; ++s) {
    const fs::path one = folder / ("alone-" + std::to_string(s));
    fs::create_directories(one);
    Write(one / "fleet.toml", "store = \"alone.sqlite\"\n" + defaults + loggerEntry(s));
    const auto from = SizeOf(transcripts[static_cast<size_t>(s)]);
    if (const int st = WaitFor(StartFleet(one, "run", {"--quiet", "sync"})); st != 0) {
      std::cerr << "logger l" << s << " alone: exit " << st << "\n" << Read(one / "run.err");
      return 1;
    }
    lineAlone[static_cast<size_t>(s)] = LineSeconds(transcripts[static_cast<size_t>(s)], from);
    shapeRows[static_cast<size_t>(s)] = Counts(*store::OpenSqlite((one / "alone.sqlite").string()));
  }
  std::vector<Expected> want;
  double lineTotal = 0;
  for (int i = 0; i < loggers; ++i) {
    want.push_back(shapeRows[static_cast<size_t>(i % kShapes)]);
    lineTotal += lineAlone[static_cast<size_t>(i % kShapes)];
  }
  const int ports = std::min(loggers, workers * jobs);
  const double ideal = lineTotal / ports;
  auto lineInRun = [&](const std::vector<std::uintmax_t>& from) {
    double total = 0;
    for (int i = 0; i < loggers; ++i)
      total += LineSeconds(transcripts[static_cast<size_t>(i)], from[static_cast<size_t>(i)]);
    return total;
  };
  auto marks = [&] {
    std::vector<std::uintmax_t> m;
    for (const auto& t : transcripts) m.push_back(SizeOf(t));
    return m;
  };

  std::vector<Outcome> outcomes;
  std::map<std::string, double> kinds;  // PostgreSQL statements per logger, by what they do
  {
    // The server: every statement counted by pg_stat_statements, every
    // connection written to its log, room for W workers' J loggers each
    // with a connection, and their lease renewers.
    const int connections = std::max(60, workers * (jobs + 2) + 10);
    test::PostgresCluster cluster(
        "-c shared_preload_libraries=pg_stat_statements -c log_connections=on"
        " -c max_connections=" +
        std::to_string(connections));
    cluster.CreateDatabase("fleet");
    const std::string uri = cluster.Uri("fleet");
    auto connect = [&] { return std::make_unique<store::PostgresDatabase>(uri, cluster.passfile().string()); };
    {
      // The tables made beforehand, as a shared store in service has them.
      auto d = connect();
      d->Exec("CREATE EXTENSION pg_stat_statements");
      store::Store made(*d);
      store::Leases(*d, "setup", std::chrono::seconds(600)).CreateTable();
      d->Exec("SELECT pg_stat_statements_reset()");
    }
    const fs::path shared = folder / "shared";
    fs::create_directories(shared);
    const std::string storeLine = "store = \"" + uri + "?passfile=" + cluster.passfile().string() + "\"\n";
    for (int w = 0; w < workers; ++w) {
      std::vector<int> list;
      for (int i = 0; i < loggers; ++i)
        if (workers < 2 || i % workers != w) list.push_back(i);
      const size_t from = list.size() * static_cast<size_t>(w) / static_cast<size_t>(workers);
      std::string text = storeLine + defaults;
      for (size_t k = 0; k < list.size(); ++k) text += loggerEntry(list[(from + k) % list.size()]);
      Write(shared / ("w" + std::to_string(w) + ".toml"), text);
    }
    const fs::path serverLog = cluster.folder() / "server.log";
    const auto logFrom = SizeOf(serverLog);
    const auto lineFrom = marks();
    Outcome o;
    o.what = "PostgreSQL";
    o.processes = std::to_string(workers) + " x --worker --jobs " + std::to_string(jobs);
    o.ports = ports;
    const auto began = Wall::now();
    std::vector<pid_t> pids;
    for (int w = 0; w < workers; ++w)
      pids.push_back(StartFleet(shared, "w" + std::to_string(w),
                                {"--fleet", "w" + std::to_string(w) + ".toml", "--quiet", "--jobs",
                                 std::to_string(jobs), "--worker", "host-" + std::to_string(w), "sync"}));
    std::string tables;
    for (int w = 0; w < workers; ++w) {
      if (const int st = WaitFor(pids[static_cast<size_t>(w)]); st != 0) {
        ++o.exitFailures;
        std::cerr << "worker host-" << w << ": exit " << st << "\n"
                  << Read(shared / ("w" + std::to_string(w) + ".err"));
      }
      tables += Read(shared / ("w" + std::to_string(w) + ".out"));
    }
    o.wall = Since(began);
    const std::string log = Read(serverLog).substr(logFrom);
    o.lineInRun = lineInRun(lineFrom);
    Tally(tables, o);
    o.connections = static_cast<double>(Count(log, "connection authorized: user=kx410 database=fleet")) / loggers;

    auto d = connect();
    o.once = StoredOnce(*d, serials, want, o.why);
    long statements = 0;
    d->Query(
        "SELECT query, calls FROM pg_stat_statements WHERE dbid = (SELECT oid FROM pg_database WHERE datname = "
        "current_database()) AND query NOT LIKE '%pg_stat_statements%'",
        {}, [&](const store::Row& r) {
          const std::string q = store::AsText(r[0]);
          const std::int64_t calls = store::AsInt(r[1]);
          statements += calls;
          std::string kind = "other";
          if (q.find("leases") != std::string::npos) kind = "leases";
          else if (q.starts_with("INSERT INTO intervals") || q.starts_with("INSERT INTO short_leq") ||
                   q.starts_with("INSERT INTO rejected"))
            kind = "record rows";
          else if (q == "BEGIN" || q == "COMMIT" || q == "ROLLBACK") kind = "begin, commit";
          kinds[kind] += static_cast<double>(calls) / loggers;
          return true;
        });
    o.statements = static_cast<double>(statements) / loggers;
    outcomes.push_back(o);
  }
  {
    const fs::path local = folder / "sqlite";
    fs::create_directories(local);
    std::string text = "store = \"fleet.sqlite\"\n" + defaults;
    for (int i = 0; i < loggers; ++i) text += loggerEntry(i);
    Write(local / "fleet.toml", text);
    const auto lineFrom = marks();
    Outcome o;
    o.what = "SQLite";
    o.processes = "1 x --jobs " + std::to_string(ports);
    o.ports = ports;
    const auto began = Wall::now();
    if (const int st = WaitFor(StartFleet(local, "run", {"--quiet", "--jobs", std::to_string(ports), "sync"}));
        st != 0) {
      ++o.exitFailures;
      std::cerr << "the SQLite run: exit " << st << "\n" << Read(local / "run.err");
    }
    o.wall = Since(began);
    o.lineInRun = lineInRun(lineFrom);
    Tally(Read(local / "run.out"), o);
    o.once = StoredOnce(*store::OpenSqlite((local / "fleet.sqlite").string()), serials, want, o.why);
    outcomes.push_back(o);
  }

  std::printf("fleet_workers_bench: %d kx410-sim --pace loggers at %d baud, each on a pseudo-terminal\n", loggers,
              baud);
  std::printf("  line time of a logger alone (its transcript, first byte to last):");
  for (int s = 0; s < kShapes; ++s)
    std::printf("%s %d h: %.2f s (%lld records, %lld short Leq)", s ? "," : "", s + 1,
                lineAlone[static_cast<size_t>(s)],
                static_cast<long long>(shapeRows[static_cast<size_t>(s)].intervals),
                static_cast<long long>(shapeRows[static_cast<size_t>(s)].shortLeq));
  std::printf("\n  sum of the line times %.1f s over %d ports in use: ideal %.2f s\n\n", lineTotal, ports, ideal);
  std::printf("%-10s  %-22s  %5s  %7s  %7s  %7s  %5s  %7s  %6s  %-11s  %10s  %11s  %12s\n", "store", "processes",
              "ports", "wall s", "ideal s", "x ideal", "polls", "skipped", "failed", "stored once", "statements",
              "connections", "line s in run");
  std::printf("%-10s  %-22s  %5s  %7s  %7s  %7s  %5s  %7s  %6s  %-11s  %10s  %11s  %12s\n", "", "", "", "", "", "",
              "", "", "", "", "per logger", "per logger", "");
  bool ok = true;
  for (const Outcome& o : outcomes) {
    auto figure = [](double v) {
      char t[32];
      if (v < 0) return std::string("-");
      std::snprintf(t, sizeof t, "%.1f", v);
      return std::string(t);
    };
    std::printf("%-10s  %-22s  %5d  %7.2f  %7.2f  %7.2f  %5d  %7d  %6d  %-11s  %10s  %11s  %12.1f\n",
                o.what.c_str(), o.processes.c_str(), o.ports, o.wall, ideal, o.wall / ideal, o.polls, o.held,
                o.other + o.exitFailures, o.once ? "yes" : "NO", figure(o.statements).c_str(),
                figure(o.connections).c_str(), o.lineInRun);
    if (!o.once) std::printf("  %s: %s\n", o.what.c_str(), o.why.c_str());
    ok = ok && o.once && o.exitFailures == 0 && o.other == 0;
  }
  std::printf("\nPostgreSQL statements per logger, by what they do:");
  bool first = true;
  for (const auto& [kind, n] : kinds) {
    std::printf("%s %s %.1f", first ? "" : ",", kind.c_str(), n);
    first = false;
  }
  std::printf("\n(SQLite has no round trips: its statements are calls into the library in the process.)\n");
  sims.clear();
  fs::remove_all(folder);
  return ok ? 0 : 1;
}
