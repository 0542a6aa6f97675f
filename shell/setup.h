#pragma once
// The set-up dialogs: data path, communication settings, colour scheme and
// the logger's serial speed. Each ends by writing the definitions file
// back (the speed change instead restarts the console, as the logger has
// gone to sleep at its new rate).

#include <string>

namespace kx410 {

class Console;

class Setup {
 public:
  explicit Setup(Console& console) : console_(console) {}

  // 1 data path, 2 communication settings, 3 colour scheme, 4 logger speed;
  // any other mode only writes the definitions file.
  void SetupDialog(int mode);

 private:
  void DataPath();
  void Communications();
  void ColourScheme();
  void LoggerSpeed();
  // Clears the window, shows the prompt lines, reads an answer; false when
  // the operator cancelled.
  bool Ask(const char* line1, int slot1, const char* line3, int slot3, std::string& answer, int maxLength);
  void Save();

  Console& console_;
};

}  // namespace kx410
