#include "platform/posix/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

extern char** environ;

namespace kx410 {

namespace {

// The child's whole environment: this program's, with the added variables
// over any of the same name.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& added) {
  std::set<std::string> names;
  for (const auto& [name, value] : added) names.insert(name);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!names.contains(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : added) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> p;
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// Waits for `pid` to end, at most `limitMs`; true when it ended (its
// status in `status`).
bool WaitAtMost(pid_t pid, int limitMs, int& status) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      if (pidfd >= 0) close(pidfd);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    } else {
      // A kernel without pidfd_open: look again every 20 ms.
      const timespec pause{0, 20 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

std::string ChildOutcome::Text() const {
  if (!started) return "could not be started: " + reason;
  if (timedOut) return "killed after " + reason;
  if (signal != 0) return "ended by signal " + std::to_string(signal);
  return "exited with status " + std::to_string(exitStatus);
}

ChildOutcome RunChild(const std::vector<std::string>& words,
                      const std::vector<std::pair<std::string, std::string>>& addedEnvironment, int limitMs) {
  ChildOutcome outcome;
  if (words.empty()) {
    outcome.reason = "no program named";
    return outcome;
  }
  std::vector<std::string> argv = words;
  std::vector<std::string> env = Environment(addedEnvironment);
  std::vector<char*> argvp = Pointers(argv);
  std::vector<char*> envp = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  // The end signals are blocked in this program (they are read from a
  // descriptor); the child gets the ordinary mask and actions back.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, ends;
  sigemptyset(&none);
  sigemptyset(&ends);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGPIPE}) sigaddset(&ends, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &ends);
  // Its own process group, so a kill at the limit also reaches what it started.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, argvp[0], &actions, &attr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) {
    outcome.reason = std::strerror(error);
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  if (!WaitAtMost(pid, limitMs, status)) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.timedOut = true;
    outcome.reason = std::to_string(limitMs / 1000) + " s";
    return outcome;
  }
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

}  // namespace kx410
