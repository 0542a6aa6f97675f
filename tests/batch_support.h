#pragma once
// Running kx410-batch in-process: its environment over a folder of the
// test's own, with the output and error streams kept for the test.

#include <sstream>
#include <string>
#include <vector>

#include "batch/program.h"
#include "platform/headless/headless.h"
#include "retrieval_fixtures/scenario.h"
#include "rig/rig.h"
#include "settings/access.h"
#include "settings/definitions.h"

namespace kx410::test {

struct BatchResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Plot and export run here as they do in the program: the plot on the
// headless back-end over the working folder.
inline BatchResult RunBatchIn(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  batch::Environment env(out, err);
  env.workingFolder = folder;
  env.drawingPlatform = [folder]() -> std::unique_ptr<Platform> {
    HeadlessPlatform::Options options;
    options.workingFolder = folder;
    return std::make_unique<HeadlessPlatform>(options);
  };
  BatchResult r;
  r.status = batch::RunBatch(args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace kx410::test

namespace kx410::test {

// A working folder as the console is shipped with: KX410.DEF, ACCESS.DEF
// and the data folder.
inline std::filesystem::path ShippedFolder(const std::optional<Settings>& settings = std::nullopt) {
  const std::filesystem::path folder = MakeTempFolder();
  DiskFiles files(folder);
  WriteDefinitionsFile(files, settings ? *settings : ShippedSettings());
  std::filesystem::copy_file(std::filesystem::path(KX410_SOURCE_DIR) / "work" / kAccessCodesFileName,
                             folder / kAccessCodesFileName);
  return folder;
}

// kx410-batch against an in-process peer (a simulated logger, or a modem in
// front of one) behind COM1 and COM2, in the virtual time of the headless
// back-end, which starts as the rig's does.
struct LinkedBatch {
  explicit LinkedBatch(std::filesystem::path f) : folder(std::move(f)) {}
  ~LinkedBatch() { std::filesystem::remove_all(folder); }

  BatchResult Run(SerialPeer* peer, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    batch::Environment env(out, err);
    env.workingFolder = folder;
    env.errorIsTerminal = errorIsTerminal;
    env.stopSignal = stopSignal;
    env.linkPlatform = [this, peer](const batch::LinePlan& plan) -> std::unique_ptr<Platform> {
      const auto& ports = plan.ports;
      HeadlessPlatform::Options options;
      options.workingFolder = folder;
      platform = std::make_unique<HeadlessPlatform>(options);
      for (const auto& [name, device] : ports) platform->peerSerial().Attach(name, peer);
      if (prepare) prepare(*platform);
      devices = ports;
      // A run that never ends fails the test instead of hanging it.
      platform->onIdle = [](Micros now) -> Micros {
        if (now > 4LL * 3600 * 1000000) throw std::runtime_error("kx410-batch still running after 4 hours");
        return -1;
      };
      return std::make_unique<Borrowed>(*platform);
    };
    BatchResult r;
    r.status = batch::RunBatch(args, env);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  std::string File(const std::string& name) const { return ReadFileBytes(folder / "data" / name); }

  std::filesystem::path folder;
  bool errorIsTerminal = false;
  std::function<int()> stopSignal;
  // Runs on each run's platform before the port opens.
  std::function<void(HeadlessPlatform&)> prepare;
  // Of the last run: the ports it asked for and its platform, kept for the
  // test to look at its line afterwards.
  std::map<std::string, std::string> devices;
  std::unique_ptr<HeadlessPlatform> platform;

 private:
  // The run's platform, owned by the test.
  class Borrowed : public Platform {
   public:
    explicit Borrowed(Platform& p) : p_(p) {}
    Clock& clock() override { return p_.clock(); }
    Keyboard& keyboard() override { return p_.keyboard(); }
    Framebuffer& display() override { return p_.display(); }
    SerialDevices& serial() override { return p_.serial(); }
    TextFiles& files() override { return p_.files(); }
    Speaker& speaker() override { return p_.speaker(); }
    void IdleUntil(ClockSteps wakeStep) override { p_.IdleUntil(wakeStep); }
    void ReportFatal(const std::string& message) override { p_.ReportFatal(message); }

   private:
    Platform& p_;
  };
};

}  // namespace kx410::test
