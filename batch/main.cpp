// kx410-batch: the console's link, status, download and plot without a
// screen or a keyboard, for scripts and unattended runs.

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>

#include "batch/program.h"
#include "platform/headless/headless.h"
#include "platform/posix/real_platform.h"
#include "platform/posix/stop_signals.h"

namespace {

// The real clock, files and serial ports; no screen is shown and no key is
// read. Each idle step sleeps about a millisecond, woken early by bytes from
// the logger or by a stop signal.
class UnattendedPlatform : public kx410::RealPlatform {
 public:
  UnattendedPlatform(kx410::Font font, const kx410::RealPlatformOptions& options, int stopFd)
      : RealPlatform(std::move(font), options), stopFd_(stopFd) {}
  kx410::Speaker& speaker() override { return speaker_; }
  void ReportFatal(const std::string& message) override { std::cerr << "kx410-batch: " << message << '\n'; }

 protected:
  void Present() override {}
  void PumpInput() override {}
  void AddInputFds(std::vector<pollfd>& fds) override {
    if (stopFd_ >= 0) fds.push_back({stopFd_, POLLIN, 0});
  }
  void ShowNotice(const std::string& text) override { std::cerr << "kx410-batch: " << text << '\n'; }
  void Diagnostic(const std::string& text) override { std::cerr << "kx410-batch: " << text << '\n'; }

 private:
  int stopFd_;
  kx410::SilentSpeaker speaker_;
};

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away (kx410-batch export | head) ends the output, not
  // the program in the middle of a write.
  std::signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM are taken over only by the commands that talk to the
  // logger, whose waits look at them; export and plot end at once as usual.
  std::optional<kx410::StopSignals> stop;
  kx410::batch::Environment env(std::cout, std::cerr);
  env.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
  env.stopSignal = [&stop] { return stop ? stop->Take() : 0; };
  env.linkPlatform = [&stop, &env](const kx410::batch::LinePlan& plan) -> std::unique_ptr<kx410::Platform> {
    if (plan.trafficLog) throw kx410::batch::NotAvailable{"--log: this build has no traffic log"};
    stop.emplace();
    kx410::RealPlatformOptions options;
    options.ports = plan.ports;
    options.workingFolder = env.workingFolder;
    // Nobody sees the screen of a linked command: no font is needed for it.
    return std::make_unique<UnattendedPlatform>(kx410::Font{}, options, stop->fd());
  };
  env.drawingPlatform = [&env]() -> std::unique_ptr<kx410::Platform> {
    kx410::HeadlessPlatform::Options options;
    options.workingFolder = env.workingFolder;
    return std::make_unique<kx410::HeadlessPlatform>(options);
  };
  return kx410::batch::RunBatch(std::vector<std::string>(argv + 1, argv + argc), env);
}
