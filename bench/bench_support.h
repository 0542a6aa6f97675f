#pragma once
// What the benchmarks share: a working folder copied from work/ with the
// console's rate set, the screens they wait for, CPU time and peak memory,
// a small script of waits and key presses run from the console's idle
// steps, and the steps that link and save buffer 1.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/framebuffer.h"
#include "platform/headless/headless.h"
#include "platform/posix/launch.h"
#include "settings/definitions.h"
#include "shell/console.h"
#include "sim/logger.h"

namespace kx410::bench {

using Wall = std::chrono::steady_clock;

// Thrown from an idle step to stop the console where it stands.
struct Finished {};

inline double Since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }

inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory in MB: of a process whose use `u` is (a child's,
// from wait4), or of this one.
inline double PeakMegabytes(const rusage& u) { return static_cast<double>(u.ru_maxrss) / 1024.0; }
inline double PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return PeakMegabytes(u);
}

// Wall time, CPU time, idle passes and line bytes from the moment of
// Start on, in a window of the real back-end.
struct Phase {
  Wall::time_point wall{};
  double cpu = 0;
  uint64_t steps = 0;
  uint64_t sent = 0;
  uint64_t received = 0;

  template <class Window>
  void Start(Window& window) {
    wall = Wall::now();
    cpu = CpuSeconds();
    steps = window.idleSteps();
    sent = window.termiosSerial().BytesSent();
    received = window.termiosSerial().BytesReceived();
  }
  double Seconds() const { return Since(wall); }
  double Cpu() const { return CpuSeconds() - cpu; }
  // CPU time over wall time: the share of one core.
  double CpuShare() const { return Cpu() / Seconds(); }
  template <class Window>
  uint64_t Steps(Window& window) const {
    return window.idleSteps() - steps;
  }
  template <class Window>
  double StepsPerSecond(Window& window) const {
    return static_cast<double>(Steps(window)) / Seconds();
  }
  template <class Window>
  uint64_t Sent(Window& window) const {
    return window.termiosSerial().BytesSent() - sent;
  }
  template <class Window>
  uint64_t Received(Window& window) const {
    return window.termiosSerial().BytesReceived() - received;
  }
};

// Runs `figure` in a child process of its own, so that its memory does not
// count for this one's, and returns what it returned: negative when it
// failed, with the reason on the error stream after `program`. `usage`,
// when given, receives the child's resource use.
inline double InChild(const std::string& program, const std::function<double()>& figure, rusage* usage = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    double value = -1;
    try {
      value = figure();
    } catch (const std::exception& e) {
      std::cerr << program << ": " << e.what() << "\n";
    }
    (void)!write(fds[1], &value, sizeof value);
    _exit(0);
  }
  close(fds[1]);
  double value = -1;
  if (read(fds[0], &value, sizeof value) != sizeof value) value = -1;
  close(fds[0]);
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  if (usage) *usage = u;
  return value;
}

inline std::filesystem::path FindWorkFolder() {
  namespace fs = std::filesystem;
  for (fs::path p = ProgramFolder(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "work" / kDefinitionsFileName)) return p / "work";
    if (p == p.parent_path()) break;
  }
  if (fs::exists(fs::path("work") / kDefinitionsFileName)) return fs::absolute("work");
  throw std::runtime_error("cannot find work/KX410.DEF above " + ProgramFolder());
}

// A copy of work/ in the temporary folder with the console's rate set to
// `baud` and an empty data folder.
inline std::filesystem::path PrepareFolder(const std::string& name, int baud) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::copy(FindWorkFolder(), folder, fs::copy_options::recursive);
  fs::remove_all(folder / "data");
  fs::create_directories(folder / "data");
  DiskFiles files(folder);
  Settings s = ReadDefinitionsFile(files);
  s.pcBaudRate = static_cast<int16_t>(baud);
  WriteDefinitionsFile(files, s);
  return folder;
}

inline bool RowHas(const Framebuffer& f, int row, const std::string& text) {
  return f.TextAt(row, 1, kTextColumns).find(text) != std::string::npos;
}

inline bool StartScreen(const Framebuffer& f) { return f.TextAt(18, 32, 18) == "(Press F1 to Link)"; }
// The status panel drawn: the logger's state shown and F1 to unlink.
inline bool Linked(const Framebuffer& f) {
  return f.TextAt(59, 5, 6) == "UnLink" && f.TextAt(24, 10, 7) == "Standby";
}

// `text` without the blanks at either end.
inline std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// Steps in order: each waits for its condition, then runs its action in
// the same idle step and the next step is tried at once.
class Script {
 public:
  Script& When(std::string what, std::function<bool()> condition, std::function<void()> action = {}) {
    steps_.push_back({std::move(what), std::move(condition), std::move(action)});
    return *this;
  }
  // Runs what is due; true when every step has run.
  bool Step() {
    while (next_ < steps_.size()) {
      if (!steps_[next_].condition()) return false;
      if (steps_[next_].action) steps_[next_].action();
      ++next_;
    }
    return true;
  }
  // The step being waited for, for a message when the run gets stuck.
  std::string Waiting() const { return next_ < steps_.size() ? steps_[next_].what : "nothing"; }

 private:
  struct Entry {
    std::string what;
    std::function<bool()> condition;
    std::function<void()> action;
  };
  std::vector<Entry> steps_;
  size_t next_ = 0;
};

// Runs a console on `platform` until its idle step throws Finished; a
// console that ends before that ends the benchmark.
template <class Platform>
void RunToFinish(Platform& platform, const Script& script) {
  try {
    Console console(platform);
    console.Run();
  } catch (const Finished&) {
    return;
  }
  throw std::runtime_error("the console ended before its script (waiting for " + script.Waiting() + ")");
}

