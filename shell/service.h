#pragma once
// The actions the dispatcher carries out itself on the tape page and the
// service page: short commands to the logger with a line of confirmation.

#include <string>

#include "link/commands.h"

namespace kx410 {

class Console;

class Service {
 public:
  explicit Service(Console& console) : console_(console) {}

  // ---- tape and auxiliary power (page 2) -------------------------------
  void TapePowerOn();
  void TapePowerOff();
  void AuxPowerOn();
  void AuxPowerOff();
  // The recorder's gain, or its 1 V signal level on a recorder of type 3.
  void TapeGainOrSignal();

  // ---- service page (page 3) -------------------------------------------
  void CalibrationOn();
  void CalibrationOff();
  void ArmDecay();
  void TogglePeakHold();
  // The operator takes each sample with the space bar until F5.
  void ManualStatistics();

 private:
  void PowerCommand(LoggerCommand command, const char* message);
  void Calibration(int code);
  void MarkMode(char marker);

  Console& console_;
};

}  // namespace kx410
