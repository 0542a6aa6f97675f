#include "fleet/real_system.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/failure.h"
#include "fleet/fleet_file.h"
#include "kx410_version.h"
#include "platform/files.h"
#include "platform/posix/real_platform.h"
#include "platform/traffic_log.h"
#include "store/postgres/open_store.h"

namespace kx410::fleet {

namespace {

// The traffic log of one logger's turn, made before the platform that
// writes to it and gone after it.
struct LogHolder {
  RealClock clock;
  std::unique_ptr<TrafficLog> log;
  explicit LogHolder(const std::optional<std::filesystem::path>& path) {
    if (!path) return;
    try {
      log = TrafficLog::OpenFile(path->string(), clock, "kx410-fleet " KX410_VERSION);
    } catch (const std::runtime_error& e) {
      throw PlatformError(kPathFileAccess, e.what());
    }
  }
};

RealPlatformOptions Options(const std::string& device, TrafficLog* log, const std::filesystem::path& folder) {
  RealPlatformOptions o;
  o.ports = {{"COM1", device}};
  o.trafficLog = log;
  o.workingFolder = folder;
  return o;
}

// One logger's real clock, files and serial port; no screen is shown and
// no key is read. Its idle steps sleep until the logger's bytes or a
// signal to end, which the real platform turns into EndRequested.
class LoggerPlatform : private LogHolder, public RealPlatform {
 public:
  LoggerPlatform(const std::string& device, const std::optional<std::filesystem::path>& log,
                 const std::filesystem::path& folder)
      : LogHolder(log), RealPlatform(Font{}, Options(device, LogHolder::log.get(), folder)) {}
  Speaker& speaker() override { return speaker_; }
  void ReportFatal(const std::string& message) override { std::cerr << "kx410-fleet: " << message << '\n'; }

 protected:
  void Present() override {}
  void PumpInput() override {}
  // The fleet's table says what happened to each logger; the console's
  // notices and diagnostics of fifty links at once would only bury it.
  void ShowNotice(const std::string&) override {}
  void Diagnostic(const std::string&) override {}

 private:
  SilentSpeaker speaker_;
};

}  // namespace

void UseRealSystem(FleetEnvironment& env, EndSignals& signals) {
  env.readText = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PlatformError::OfFile(kPathFileAccess, path.string(), std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw PlatformError::OfFile(kPathFileAccess, path.string(), std::strerror(errno));
    return text.str();
  };
  env.loggerPlatform = [folder = env.workingFolder](
                           const std::string& device,
                           const std::optional<std::filesystem::path>& log) -> std::unique_ptr<Platform> {
    return std::make_unique<LoggerPlatform>(device, log, folder);
  };
  env.openStore = [](const std::string& store) -> std::unique_ptr<store::Database> {
    return store::OpenStoreDatabase(store);
  };
  env.utcNow = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  env.stopSignal = [&signals] { return signals.Take(); };
  env.replaceFile = [](const std::filesystem::path& path, const std::string& text) { WriteWholeFile(path, text); };
  env.runCommand = RunChild;
}

}  // namespace kx410::fleet
