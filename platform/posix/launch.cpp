/*
 * Turns a command line into launch options and starts child programs in two ways. One spawns a
 * program with its outputs sent to files and hands the caller the process number. The other forks
 * the simulator, keeps the reading end of its output pipe and blocks until a first line names the
 * device. From then on the object owns the process and the pipes: Stop ends and reaps the process,
 * and the error pipe is read only after that.
 */
#include "platform/posix/launch.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/real_clock.h"

namespace kx410 {

// Returns nothing and fills `error` at the first argument it cannot use; on success `error` is
// left as it was. An option given twice keeps its last value.
std::optional<LaunchOptions> ParseLaunchOptions(const std::vector<std::string>& args, std::string& error) {
  LaunchOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the loop's own index on, so the value is not parsed as an option next: with --com1
    // /dev/ttyUSB0 --init, i goes from 0 to 1 here and the loop continues at 2. An empty argument
    // counts as missing.
    const auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs " + what;
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--init") {
      o.init = true;
    } else if (a == "--with-access-codes") {
      o.withAccessCodes = true;
    } else if (a == "--list-ports") {
      o.listPorts = true;
    } else if (a == "--log") {
      const auto v = value("a file name");
      if (!v) return std::nullopt;
      o.trafficLogPath = *v;
    } else if (a == "--display") {
      const auto v = value("sdl or terminal");
      if (!v) return std::nullopt;
      if (*v == "sdl") o.display = LaunchOptions::Display::Window;
      else if (*v == "terminal") o.display = LaunchOptions::Display::Terminal;
      else {
        error = "--display takes sdl or terminal, not '" + *v + "'";
        return std::nullopt;
      }
    } else if (a == "--com1" || a == "--com2") {
      const auto v = value("a device path");
      if (!v) return std::nullopt;
      o.ports[a == "--com1" ? "COM1" : "COM2"] = *v;
      // Kept apart from the path so that a port given here can be told from one set elsewhere,
      // since the command line wins over ports.conf.
      o.portsOnCommandLine.insert(a == "--com1" ? "COM1" : "COM2");
    } else if (a == "--simulate") {
      o.simulate = true;
      // Whatever follows goes to the simulator unparsed, so the console's own options must come
      // first: in --simulate --log x, the --log is the simulator's.
      o.simulatorArguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else {
      error = "unknown option '" + a + "'";
      return std::nullopt;
    }
  }
  // Checked after the loop, so the two options may come in either order.
  if (o.withAccessCodes && !o.init) {
    error = "--with-access-codes goes with --init";
    return std::nullopt;
  }
  return o;
}

// Written out by hand: an option added to ParseLaunchOptions needs its lines here too.
std::string LaunchUsage(const std::string& programName) {
  return "Usage: " + programName +
         " [--display sdl|terminal] [--com1 PATH] [--com2 PATH] [--log FILE]\n"
         "             [--simulate [SIMULATOR OPTIONS...]]\n"
         "       " +
         programName +
         " --init [--with-access-codes] | --list-ports | --version | --help\n"
         "\n"
         "The KX-410 host console. It reads KX410.DEF from the working folder.\n"
         "\n"
         "  --display sdl       a window (the default when a graphical display is available)\n"
         "  --display terminal  the text terminal, which must be at least 80 x 60\n"
         "  --com1 PATH         the device behind COM1 (default /dev/ttyS0); a stable name\n"
         "                      such as /dev/serial/by-id/usb-FTDI_... is best\n"
         "  --com2 PATH         the device behind COM2 (default /dev/ttyS1)\n"
         "  --log FILE          write every byte on the serial line, both ways, with its\n"
         "                      time, the line speed and every failure code to FILE\n"
         "                      (appended to; a link or anything but a regular file\n"
         "                      is refused)\n"
         "  --simulate ...      start the logger simulator kx410-sim on a pseudo-terminal\n"
         "                      and put COM1 and COM2 on it; the remaining arguments go\n"
         "                      to the simulator\n"
         "  --init              make the current folder a working folder: copy KX410.DEF\n"
         "                      from the site defaults and make its data folder (never\n"
         "                      overwrites); the access codes are not copied\n"
         "  --with-access-codes with --init: also copy the site's ACCESS.DEF (readable\n"
         "                      by the group kx410), as a file only its owner may read\n"
         "  --list-ports        list the serial devices, whether this user may open each,\n"
         "                      and the devices behind COM1 and COM2\n"
         "  --version           the version\n"
         "  --help              this text\n"
         "\n"
         "The devices behind COM1 and COM2 may also be kept in ports.conf beside KX410.DEF\n"
         "or in ~/.config/kx410/ports.conf (lines \"COM1 = /dev/...\"); --com1 and --com2\n"
         "win over the file.\n"
         "\n"
         "Screenshots: PrintScreen in the window, F10 or Ctrl-P in the terminal, save\n"
         "SCREENn.png in the data folder.\n";
}

std::string ProgramFolder() {
  std::error_code ec;
  // The kernel's link to the running executable, which does not depend on how the program was
  // called or on PATH. If it cannot be read, the current folder stands in.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return self.parent_path().string();
}

// Returns as soon as the child is started; waiting for it is left to the caller. Both output files
// are emptied first if they exist.
pid_t StartWithOutputs(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& out, const std::string& err, const std::string& folder) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so relative output paths are resolved in the
  // caller's folder, before the child changes to its own.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, so it must be complete before they are taken
  // and must outlive the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  return pid;
}

