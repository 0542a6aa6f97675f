#pragma once

namespace kx410 {

class Console;

// Measurement control: start and stop, reference level, calibration,
// clearing and initialising, settings block, analog outputs. The actions
// the dispatcher reaches do nothing until their subsystem lands.
class Measurement {
 public:
  explicit Measurement(Console& console) : console_(console) {}

  void StartLogging() {}
  void StopLogging() {}
  void ShowAnalogOutputs() {}
  void ClearNewestBuffer() {}
  void InitialiseLogger() {}
  void CalibrateLogger() {}

 private:
  [[maybe_unused]] Console& console_;
};

}  // namespace kx410