// `script` on the headless back-end, given up after `virtualLimit` of
// virtual time.
inline void RunHeadless(HeadlessPlatform& platform, Script& script, Micros virtualLimit) {
  platform.onIdle = [&](Micros now) -> Micros {
    if (script.Step()) throw Finished{};
    if (now > virtualLimit)
      throw std::runtime_error("stuck waiting for " + script.Waiting() + "; row 15: " +
                               platform.display().RowText(15) + "; row 16: " + platform.display().RowText(16));
    return -1;
  };
  RunToFinish(platform, script);
}

// `script` in a window of the real back-end, given up at `limit`.
template <class Window>
void RunInWindow(Window& window, Script& script, Wall::time_point limit) {
  window.onIdle = [&] {
    if (script.Step()) throw Finished{};
    if (Wall::now() > limit) throw std::runtime_error("stuck waiting for " + script.Waiting());
  };
  RunToFinish(window, script);
}

// The step after F1 was pressed at `pressed`: the drawn status panel. The
// time from the press goes to `seconds`, and `phase` starts there.
template <class Window>
Script& WhenLinked(Script& script, Window& window, const Wall::time_point& pressed, double& seconds,
                   Phase& phase) {
  return script.When(
      "linked", [&window] { return Linked(window.display()); },
      [&window, &pressed, &seconds, &phase] {
        seconds = Since(pressed);
        phase.Start(window);
      });
}

// Moments of a save of buffer 1 at which a benchmark starts or reads its
// figures; each runs in the idle step of its moment.
struct SaveMoments {
  std::function<void()> pressed = {};   // F1 pressed on the start screen
  std::function<void()> linked = {};    // the logger's state shown
  std::function<void()> entered = {};   // the file name's Enter typed
  std::function<void()> reported = {};  // the download's report drawn
};

// F8 then F1 on the status panel: to the download keys' page, and save.
template <class Keys>
void AskToSave(Keys& in) {
  in.Push(keys::F(8));
  in.Push(keys::F(1));
}

// The steps that save buffer 1 as FULL once the save has been asked for.
template <class Keys>
Script& SaveBufferOne(Script& script, const Framebuffer& f, Keys& in, const SaveMoments& at = {}) {
  return script
      .When(
          "the buffer prompt", [&f] { return RowHas(f, 15, "Select Buffer Number (1-8, 0=Dump ALL)"); },
          [&in] { in.Push("1"); })
      .When(
          "the name prompt", [&f] { return RowHas(f, 15, "Enter a Filename for Statistical Buffer"); },
          [&in, entered = at.entered] {
            for (char c : std::string("FULL\r")) in.Push(std::string(1, c));
            if (entered) entered();
          })
      .When(
          "the report", [&f] { return RowHas(f, 18, "Press <ENTER> to Continue .."); }, at.reported);
}

// From the start screen: F1 to link, F8 F1 once the logger's state shows,
// then the save of buffer 1 as FULL.
template <class Keys>
Script& LinkAndSaveBufferOne(Script& script, const Framebuffer& f, Keys& in, const SaveMoments& at = {}) {
  script
      .When(
          "the start screen", [&f] { return StartScreen(f); },
          [&in, pressed = at.pressed] {
            in.Push(keys::F(1));
            if (pressed) pressed();
          })
      .When(
          "linked", [&f] { return f.TextAt(24, 10, 7) == "Standby"; },
          [&in, linked = at.linked] {
            if (linked) linked();
            AskToSave(in);
          });
  return SaveBufferOne(script, f, in, at);
}

// The link from F1 on the start screen to the drawn status panel on the
// headless back-end against the in-process logger, whose virtual clock
// counts the line time of every byte, the turnaround before each answer
// and the pauses the protocol prescribes, and nothing else.
struct HeadlessLinkFigures {
  double seconds = -1;
  size_t bytes = 0;  // both ways
};

inline HeadlessLinkFigures HeadlessLink(const std::string& name, int baud, Micros turnaround = 0) {
  namespace fs = std::filesystem;
  const fs::path folder = PrepareFolder(name, baud);
  HeadlessPlatform::Options o;
  o.workingFolder = folder;
  HeadlessPlatform platform(o);
  sim::LoggerConfig config;
  config.baud = baud;
  sim::Logger logger(config);
  platform.peerSerial().Attach("COM1", &logger);
  platform.peerSerial().SetTurnaround(turnaround);
  HeadlessLinkFigures r;
  Micros pressed = -1;
  platform.onIdle = [&](Micros now) -> Micros {
    if (pressed < 0 && StartScreen(platform.display())) {
      platform.scriptedKeys().Push(keys::F(1));
      pressed = now;
    } else if (pressed >= 0 && Linked(platform.display())) {
      r.seconds = static_cast<double>(now - pressed) / 1e6;
      r.bytes = platform.peerSerial().Transcript().size();
      throw Finished{};
    }
    if (now > 120000000) throw std::runtime_error("the headless link did not finish");
    return -1;
  };
  try {
    Console console(platform);
    console.Run();
  } catch (const Finished&) {
  }
  fs::remove_all(folder);
  return r;
}

// Counts the records a saved .csv file holds: its lines after the 16 of
// the header block.
inline long CsvRecords(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return -1;
  long lines = 0;
  for (char c; in.get(c);) lines += c == '\n';
  return lines - 16;
}

}  // namespace kx410::bench
