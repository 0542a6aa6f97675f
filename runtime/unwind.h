#pragma once
// Ways out of an action that the failure handler chooses. They are not
// std::exception on purpose: nothing in the console catches them by
// accident, only the main loop and start-up do.

namespace kx410 {

// Abandon the running action and everything that called it; back to the
// main loop.
struct MainLoopUnwind {};

// Abandon everything; start-up runs again from its first step.
struct RestartUnwind {};

// The program ends with this exit status.
struct ProgramEnd {
  int status = 0;
};

}  // namespace kx410
