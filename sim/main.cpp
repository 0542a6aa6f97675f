// kx410-sim: the logger simulator on a pseudo-terminal or a TCP port.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>

#include "kx410_version.h"
#include "sim/logger.h"
#include "sim/modem.h"
#include "sim/net_server.h"
#include "sim/pty_server.h"
#include "sim/sim_options.h"

int main(int argc, char** argv) {
  using namespace kx410::sim;
  SimOptions options;
  try {
    options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx410-sim: %s\n", e.what());
    return 2;
  }
  if (options.version) {
    std::printf("kx410-sim %s\n", KX410_VERSION);
    return 0;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (!options.startGiven) {
    // A logger in the field keeps the local time its operator set.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    options.logger.start = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday == 0 ? 7 : t.tm_wday,
                            t.tm_hour,        t.tm_min,     t.tm_sec};
  }
  try {
    // SIGINT and SIGTERM arrive through a descriptor the server polls.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int stopFd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (stopFd < 0) throw std::runtime_error("signalfd failed");

    Logger logger(options.logger);
    std::unique_ptr<Modem> modem;
    kx410::SerialPeer* peer = &logger;
    if (options.modem) {
      modem = std::make_unique<Modem>(logger, options.modemConfig);
      peer = modem.get();
    }
    if (!options.listen.empty()) {
      // The first line names the port as the console takes it.
      NetServer server(*peer, options.logger.baud, options.listen, options.rfc2217, options.transcriptPath);
      std::printf("%s\n", server.PortName().c_str());
      std::fflush(stdout);
      server.Serve(stopFd);
    } else {
      PtyServer server(*peer, options.logger.baud, options.transcriptPath, options.pacing, options.openReportPath);
      std::printf("%s\n", server.SlavePath().c_str());
      std::fflush(stdout);
      server.Serve(stopFd);
    }
    close(stopFd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kx410-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
