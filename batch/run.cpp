/*
 * Gives commands their settings and turns their failures into an exit status. Settings come from
 * the definitions file, through a wrapper that maps its fixed name to the one in use, and the
 * command line's options are then laid over them. Failures travel as exceptions up to Guard, which
 * prints the message and picks the status; loggingTimerMode is what a command leaves behind for it
 * to judge a device failure by.
 */
#include "batch/run.h"

#include "batch/outcome.h"
#include "batch/session.h"
#include "common/failure.h"
#include "common/numbers.h"
#include "link/link.h"

namespace kx410::batch {

namespace {

// The files of one folder, with the definitions file read from `name`.
class DefinitionsAt : public TextFiles {
 public:
  DefinitionsAt(const std::filesystem::path& folder, std::string name) : files_(folder), name_(std::move(name)) {}
  std::unique_ptr<TextReader> OpenRead(const std::string& path) override { return files_.OpenRead(Map(path)); }
  std::unique_ptr<TextReader> OpenSettings(const std::string& path) override {
    return files_.OpenSettings(Map(path));
  }
  std::unique_ptr<TextWriter> OpenWrite(const std::string& path) override { return files_.OpenWrite(Map(path)); }
  std::unique_ptr<TextWriter> OpenAppend(const std::string& path) override { return files_.OpenAppend(Map(path)); }
  bool Exists(const std::string& path) override { return files_.Exists(Map(path)); }
  std::filesystem::path WorkingFolder() const override { return files_.WorkingFolder(); }

 private:
  // Only the exact fixed name is redirected. With --def site.def a request for
  // kDefinitionsFileName opens site.def, and other names pass unchanged.
  std::string Map(const std::string& path) const { return path == kDefinitionsFileName ? name_ : path; }
  DiskFiles files_;
  std::string name_;
};

}  // namespace

std::filesystem::path Run::DefinitionsPath() const {
  std::filesystem::path p = line.options.definitionsPath ? std::filesystem::path(*line.options.definitionsPath)
                                                         : std::filesystem::path(kDefinitionsFileName);
  return p.is_relative() ? env.workingFolder / p : p;
}

std::optional<Settings> Run::ReadSettings(bool required) {
  const std::filesystem::path path = DefinitionsPath();
  DefinitionsAt files(path.parent_path(), path.filename().string());
  Settings s;
  try {
    s = ReadDefinitionsFile(files);
  } catch (const PlatformError& e) {
    // Only a missing file is excused; one that exists but cannot be read still throws. The options
    // are not applied when nullopt is returned.
    if (!required && e.code() == kFileNotFound) return std::nullopt;
    // The error stream names the file the settings were looked for in.
    if (!e.file().empty()) throw;
    // With the path filled in, Guard reports a file failure instead of taking the error for one of
    // the logger.
    throw PlatformError::OfFile(e.code(), path.string(), e.detail());
  }
  const LinkOptions& o = line.options;
  if (o.baud) s.pcBaudRate = static_cast<int16_t>(*o.baud);
  if (o.folder) s.dataPath = *o.folder;
  if (o.modemNumber) s.commPath = "MODEM";
  if (o.pulse) s.dialProtocol = "PULSE";
  return s;
}

AccessCodes Run::ReadAccess() {
  DiskFiles files(DefinitionsFolder());
  return ReadAccessCodes(files);
}

void Run::CheckStop() {
  if (!env.stopSignal) return;
  // 0 means that no signal has arrived. The exception unwinds the command, and Guard makes the
  // status from the signal's number.
  if (const int signal = env.stopSignal()) throw EndRequested{signal};
}

// The command's own status is returned untouched when nothing is thrown. Exceptions of types not
// caught here pass on to the caller.
int Run::Guard(const std::function<int()>& command) {
  Outcome outcome;
  try {
    return command();
  } catch (const PlatformError& e) {
    if (env.failed) env.failed(e.code(), e.detail());
    if (!e.file().empty()) {
      outcome = FileFailureOutcome(e.code(), e.file(), e.reason());
    } else {
      // No file is named, so the failure is judged with the timer mode, which the command must
      // have stored before this point.
      outcome = FailureOutcome(e.code(), loggingTimerMode);
      if (!e.detail().empty()) outcome.message += " [" + e.detail() + "]";
    }
  } catch (const EndRequested& end) {
    outcome = Stopped(end.signal);
  } catch (const DefinitionsError& e) {
    outcome = {kExitFailed, std::string("the definitions file cannot be used: ") + e.what()};
  } catch (const OlderModelRefused& refused) {
    std::string text;
    for (const std::string& line : refused.message) text += (text.empty() ? "" : " ") + line;
    outcome = {kExitFailed, text};
  } catch (const NotAvailable& n) {
    outcome = {kExitFailed, n.what};
  } catch (const SettingsProblem& p) {
    // Returns at once, because a usage error prints the usage text after its message and has its
    // own status.
    env.err << "kx410-batch: " << p.text << "\n\n" << Usage();
    return kExitUsage;
  }
  env.err << "kx410-batch: " << outcome.message << '\n';
  return outcome.status;
}

}  // namespace kx410::batch
