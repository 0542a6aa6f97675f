#pragma once
// Timers and recorder control: the host's copy of the logger's tape and
// auxiliary timers and recorder variables, their dialogs and displays. (The
// logging timer's records belong to the link, which shows them in the
// status panel.) The actions are placeholders until this subsystem lands.

#include <cstdint>

namespace kx410 {

class Console;

// The 16-byte tape/auxiliary status frame of "U" and "V".
struct RecorderStatus {
  int16_t tapeMode = 0;  // 0 disabled .. 7 mark-space timing
  int16_t triggerLevel = 0;
  int16_t tapeFlag = 0;
  int16_t recorderVoltage = 0;
  int16_t tapeLength = 0;
  int16_t tapeCounter = 0;
  int16_t recordDuration = 0;
  int16_t triggerLength = 0;
  int16_t auxMode = 0;  // 0 disabled .. 5 linked to recording
  int16_t overlayMode = 0;
  int16_t spaceLength = 0;
  int16_t tapeGain = 0;
  int16_t datType = 0;

  bool operator==(const RecorderStatus&) const = default;
};

class Timers {
 public:
  explicit Timers(Console& console) : console_(console) {}

  // The timer function menu of the start dialogue; sets cancelFlag when the
  // operator backs out.
  void SelectTimerFunction() {}
  // target: 1 logging timer, 2 tape recorder timer, 3 auxiliary power timer.
  void ShowTimerStatus(int /*target*/) {}
  // 1 fetch ("U"), 0 send ("V").
  void ExchangeRecorderStatus(int /*direction*/ = 1) {}
  void SetRecorderParameters(int /*entry*/) {}
  void ShowRecorderVariables() {}

  RecorderStatus recorder;

 private:
  [[maybe_unused]] Console& console_;
};

}  // namespace kx410
