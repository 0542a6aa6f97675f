#pragma once
// Helpers of the tests on the real back-ends: shell commands and their
// output, folders of their own, a tmux server, free pseudo-terminals, and a
// console in a window driven through link, unlink and quit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/framebuffer.h"
#include "platform/keyboard.h"
#include "platform/posix/launch.h"
#include "platform/posix/real_platform.h"

extern char** environ;

namespace kx410::test {

struct Outcome {
  int status = -1;     // the exit status; -1 when it did not exit
  std::string output;  // what it wrote on its standard output
};

// Runs `command` in the shell and waits for it to end.
inline Outcome RunShell(const std::string& command) {
  Outcome o;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return o;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) o.output.append(buf, n);
  const int status = pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// What `command` writes on its standard output.
inline std::string Shell(const std::string& command) { return RunShell(command).output; }

// The same without the line ends and blanks it ends with: a one-line answer.
inline std::string ShellLine(const std::string& command) {
  std::string out = Shell(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An empty folder of its own in the temporary folder, gone afterwards.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // Writes `text` to the file at `relative`, making the folders it needs.
  void Write(const std::filesystem::path& relative, const std::string& text) const {
    std::filesystem::create_directories((path / relative).parent_path());
    std::ofstream(path / relative) << text;
  }
};

// What another process writes to `path`, once it ends in a line end: a
// shell's `> file` creates the file empty before the command writes it, so
// a file that is there need not be written yet. Waits up to `seconds`;
// returns "" when no whole line came.
inline std::string WaitForLines(const std::filesystem::path& path, int seconds = 30) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && text.back() == '\n') return text;
    if (std::chrono::steady_clock::now() >= until) return {};
    usleep(20000);
  }
}

// `to` made afresh as a copy of the shipped working folder, with a data
// folder.
inline void CopyWorkFolder(const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::remove_all(to);
  fs::copy(fs::path(KX410_SOURCE_DIR) / "work", to, fs::copy_options::recursive);
  fs::create_directories(to / "data");
}

// A tmux server of its own on the socket `name`, without a status line and
// with a 256-colour terminal, its configuration kept in `folder`; it ends
// with this object.
class TmuxServer {
 public:
  TmuxServer(const std::string& name, const std::filesystem::path& folder)
      : command_("tmux -L " + name + " -f " + (folder / "tmux.conf").string()) {
    std::ofstream(folder / "tmux.conf") << "set -g status off\nset -g default-terminal tmux-256color\n";
  }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;
  ~TmuxServer() { Shell(command_ + " kill-server 2>/dev/null"); }
  // The start of a command line to this server.
  const std::string& Command() const { return command_; }

 private:
  std::string command_;
};

// A pseudo-terminal whose slave nobody holds: a serial device to open at
// `path`, its other end at `master`.
struct PtyDevice {
  int master = -1;
  std::string path;
  PtyDevice() {
    int slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    close(slave);
    path = name;
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;
  ~PtyDevice() {
    if (master >= 0) close(master);
  }
};

// The idle step of a console in a window that links with F1 from the start
// screen, runs `whileLinked` on every idle pass once the status panel shows
// the logger's state until it answers true, then unlinks with F1 and quits
// with ESC and Y.
class LinkUnlinkQuit {
 public:
  enum Step { Start, Linking, Unlinking, Quitting, Done };
  using Clock = std::chrono::steady_clock;

  explicit LinkUnlinkQuit(std::function<bool()> whileLinked) : whileLinked_(std::move(whileLinked)) {}

  void Idle(const Framebuffer& f, KeyQueue& in) {
    switch (step_) {
      case Start:
        if (f.TextAt(18, 32, 18) == "(Press F1 to Link)") {
          in.Push(keys::F(1));
          pressed_ = Clock::now();
          step_ = Linking;
        }
        break;
      case Linking:
        if (f.TextAt(59, 5, 6) == "UnLink" && f.TextAt(24, 10, 7) == "Standby" && whileLinked_()) {
          in.Push(keys::F(1));
          step_ = Unlinking;
        }
        break;
      case Unlinking:
        if (f.TextAt(59, 5, 6) == "Link  ") {
          in.Push(keys::kEsc);
          step_ = Quitting;
        }
        break;
      case Quitting:
        if (f.TextAt(16, 32, 19) == "Quit Program (Y/N)?") {
          in.Push("Y");
          step_ = Done;
        }
        break;
      case Done: break;
    }
  }
  Step step() const { return step_; }
  // When F1 was pressed on the start screen.
  Clock::time_point pressed() const { return pressed_; }

 private:
  std::function<bool()> whileLinked_;
  Step step_ = Start;
  Clock::time_point pressed_ = Clock::now();
};

// Starts `program` with `args`, its output and error streams into out.txt
// and err.txt of `folder`; with `inFolder` it also runs there.
inline pid_t StartProgram(const std::string& program, const std::filesystem::path& folder,
                          const std::vector<std::string>& args, bool inFolder = false) {
  pid_t pid = -1;
  EXPECT_NO_THROW(pid = StartWithOutputs(program, args, (folder / "out.txt").string(),
                                         (folder / "err.txt").string(), inFolder ? folder.string() : ""));
  return pid;
}

// The exit status of `pid` once it ends; 128 + the signal when one ended it.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The whole of the file at `p`, bytes as they are; "" when there is none.
inline std::string ReadWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// kx410-batch's command line with the shipped definitions, the data folder
// of `folder` and the port `port`, ready for the command and its arguments.
inline std::string BatchOnPort(const TempFolder& folder, const std::string& port) {
  return std::string(KX410_BATCH_PROGRAM) + " --def " + KX410_SOURCE_DIR + "/work/KX410.DEF --folder " +
         (folder.path / "data").string() + " --port '" + port + "' ";
}

// Runs kx410-batch on `port` with `args`; its error stream goes to err.txt
// in `folder`.
inline Outcome RunBatchOnPort(const TempFolder& folder, const std::string& port, const std::string& args) {
  return RunShell(BatchOnPort(folder, port) + args + " 2> " + (folder.path / "err.txt").string());
}

}  // namespace kx410::test
