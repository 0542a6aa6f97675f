// The scheduler against a fake sync: loggers on different ports at the same
// time and no more than --jobs at once, loggers on one port one after
// another, one logger's failure its own, and an end signal that stops
// everything the orderly way.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "fleet/scheduler.h"
#include "platform/platform.h"

namespace kx410::fleet {
namespace {

LoggerEntry Logger(std::string name, std::string port) {
  LoggerEntry e;
  e.name = std::move(name);
  e.port = std::move(port);
  return e;
}

// Watches which loggers and ports are busy at once. A sync can be told to
// wait until a number of syncs run together (the proof that they do);
// the wait is generous, and a scheduler that never gets there fails it.
class Busy {
 public:
  LoggerResult Run(const LoggerEntry& e, int waitForTogether) {
    std::unique_lock lock(mutex_);
    if (!portsBusy_.insert(e.port).second) portClash_ = true;
    ++running_;
    most_ = std::max(most_, running_);
    changed_.notify_all();
    const bool together = changed_.wait_for(lock, std::chrono::seconds(60),
                                            [&] { return most_ >= waitForTogether || released_; });
    if (!together) timedOut_ = true;
    --running_;
    portsBusy_.erase(e.port);
    order_.push_back(e.name);
    LoggerResult r;
    r.answered = true;
    r.outcome = "ok";
    return r;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int most() const { return most_; }
  bool portClash() const { return portClash_; }
  bool timedOut() const { return timedOut_; }
  std::vector<std::string> order() const { return order_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> portsBusy_;
  int running_ = 0;
  int most_ = 0;
  bool portClash_ = false;
  bool timedOut_ = false;
  bool released_ = false;
  std::vector<std::string> order_;
};

TEST(FleetScheduler, DifferentPortsRunTogetherAndOnePortOneAfterAnother) {
  // Two behind one modem line, three on ports of their own.
  const std::vector<LoggerEntry> loggers = {Logger("a", "/dev/ttyUSB0"), Logger("farm", "/dev/ttyS0"),
                                            Logger("b", "/dev/ttyUSB1"), Logger("barn", "/dev/ttyS0"),
                                            Logger("c", "/dev/ttyUSB2")};
  Busy busy;
  StopFlag stop;
  const auto results = RunSchedule(
      loggers, [&](const LoggerEntry& e, StopFlag&) { return busy.Run(e, 4); }, stop);
  EXPECT_FALSE(busy.timedOut()) << "the four ports never ran together";
  EXPECT_EQ(busy.most(), 4);
  EXPECT_FALSE(busy.portClash()) << "two loggers of one port were linked at once";
  const auto order = busy.order();
  EXPECT_LT(std::find(order.begin(), order.end(), "farm"), std::find(order.begin(), order.end(), "barn"));
  ASSERT_EQ(results.size(), 5u);
  for (size_t i = 0; i < loggers.size(); ++i) {
    EXPECT_EQ(results[i].name, loggers[i].name);
    EXPECT_TRUE(results[i].started && results[i].answered) << results[i].name;
  }
}

TEST(FleetScheduler, JobsCapsTheLoggersLinkedAtOnce) {
  std::vector<LoggerEntry> loggers;
  for (int i = 0; i < 6; ++i)
    loggers.push_back(Logger("l" + std::to_string(i), "/dev/ttyUSB" + std::to_string(i)));
  Busy busy;
  StopFlag stop;
  ScheduleOptions options;
  options.jobs = 2;
  // Each waits until two run together: reached at once with two threads.
  RunSchedule(
      loggers, [&](const LoggerEntry& e, StopFlag&) { return busy.Run(e, 2); }, stop, options);
  EXPECT_EQ(busy.most(), 2);
  EXPECT_EQ(busy.order().size(), 6u);
}

TEST(FleetScheduler, OneLoggersFailureIsItsOwn) {
  const std::vector<LoggerEntry> loggers = {Logger("throws", "/dev/a"), Logger("after", "/dev/a"),
                                            Logger("elsewhere", "/dev/b")};
  StopFlag stop;
  const auto results = RunSchedule(
      loggers,
      [](const LoggerEntry& e, StopFlag&) -> LoggerResult {
        if (e.name == "throws") throw std::runtime_error("store gone");
        LoggerResult r;
        r.answered = true;
        r.outcome = "ok";
        return r;
      },
      stop);
  EXPECT_FALSE(results[0].answered);
  EXPECT_EQ(results[0].outcome, "failed: store gone");
  EXPECT_TRUE(results[1].answered);
  EXPECT_TRUE(results[2].answered);
}

TEST(FleetScheduler, AnEndSignalMetByOneLoggerStopsTheRestOrderly) {
  // One port, three loggers: the first meets SIGTERM in its waits.
  const std::vector<LoggerEntry> loggers = {Logger("first", "/dev/a"), Logger("second", "/dev/a"),
                                            Logger("third", "/dev/a")};
  StopFlag stop;
  int synced = 0;
  const auto results = RunSchedule(
      loggers,
      [&](const LoggerEntry&, StopFlag&) -> LoggerResult {
        ++synced;
        throw EndRequested{15};
      },
      stop);
  EXPECT_EQ(synced, 1);
  EXPECT_EQ(stop.Requested(), 15);
  EXPECT_EQ(results[0].outcome, "ended by signal 15");
  EXPECT_FALSE(results[1].started);
  EXPECT_EQ(results[2].outcome, "not started: the run was ended");
}

}  // namespace
}  // namespace kx410::fleet
