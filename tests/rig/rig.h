#pragma once
// Runs the whole console on the headless back-end, in virtual time, against
// a script of keys and waits:
//
//   Rig rig;
//   rig.WaitText(16, 28, "Quiet Facts").Press(keys::F(1)).Wait(2000);
//   rig.Run();
//   EXPECT_EQ(rig.Text(24, 10, 7), "Standby");
//
// The script runs from the console's idle steps; when it is used up the
// program is stopped where it stands and the test inspects the screen,
// files, serial bytes and the virtual time that passed.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "settings/definitions.h"
#include "shell/console.h"

namespace kx410::test {

// The definitions file the console is shipped with.
Settings ShippedSettings();

// A script step that waited in vain, or the virtual time limit of Run().
struct RigTimeout : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Rig {
 public:
  struct Options {
    // Settings written as KX410.DEF before the start; nullopt writes none.
    std::optional<Settings> settings = ShippedSettings();
    // Whether the shipped ACCESS.DEF (the access codes) is put beside it.
    bool accessCodes = true;
    double startTimeOfDay = 9 * 3600.0;
    CalendarTime startDate{2026, 12, 22, 2, 9, 0, 0};
  };

  Rig();
  explicit Rig(const Options& options);
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // ---- script ------------------------------------------------------------
  Rig& Press(const std::string& key);
  // Waits until `text` stands at (row, column); fails the run after
  // `timeoutMs` of virtual time.
  Rig& WaitText(int row, int column, const std::string& text, int timeoutMs = 120000);
  Rig& WaitUntil(std::function<bool()> condition, std::string what, int timeoutMs = 120000);
  // Lets virtual time pass.
  Rig& Wait(int milliseconds);
  // Runs `action` when the script reaches it.
  Rig& Do(std::function<void()> action);

  // Runs the console until the script is used up, the program ends or the
  // virtual time limit passes. Returns the exit status when the program
  // ended by itself. A wait that timed out throws RigTimeout, with the
  // screen's text, so the test stops there instead of reading results that
  // never came.
  std::optional<int> Run(int limitSeconds = 3600);

  // Runs start-up until the start banner stands, then hands the console to
  // the test: its operations can be called directly, with keys pushed by
  // Keys(). Waiting loops then advance virtual time freely, up to
  // `limitSeconds` more, after which an idle step throws std::runtime_error.
  void Start(int limitSeconds = 600);
  // After Run(): hands the console to the test in the same way.
  void Detach(int limitSeconds = 600);
  ScriptedKeyboard& Keys() { return platform_->scriptedKeys(); }

  // ---- inspection ----------------------------------------------------------
  HeadlessPlatform& platform() { return *platform_; }
  Console& console() { return *console_; }
  Framebuffer& screen() { return platform_->display(); }
  std::string Text(int row, int column, int count) const;
  // The screen's 60 rows as text, for failure messages.
  std::string ScreenDump() const;
  // Virtual time since the start, in milliseconds.
  double ElapsedMs() const;
  std::filesystem::path Folder() const { return folder_; }
  bool TimedOut() const { return !timeoutMessage_.empty(); }
  const std::string& TimeoutMessage() const { return timeoutMessage_; }

  // Writes the screen as a PNG under the build folder's screens/; returns
  // the path.
  std::string SaveScreen(const std::string& name) const;

 private:
  struct Step;
  Micros OnIdle(Micros now);

  std::filesystem::path folder_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Console> console_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  Micros stepStarted_ = -1;
  Micros limit_ = 0;
  std::string timeoutMessage_;
  bool free_ = false;
};

// Whether `text` stands anywhere on screen row `row`.
inline bool RowHas(const Rig& rig, int row, const std::string& text) {
  return rig.Text(row, 1, kTextColumns).find(text) != std::string::npos;
}

// A working folder of its own for a test that needs one without a rig.
std::filesystem::path MakeTempFolder();

}  // namespace kx410::test