// A constructor that throws gets no destructor call, so each failure below has to release what was
// opened so far. Once the fork has succeeded, Stop reaps the child and closes the output, and
// TakeErrors closes the error pipe.
SimulatorProcess::SimulatorProcess(const std::string& program, const std::vector<std::string>& arguments,
                                   int timeoutMs, bool quiet) {
  int pipeFds[2];
  // Close-on-exec covers the original descriptors only; the copies dup2 makes in the child stay
  // open across execv.
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("cannot start the simulator: ") + std::strerror(errno));
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& s : argvText) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A quiet simulator's error stream goes to a pipe of its own: unread while
  // it runs (it writes there only when it gives up), and read back when it
  // fails to start, so that what it said is not lost.
  int errorFds[2] = {-1, -1};
  if (quiet && pipe2(errorFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    throw std::runtime_error(std::string("cannot start the simulator: ") + std::strerror(errno));
  }
  // The argument array is built before this point, leaving the child nothing to allocate between
  // fork and execv.
  pid_ = fork();
  if (pid_ < 0) {
    for (int fd : {pipeFds[0], pipeFds[1], errorFds[0], errorFds[1]})
      if (fd >= 0) close(fd);
    throw std::runtime_error(std::string("cannot start the simulator: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    // The simulator goes with the console even when the console is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipeFds[1], STDOUT_FILENO);
    if (quiet) dup2(errorFds[1], STDERR_FILENO);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers inherited
    // from the console; the parent sees the pipe end without a device name.
    _exit(127);
  }
  // While the parent held a writing end itself, the read below could never report the end of the
  // simulator's output, and an early death would look like a timeout.
  close(pipeFds[1]);
  output_ = pipeFds[0];
  if (quiet) {
    close(errorFds[1]);
    errors_ = errorFds[0];
  }

  // The first line names the device. Later output stays unread in the pipe,
  // which holds 64 KB: far more than the simulator prints after that line.
  std::string line;
  // One deadline for the whole line, however many pieces it comes in: with a limit of 5000 ms and
  // 1200 gone, the next poll waits at most 3800.
  const int64_t deadline = MonotonicMs() + timeoutMs;
  while (line.find('\n') == std::string::npos) {
    const int64_t left = deadline - MonotonicMs();
    pollfd p{output_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      // Stopped before TakeErrors is called, so that the error text is complete when it is read.
      Stop();
      throw std::runtime_error("the simulator " + program + " did not name its device within " +
                               std::to_string(timeoutMs) + " ms" + TakeErrors());
    }
    char buf[256];
    const ssize_t n = read(output_, buf, sizeof buf);
    if (n <= 0) {
      Stop();
      throw std::runtime_error("the simulator " + program + " ended before naming its device" + TakeErrors());
    }
    line.append(buf, static_cast<size_t>(n));
  }
  // One read may bring more than the first line; what follows the newline is dropped. "/dev/pts/3
  // \r\nready" gives "/dev/pts/3".
  line.resize(line.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  device_ = line;
}

SimulatorProcess::~SimulatorProcess() {
  Stop();
  // Still open only if a quiet simulator's errors were never read, as Stop leaves this pipe alone
  // for ReadErrors.
  if (errors_ >= 0) close(errors_);
}

// May be called again at no cost: process and descriptor are marked gone once dealt with. The
// caller can be held up for about two seconds, the time the simulator has to end after SIGTERM.
void SimulatorProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const int64_t deadline = MonotonicMs() + 2000;
    int status = 0;
    // Zero means still running. Any other result ends the loop, and a child that has ended is
    // reaped by this very call.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (MonotonicMs() > deadline) {
        kill(pid_, SIGKILL);
        // Blocks until the killed process is reaped, so that no zombie is left.
        waitpid(pid_, &status, 0);
        break;
      }
      timespec pause{0, 5000000};
      nanosleep(&pause, nullptr);
    }
    // The system may give a reaped number to another process, which a second kill would then hit.
    pid_ = -1;
  }
  if (output_ >= 0) {
    close(output_);
    output_ = -1;
  }
}

// What the simulator wrote to its error stream, for a quiet one; empty otherwise, and empty on a
// second call.
std::string SimulatorProcess::End() {
  Stop();
  return ReadErrors();
}

// Shaped to be appended to an exception's message, adding nothing when the simulator said nothing.
std::string SimulatorProcess::TakeErrors() {
  const std::string said = ReadErrors();
  return said.empty() ? std::string() : "; it said:\n" + said;
}

std::string SimulatorProcess::ReadErrors() {
  if (errors_ < 0) return {};
  // The simulator has been stopped: what it wrote is all in the pipe. A
  // little is enough to say why it did not start.
  std::string said;
  char buf[1024];
  pollfd p{errors_, POLLIN, 0};
  // The zero timeout keeps this from blocking should some other process still hold the writing
  // end. The size is tested before each read, so the text can pass 4096 by one buffer less a byte:
  // 4095 + 1024 = 5119 at most.
  while (said.size() < 4096 && poll(&p, 1, 0) > 0) {
    const ssize_t n = read(errors_, buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<size_t>(n));
  }
  close(errors_);
  // Marks the pipe as read, so that neither a later call nor the destructor touches the closed
  // descriptor.
  errors_ = -1;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  return said;
}

}  // namespace kx410
