#pragma once
// The function-key dispatcher: the console's only command interpreter. Each
// call looks at one waiting key and runs what it means on the current menu
// page in the current logger state.

#include <string>

namespace kx410 {

class Console;

class Dispatcher {
 public:
  explicit Dispatcher(Console& console) : console_(console) {}

  // Reads at most one key and runs its action; cancelFlag is 0 afterwards.
  void DispatchKey();

 private:
  void Page0(int key);
  void Page1(int key);
  void Page2(int key);
  void Page3(int key);
  void ChangePage(int page);
  void DisplayRefresh();
  void ToggleWeighting();
  void InitialisationPrompt();

  Console& console_;
};

}  // namespace kx410
