#pragma once
// The function-key dispatcher: the console's only command interpreter. Each
// call looks at one waiting key and runs what the menu's table says it means
// on the current page in the current logger state (screen/menu.h).

#include <string>

#include "screen/menu.h"

namespace kx410 {

class Console;

class Dispatcher {
 public:
  explicit Dispatcher(Console& console) : console_(console) {}

  // Reads at most one key and runs its action.
  void DispatchKey();

 private:
  // Carries out what a key means; the menu's table has chosen it.
  void Run(MenuAction action);
  void ChangePage(int page);
  void DisplayRefresh();
  void ToggleWeighting();
  void InitialisationPrompt();

  Console& console_;
};

}  // namespace kx410
