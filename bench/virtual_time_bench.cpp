// Long protocol waits cost next to nothing in virtual time.
//
//   build/bench/virtual_time_bench
//
// Runs the whole console on the headless back-end against an in-process
// logger simulator and reports, for each scenario, the virtual time that
// passed, the real time it took, their ratio and the idle steps taken:
//   (a) a silent logger: from F1 through the six rates' status waits to
//       error 77 and the failure handler's restart on the start screen;
//   (b) a full standard-memory buffer (2047 records) downloaded at 19200
//       baud, acknowledged record by record, from the file name's Enter to
//       the report.
// Each idle step jumps the virtual clock to the next moment something can
// change (a byte arriving, a clock step, a peer's event), so a 40 s wait is
// a few thousand steps rather than 40 s.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/headless/headless.h"
#include "shell/console.h"
#include "sim/logger.h"

namespace fs = std::filesystem;
using namespace kx410;
using namespace kx410::bench;

namespace {

constexpr int kBaud = 19200;

struct Result {
  std::string name;
  double virtualSeconds = 0;
  double realSeconds = 0;
  uint64_t idleSteps = 0;
  std::string note;
};

// Runs a console on `platform` until `script` is used up; measures from
// the moment `mark` is called to the end.
struct Measured {
  Micros virtualStart = 0;
  Wall::time_point realStart{};
  uint64_t stepsStart = 0;
  Result result;
};

void Mark(HeadlessPlatform& p, Measured& m) {
  m.virtualStart = p.virtualClock().Now();
  m.realStart = Wall::now();
  m.stepsStart = p.idleSteps;
}

void Close(HeadlessPlatform& p, Measured& m) {
  m.result.virtualSeconds = static_cast<double>(p.virtualClock().Now() - m.virtualStart) / 1e6;
  m.result.realSeconds = Since(m.realStart);
  m.result.idleSteps = p.idleSteps - m.stepsStart;
}

Result SilentLogger() {
  const fs::path folder = PrepareFolder("kx410-vbench-silent", kBaud);
  HeadlessPlatform::Options o;
  o.workingFolder = folder;
  HeadlessPlatform platform(o);
  sim::LoggerConfig config;
  config.baud = kBaud;
  config.faults.silent = true;
  sim::Logger logger(config);
  platform.peerSerial().Attach("COM1", &logger);
  Measured m;
  m.result.name = "(a) silent logger, F1 to restart";
  double errorAt = 0;
  const Framebuffer& f = platform.display();
  Script script;
  script
      .When(
          "the start screen", [&] { return StartScreen(f); },
          [&] {
            Mark(platform, m);
            platform.scriptedKeys().Push(keys::F(1));
          })
      .When(
          "error 77", [&] { return RowHas(f, 14, "Logger is Responding .."); },
          [&] { errorAt = static_cast<double>(platform.virtualClock().Now() - m.virtualStart) / 1e6; })
      .When(
          "the start screen again", [&] { return StartScreen(f); }, [&] { Close(platform, m); });
  RunHeadless(platform, script, 600000000);
  std::ostringstream note;
  note << std::fixed << std::setprecision(1) << platform.peerSerial().Opens().size() << " opens, error 77 after "
       << errorAt << " s";
  m.result.note = note.str();
  fs::remove_all(folder);
  return m.result;
}

Result FullBuffer() {
  const fs::path folder = PrepareFolder("kx410-vbench-full", kBaud);
  HeadlessPlatform::Options o;
  o.workingFolder = folder;
  HeadlessPlatform platform(o);
  sim::LoggerConfig config;
  config.baud = kBaud;
  config.options.optionByte[7] = 1;  // acknowledged download
  // 36 hours at one-minute intervals is more than standard memory holds:
  // the measurement ends with the memory full.
  config.prefill = {sim::PrefilledBuffer{"Full", 36.0, 1, 0}};
  sim::Logger logger(config);
  const size_t records = logger.Records(1).size();
  platform.peerSerial().Attach("COM1", &logger);
  Measured m;
  m.result.name = "(b) full-buffer download";
  size_t transcriptAt = 0;
  std::string report;
  const Framebuffer& f = platform.display();
  Script script;
  LinkAndSaveBufferOne(script, f, platform.scriptedKeys(),
                       {.entered =
                            [&] {
                              transcriptAt = platform.peerSerial().Transcript().size();
                              Mark(platform, m);
                            },
                        .reported =
                            [&] {
                              Close(platform, m);
                              report = f.RowText(16);
                            }});
  RunHeadless(platform, script, 1200000000);
  const size_t bytes = platform.peerSerial().Transcript().size() - transcriptAt;
  const double line = static_cast<double>(bytes) * 11.0 / kBaud;
  std::ostringstream note;
  note << std::fixed << std::setprecision(1) << records << " records saved ("
       << CsvRecords(folder / "data" / "FULL.csv") << " data rows in FULL.csv: the start marker has none); "
       << bytes << " bytes = " << line << " s of line time at 11 bits";
  m.result.note = note.str();
  report = Trimmed(report);
  if (report.find(std::to_string(records) + " Statistics from B 1 have been saved.") == std::string::npos)
    throw std::runtime_error("unexpected report: " + report);
  fs::remove_all(folder);
  return m.result;
}

// The median real time of `runs` runs; the virtual figures are the same
// every time.
template <class F>
Result Repeated(F scenario, int runs) {
  std::vector<Result> all;
  for (int i = 0; i < runs; ++i) all.push_back(scenario());
  std::sort(all.begin(), all.end(),
            [](const Result& a, const Result& b) { return a.realSeconds < b.realSeconds; });
  return all[all.size() / 2];
}

}  // namespace

int main() {
  constexpr int kRuns = 5;
  try {
    const Result results[] = {Repeated(SilentLogger, kRuns), Repeated(FullBuffer, kRuns)};
    std::cout << "headless back-end, in-process sim::Logger at " << kBaud << " baud; real time is the median of "
              << kRuns << " runs\n";
    std::cout << std::left << std::setw(36) << "scenario" << std::right << std::setw(11) << "virtual s"
              << std::setw(10) << "real s" << std::setw(12) << "ratio" << std::setw(12) << "idle steps"
              << "\n";
    for (const Result& r : results) {
      std::cout << std::left << std::setw(36) << r.name << std::right << std::fixed << std::setprecision(1)
                << std::setw(11) << r.virtualSeconds << std::setprecision(4) << std::setw(10) << r.realSeconds
                << std::setprecision(0) << std::setw(11) << r.virtualSeconds / r.realSeconds << "x"
                << std::setw(12) << r.idleSteps << "\n";
      std::cout << "    " << r.note << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "virtual_time_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
