#include "fleet/program.h"

#include <mutex>

#include "batch/outcome.h"
#include "batch/ports.h"
#include "common/failure.h"
#include "fleet/command_line.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_store.h"
#include "fleet/scheduler.h"
#include "fleet/status.h"
#include "fleet/summary.h"
#include "kx410_version.h"
#include "platform/posix/ports_file.h"
#include "store/postgres/open_store.h"
#include "store/postgres/spool.h"
#include "store/postgres/turns.h"
#include "store/sqlite_database.h"

namespace kx410::fleet {

namespace {

// A problem that ends the run before any logger is dialled.
struct Refusal {
  int status;
  std::string text;
};

std::filesystem::path Resolved(const FleetEnvironment& env, const std::filesystem::path& p) {
  return p.is_absolute() ? p : env.workingFolder / p;
}

Fleet ReadFleet(FleetEnvironment& env, const FleetOptions& o) {
  const std::filesystem::path file = Resolved(env, o.fleetFile);
  std::string text;
  try {
    text = env.readText(file);
  } catch (const PlatformError& e) {
    throw Refusal{kFleetUsage, "the fleet file " + e.detail()};
  }
  try {
    return ParseFleet(text, file);
  } catch (const FleetFileError& e) {
    throw Refusal{kFleetUsage, e.what()};
  }
}

std::unique_ptr<store::Database> OpenStore(FleetEnvironment& env, const Fleet& fleet) {
  try {
    auto db = env.openStore(fleet.store);
    FleetStore(*db).EnsureSchema();
    return db;
  } catch (const store::StoreError& e) {
    throw Refusal{e.kind == store::StoreError::Kind::Refused ? kFleetUsage : kFleetStore,
                  "the store " + fleet.store + ": " + e.what()};
  }
}

// The device behind a logger's port, found as the batch finds it (a
// ports.conf beside the fleet file names its ports as the console's does).
std::string DeviceOf(const Fleet& fleet, const LoggerEntry& logger) {
  const auto devices = batch::PortDevices("COM1", logger.port, fleet.file.parent_path());
  return devices.at("COM1");
}

// Two names of one device (a by-id link and the device it points at) are
// one port.
std::string PortKey(const Fleet& fleet, const LoggerEntry& logger) {
  std::string device;
  try {
    device = DeviceOf(fleet, logger);
  } catch (const PortsFileError&) {
    return logger.port;
  }
  if (!device.starts_with("/")) return device;
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(device, ec);
  return ec ? device : canonical.string();
}

std::string LogName(const std::string& name, int64_t now) {
  std::string stamp;
  for (char c : UtcText(now))
    if (c != '-' && c != ':') stamp += c;
  return name + "-" + stamp + ".log";
}

int Check(FleetEnvironment& env, const Fleet& fleet) {
  OpenStore(env, fleet);
  env.out << "fleet file " << fleet.file.string() << ": " << fleet.loggers.size()
          << (fleet.loggers.size() == 1 ? " logger" : " loggers") << ", store " << fleet.store << '\n';
  for (const LoggerEntry& e : fleet.loggers) {
    std::string device;
    try {
      device = DeviceOf(fleet, e);
    } catch (const PortsFileError& p) {
      throw Refusal{kFleetUsage, p.what()};
    }
    env.out << "  " << e.name << "  " << device;
    if (device != e.port) env.out << " (" << e.port << ")";
    env.out << "  " << e.baud << " baud";
    if (e.modem) env.out << "  modem " << *e.modem << (e.pulse ? " (pulse)" : " (tone)");
    if (e.setClockIfOffS) env.out << "  clock set when " << *e.setClockIfOffS << " s off";
    env.out << '\n';
  }
  return kFleetDone;
}

// Runs the alert's command once for a change, reporting a failure.
void RunAlertCommand(FleetEnvironment& env, std::mutex& errLock, const Fleet& fleet, const AlertRow& a,
                     const char* state) {
  if (fleet.alerts.command.empty()) return;
  const ChildOutcome o = env.runCommand(fleet.alerts.command,
                                        {{"KX410_ALERT_NAME", a.name},
                                         {"KX410_ALERT_KIND", a.kind},
                                         {"KX410_ALERT_STATE", state},
                                         {"KX410_ALERT_TEXT", a.text}},
                                        kAlertCommandLimitMs);
  if (o.Succeeded()) return;
  std::lock_guard lock(errLock);
  env.err << "kx410-fleet: the alert command for " << a.name << " (" << a.kind << " " << state << ") " << o.Text()
          << '\n';
}

// When the logger was reached and synced whole since `since` (by whichever
// worker), as its turn recorded it; nullopt when it was not, or when the
// shared store cannot tell now (the logger is then polled).
std::optional<std::string> PolledSince(store::Database& shared, const std::string& name, int64_t since) {
  try {
    const std::optional<LoggerState> state = FleetStore(shared).State(name);
    if (state && state->lastSyncOk && !state->lastContactUtc.empty() && state->lastContactUtc >= UtcText(since))
      return state->lastContactUtc;
  } catch (const store::StoreError& e) {
    if (e.kind != store::StoreError::Kind::Unavailable) throw;
  }
  return std::nullopt;
}

int Sync(FleetEnvironment& env, const FleetOptions& o, const Fleet& fleet, const SyncCommand& c) {
  std::vector<LoggerEntry> loggers;
  try {
    loggers = ChooseLoggers(fleet, c.names);
  } catch (const FleetFileError& e) {
    throw Refusal{kFleetUsage, e.what()};
  }
  for (const LoggerEntry& e : loggers) try {
      DeviceOf(fleet, e);
    } catch (const PortsFileError& p) {
      throw Refusal{kFleetUsage, p.what()};
    }
  // A worker among several on a shared store: where this run writes (the
  // shared store, or the spool beside the fleet file while the server is
  // out of reach), and whether leases decide whose turn a logger is.
  const bool sharedStore = IsConnectionString(fleet.store);
  const bool leased = sharedStore && o.worker.has_value();
  std::string writeTo = fleet.store;
  std::string outage;
  const std::string spoolPath = store::SpoolPathOf(fleet.file.string());
  auto prepare = [](store::Database& d) {
    store::Store tables(d);
    FleetStore(d).EnsureSchema();
  };
  auto openSpool = [&] {
    std::unique_ptr<store::Database> d = store::OpenSqlite(spoolPath);
    prepare(*d);
    return d;
  };
  if (leased) {
    store::SharedStoreOpeners openers{[&] { return env.openStore(fleet.store); }, prepare,
                                      [spoolPath](bool create) -> std::unique_ptr<store::Database> {
                                        if (!create && !std::filesystem::exists(spoolPath)) return nullptr;
                                        return store::OpenSqlite(spoolPath);
                                      }};
    try {
      store::SpoolingStore opened(openers);
      if (opened.spooling()) {
        outage = opened.outage();
        writeTo = spoolPath;
        env.err << "kx410-fleet: the shared store cannot be reached (" << outage << "): storing into the spool "
                << spoolPath << ", polling only the loggers pinned to " << *o.worker << '\n';
      } else {
        if (opened.moved().any())
          env.err << "kx410-fleet: moved the spool " << spoolPath
                  << " into the shared store: " << opened.moved().measurements << " measurements, "
                  << opened.moved().intervals << " intervals, " << opened.moved().contacts << " contacts\n";
        store::Leases(opened.db(), *o.worker, std::chrono::seconds(o.leaseS)).CreateTable();
      }
    } catch (const store::StoreError& e) {
      throw Refusal{e.kind == store::StoreError::Kind::Refused ? kFleetUsage : kFleetStore,
                    "the store " + fleet.store + ": " + e.what()};
    }
  } else {
    std::unique_ptr<store::Database> db = OpenStore(env, fleet);
    db.reset();
  }
  // The leases this worker holds, renewed from a connection of its own
  // while their loggers are polled: a long download never outlives one.
  std::unique_ptr<store::LeaseRenewer> renewer;
  if (leased && outage.empty())
    renewer = std::make_unique<store::LeaseRenewer>([&] { return env.openStore(fleet.store); }, *o.worker,
                                                    std::chrono::seconds(o.leaseS),
                                                    std::chrono::milliseconds(o.leaseS * 1000L / 3));

  // One sync of a fleet's store at a time: a second waits for the first.
  const std::filesystem::path lockPath = IsConnectionString(fleet.store)
                                             ? fleet.file.parent_path() /
                                                   (fleet.file.filename().string() + ".lock")
                                             : std::filesystem::path(fleet.store + ".fleet-lock");
  std::unique_ptr<FileLock> lock;
  int stoppedWhileWaiting = 0;
  try {
    std::function<bool()> keepWaiting;
    if (!o.noWait)
      keepWaiting = [&] {
        if (env.stopSignal) stoppedWhileWaiting = env.stopSignal();
        return stoppedWhileWaiting == 0;
      };
    lock = FileLock::Take(lockPath, keepWaiting);
  } catch (const PlatformError& e) {
    throw Refusal{kFleetStore, "the store's lock " + e.detail()};
  }
  if (stoppedWhileWaiting != 0) {
    const batch::Outcome out = batch::Stopped(stoppedWhileWaiting);
    throw Refusal{out.status, out.message};
  }
  if (!lock)
    throw Refusal{kFleetLocked, "another sync of this fleet is running (it holds " + lockPath.string() +
                                    "); not waiting for it (--no-wait)"};

  if (o.logDir) {
    std::error_code ec;
    std::filesystem::create_directories(Resolved(env, *o.logDir), ec);
    if (ec)
      throw Refusal{kFleetStore, "the log folder " + Resolved(env, *o.logDir).string() + ": " + ec.message()};
  }

  StopFlag stop;
  std::mutex errLock;
  // The shared database went out of reach during this run: what was being
  // written went to the spool, and the loggers after it poll only when
  // pinned to this worker, as in an outage met at the start.
  std::mutex outageLock;
  std::string lostMidRun;
  auto loseShared = [&](const std::string& why) {
    std::lock_guard l(outageLock);
    if (lostMidRun.empty()) lostMidRun = why.empty() ? "the connection was lost" : why;
  };
  auto sharedLost = [&] {
    std::lock_guard l(outageLock);
    return !lostMidRun.empty();
  };
  const int64_t runStarted = env.utcNow();
  SyncOne one = [&](const LoggerEntry& e, StopFlag& flag) -> LoggerResult {
    if (env.stopSignal)
      if (const int s = env.stopSignal()) throw EndRequested{s};
    LoggerResult r;
    std::unique_ptr<store::Database> loggerDb;
    std::unique_ptr<store::Leases> leases;
    // Gives the logger's lease up when its turn ends, however it ends.
    struct Held {
      store::LeaseRenewer* renewer = nullptr;
      store::Leases* leases = nullptr;
      std::string name;
      ~Held() {
        if (!leases) return;
        renewer->Release(name);
        try {
          leases->GiveUp(name);
        } catch (const store::StoreError&) {
          // Out of reach: the lease runs out by itself.
        }
      }
    } held;
    store::SpoolingDatabase* spooling = nullptr;
    try {
      if (leased && outage.empty()) {
        if (!sharedLost()) try {
            auto db = std::make_unique<store::SpoolingDatabase>(env.openStore(fleet.store), openSpool);
            spooling = db.get();
            loggerDb = std::move(db);
          } catch (const store::StoreError& s) {
            if (s.kind != store::StoreError::Kind::Unavailable) throw;
            loseShared(s.what());
          }
        if (!loggerDb) loggerDb = openSpool();
      } else {
        loggerDb = env.openStore(writeTo);
      }
      if (leased) {
        // The lease is taken before the port is opened: a port of a logger
        // another worker polls is never touched.
        std::optional<store::Turn> taken;
        if (spooling) {
          leases = std::make_unique<store::Leases>(spooling->shared(), *o.worker, std::chrono::seconds(o.leaseS));
          try {
            taken = store::TakeTurn(leases.get(), false, e.name, e.worker, *o.worker);
          } catch (const store::StoreError& s) {
            if (s.kind != store::StoreError::Kind::Unavailable) throw;
            loseShared(s.what());
            leases.reset();
            spooling->FailOver();
          }
        }
        const store::Turn turn = taken ? *taken
                                       : store::TakeTurn(nullptr, !outage.empty() || sharedLost(), e.name,
                                                         e.worker, *o.worker);
        if (turn.kind != store::TurnKind::Poll) {
          r.name = e.name;
          r.skipped = true;
          r.outcome = turn.Text();
          return r;
        }
        // A worker that polled the logger during this run recorded its turn
        // before giving the lease up: the logger is not polled twice.
        if (leases)
          if (const auto polled = PolledSince(spooling->shared(), e.name, runStarted)) {
            try {
              leases->GiveUp(e.name);
            } catch (const store::StoreError&) {
              // Out of reach: the lease runs out by itself.
            }
            r.name = e.name;
            r.skipped = true;
            r.outcome = "polled at " + *polled + " by another worker";
            return r;
          }
        if (leases) {
          renewer->Hold(e.name, e.worker == *o.worker);
          held.renewer = renewer.get();
          held.name = e.name;
          held.leases = leases.get();
        }
      }
      std::optional<std::filesystem::path> log;
      if (o.logDir) log = Resolved(env, *o.logDir) / LogName(e.name, runStarted);
      store::Store loggerStore(*loggerDb);
      std::unique_ptr<Platform> platform = env.loggerPlatform(DeviceOf(fleet, e), log);
      // The renewer finds the lease lost (it ran out and another worker
      // took it): the turn stops at its next wait, and the new holder polls
      // the logger alone. Only a flag is read here, on the turn's thread.
      TurnEnd leaseLost;
      if (held.leases)
        leaseLost = [&renewer, &e]() -> std::optional<std::string> {
          const std::optional<std::string> to = renewer->LostTo(e.name);
          if (!to) return std::nullopt;
          return to->empty() ? std::string("lease lost") : "lease lost to " + *to;
        };
      r = ContactLogger(*platform, loggerStore, e, flag, leaseLost);
      if (spooling && spooling->spooling()) loseShared("");
    } catch (const PlatformError& p) {
      const batch::Outcome out = batch::FailureOutcome(p.code(), 0);
      r.name = e.name;
      r.started = true;
      r.outcome = out.message + (p.detail().empty() ? "" : " (" + p.detail() + ")");
      r.exitStatus = out.status;
    } catch (const store::StoreError& s) {
      r.name = e.name;
      r.started = true;
      r.answered = false;
      r.outcome = std::string("store: ") + s.what();
      r.exitStatus = kFleetStore;
    }
    // A turn given up when its lease was lost leaves the logger's state and
    // alerts to the worker that holds it now.
    if (loggerDb && !r.skipped) {
      try {
        FleetStore::Changes changes;
        try {
          changes = FleetStore(*loggerDb).RecordTurn(r, fleet.alerts, env.utcNow());
        } catch (const store::StoreError& s) {
          if (s.kind != store::StoreError::Kind::Unavailable || !loggerDb->FailOver()) throw;
          loseShared(s.what());
          changes = FleetStore(*loggerDb).RecordTurn(r, fleet.alerts, env.utcNow());
        }
        for (const AlertRow& a : changes.raised) RunAlertCommand(env, errLock, fleet, a, "raised");
        for (const AlertRow& a : changes.cleared) RunAlertCommand(env, errLock, fleet, a, "cleared");
      } catch (const store::StoreError& s) {
        r.answered = false;
        r.outcome = std::string("store: ") + s.what();
        r.exitStatus = kFleetStore;
      }
    }
    return r;
  };
  ScheduleOptions options;
  options.jobs = o.jobs;
  options.portOf = [&](const LoggerEntry& e) { return PortKey(fleet, e); };
  options.done = [&](const LoggerResult& r) {
    if (o.quiet) return;
    std::lock_guard lock(errLock);
    env.err << "kx410-fleet: " << r.name << ": " << r.outcome << '\n';
  };
  const std::vector<LoggerResult> results = RunSchedule(loggers, one, stop, options);
  if (c.json) env.out << SummaryJson(results).Text() << '\n';
  else env.out << SummaryTable(results);
  if (const int s = stop.Requested()) {
    const batch::Outcome out = batch::Stopped(s);
    env.err << "kx410-fleet: " << out.message << '\n';
    return out.status;
  }
  if (outage.empty() && sharedLost()) {
    env.err << "kx410-fleet: the shared store went out of reach during the run (" << lostMidRun
            << "): stored into the spool " << spoolPath
            << "; the next sync that reaches the shared store moves it there\n";
    return kFleetLoggerFailed;
  }
  if (!outage.empty()) {
    env.err << "kx410-fleet: stored into the spool " << writeTo
            << "; the next sync that reaches the shared store moves it there\n";
    return kFleetLoggerFailed;
  }
  return SummaryExitStatus(results);
}

int Status(FleetEnvironment& env, const Fleet& fleet, const StatusCommand& c) {
  std::unique_ptr<store::Database> db = OpenStore(env, fleet);
  FleetStore fs(*db);
  std::vector<std::string> names;
  for (const LoggerEntry& e : fleet.loggers) names.push_back(e.name);
  std::vector<FleetStatusRow> rows;
  try {
    rows = StatusRows(names, fs.States(), fs.Alerts(false));
  } catch (const store::StoreError& e) {
    throw Refusal{kFleetStore, "the store " + fleet.store + ": " + e.what()};
  }
  if (c.prometheus) {
    try {
      env.replaceFile(Resolved(env, *c.prometheus), PrometheusText(rows));
    } catch (const PlatformError& e) {
      throw Refusal{kFleetStore, "the Prometheus file " + e.detail()};
    }
  }
  if (c.json) env.out << StatusJson(rows).Text() << '\n';
  else env.out << StatusTable(rows);
  return kFleetDone;
}

int Alerts(FleetEnvironment& env, const Fleet& fleet, const AlertsCommand& c) {
  std::unique_ptr<store::Database> db = OpenStore(env, fleet);
  try {
    env.out << AlertsTable(FleetStore(*db).Alerts(c.all));
  } catch (const store::StoreError& e) {
    throw Refusal{kFleetStore, "the store " + fleet.store + ": " + e.what()};
  }
  return kFleetDone;
}

}  // namespace

int RunFleet(const std::vector<std::string>& args, FleetEnvironment& env) {
  std::string error;
  const auto line = ParseFleetCommandLine(args, error);
  if (!line) {
    env.err << "kx410-fleet: " << error << '\n' << FleetUsage();
    return kFleetUsage;
  }
  if (line->help) {
    env.out << FleetUsage();
    return kFleetDone;
  }
  if (line->version) {
    env.out << "kx410-fleet " KX410_VERSION "\n";
    return kFleetDone;
  }
  try {
    const Fleet fleet = ReadFleet(env, line->options);
    return std::visit(
        [&](const auto& c) -> int {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, CheckCommand>) return Check(env, fleet);
          else if constexpr (std::is_same_v<C, SyncCommand>) return Sync(env, line->options, fleet, c);
          else if constexpr (std::is_same_v<C, StatusCommand>) return Status(env, fleet, c);
          else return Alerts(env, fleet, c);
        },
        line->command);
  } catch (const Refusal& r) {
    env.err << "kx410-fleet: " << r.text << '\n';
    return r.status;
  }
}

}  // namespace kx410::fleet
