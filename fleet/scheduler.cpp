/*
 * Splits the loggers into port groups and lets a small set of threads, the caller's among them,
 * draw whole groups from a shared counter. Drawing a group, storing a result and calling the done
 * callback share one mutex, while the syncs themselves run outside it. The stop flag is looked at
 * before each logger.
 */
#include "fleet/scheduler.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace kx410::fleet {

std::vector<std::vector<LoggerEntry>> GroupByPort(const std::vector<LoggerEntry>& loggers,
                                                  const std::function<std::string(const LoggerEntry&)>& portOf) {
  std::vector<std::vector<LoggerEntry>> groups;
  std::map<std::string, size_t> groupOf;
  for (const LoggerEntry& e : loggers) {
    const std::string port = portOf ? portOf(e) : e.port;
    // The index is used only for a new port: ports A, B, A give groups 0 and 1, and the third
    // logger joins group 0.
    const auto [at, added] = groupOf.try_emplace(port, groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(e);
  }
  return groups;
}

std::vector<LoggerResult> RunSchedule(const std::vector<LoggerEntry>& loggers, const SyncOne& sync, StopFlag& stop,
                                      const ScheduleOptions& options) {
  const std::vector<std::vector<LoggerEntry>> groups = GroupByPort(loggers, options.portOf);
  std::map<std::string, size_t> indexOf;
  for (size_t i = 0; i < loggers.size(); ++i) indexOf[loggers[i].name] = i;
  std::vector<LoggerResult> results(loggers.size());
  // Filled in beforehand, so a logger that no thread reaches still has a name and a failing
  // status.
  for (size_t i = 0; i < loggers.size(); ++i) {
    results[i].name = loggers[i].name;
    results[i].outcome = "not started: the run was ended";
    results[i].exitStatus = 1;
  }

  std::mutex mutex;  // guards nextGroup, results and the done callback
  size_t nextGroup = 0;
  auto work = [&] {
    for (;;) {
      size_t g = 0;
      {
        std::lock_guard lock(mutex);
        if (nextGroup >= groups.size()) return;
        g = nextGroup++;
      }
      for (const LoggerEntry& e : groups[g]) {
        if (stop.Requested() != 0) break;
        LoggerResult r;
        try {
          r = sync(e, stop);
        } catch (const EndRequested& end) {
          // Met in this logger's waits: the others end at their next wait.
          stop.Request(end.signal);
          // Drops anything half filled, leaving only the outcome and status set here.
          r = {};
          r.outcome = "ended by signal " + std::to_string(end.signal);
          r.exitStatus = 1;
        } catch (const std::exception& ex) {
          r = {};
          r.outcome = std::string("failed: ") + ex.what();
          r.exitStatus = 1;
        }
        r.name = e.name;
        r.started = true;
        std::lock_guard lock(mutex);
        results[indexOf[e.name]] = r;
        if (options.done) options.done(r);
      }
    }
  };

  const int wanted = options.jobs > 0 ? options.jobs : static_cast<int>(groups.size());
  // With 3 groups, jobs 0 or 8 gives 3 threads and jobs 2 gives 2; an empty fleet still gives 1,
  // which returns at once.
  const int threads = std::max(1, std::min<int>(wanted, static_cast<int>(groups.size())));
  std::vector<std::jthread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(work);
  work();  // the calling thread takes its share too
  // Destroying a jthread joins it, so no worker can still be writing results when they are
  // returned.
  pool.clear();
  return results;
}

}  // namespace kx410::fleet
