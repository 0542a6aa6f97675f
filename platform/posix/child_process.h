#pragma once
// Running another program for the fleet's alerts: without a shell (its
// words go to it as they are, so nothing a logger says can become a
// command), with a few variables added to this program's environment, its
// standard input empty and its output on this program's error stream (a
// script reading the fleet's standard output sees only the fleet's), and
// no longer than a limit: one that hangs is killed.

#include <string>
#include <utility>
#include <vector>

namespace kx410 {

struct ChildOutcome {
  bool started = false;   // false: the program could not be started (`reason` says why)
  bool timedOut = false;  // killed at the limit
  int exitStatus = -1;    // when it exited
  int signal = 0;         // when a signal ended it
  std::string reason;

  bool Succeeded() const { return started && !timedOut && signal == 0 && exitStatus == 0; }
  // "exited with status 3", "killed after 30 s", "could not be started: No such file or directory".
  std::string Text() const;
};

// Runs `words` (the program first, found on PATH when it names no folder)
// and waits for it, at most `limitMs`. Never throws for the program's faults.
ChildOutcome RunChild(const std::vector<std::string>& words,
                      const std::vector<std::pair<std::string, std::string>>& addedEnvironment, int limitMs);

}  // namespace kx410
