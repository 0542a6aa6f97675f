// kx410-batch: the console's link, status, download and plot without a
// screen or a keyboard, for scripts and unattended runs.

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "batch/program.h"
#include "common/failure.h"
#include "kx410_version.h"
#include "platform/headless/headless.h"
#include "platform/posix/port_list.h"
#include "platform/posix/real_platform.h"
#include "platform/traffic_log.h"

namespace {

// The real clock, files and serial ports; no screen is shown and no key is
// read. Each idle step sleeps about a millisecond, woken early by bytes from
// the logger or by a signal to end, which the real platform turns into
// EndRequested.
class UnattendedPlatform : public kx410::RealPlatform {
 public:
  UnattendedPlatform(kx410::Font font, const kx410::RealPlatformOptions& options)
      : RealPlatform(std::move(font), options) {}
  kx410::Speaker& speaker() override { return speaker_; }
  void ReportFatal(const std::string& message) override { std::cerr << "kx410-batch: " << message << '\n'; }

 protected:
  void Present() override {}
  void PumpInput() override {}
  void ShowNotice(const std::string& text) override { std::cerr << "kx410-batch: " << text << '\n'; }
  void Diagnostic(const std::string& text) override { std::cerr << "kx410-batch: " << text << '\n'; }

 private:
  kx410::SilentSpeaker speaker_;
};

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (kx410-batch export | head) ends the output, not
  // the program in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT, SIGTERM and SIGHUP are taken over by the platform of the
  // commands that talk to the logger, whose waits look at them; export and
  // plot end at once as usual.
  kx410::batch::Environment env(std::cout, std::cerr);
  env.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
  env.serialDevices = [] { return kx410::FormatSerialDevices(kx410::ListSerialDevices()); };
  // The flush of standard output that failed left its reason in errno.
  env.outputFailure = [] { return std::string(std::strerror(errno)); };
  // The traffic log outlives the platform that writes to it, and is told of
  // the failure that ends the run.
  kx410::RealClock logClock;
  std::unique_ptr<kx410::TrafficLog> trafficLog;
  env.failed = [&trafficLog](int code, const std::string& detail) {
    if (trafficLog) trafficLog->Failure("", code, detail);
  };
  env.linkPlatform = [&](const kx410::batch::LinePlan& plan) -> std::unique_ptr<kx410::Platform> {
    if (plan.trafficLog) {
      try {
        // Appended: a script's runs gather in one log, each after a separator.
        trafficLog = kx410::TrafficLog::OpenFile(*plan.trafficLog, logClock, "kx410-batch " KX410_VERSION);
      } catch (const std::runtime_error& e) {
        throw kx410::PlatformError(kx410::kPathFileAccess, e.what());
      }
    }
    kx410::RealPlatformOptions options;
    options.ports = plan.ports;
    options.trafficLog = trafficLog.get();
    options.workingFolder = env.workingFolder;
    // Nobody sees the screen of a linked command: no font is needed for it.
    return std::make_unique<UnattendedPlatform>(kx410::Font{}, options);
  };
  env.drawingPlatform = [&env]() -> std::unique_ptr<kx410::Platform> {
    kx410::HeadlessPlatform::Options options;
    options.workingFolder = env.workingFolder;
    // The plot is drawn as the console draws it, in the same font.
    options.screenFont = true;
    return std::make_unique<kx410::HeadlessPlatform>(options);
  };
  return kx410::batch::RunBatch(std::vector<std::string>(argv + 1, argv + argc), env);
}
