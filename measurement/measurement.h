#pragma once
// Measurement control: starting and stopping a measurement, the microphone
// reference checks, the system calibration, clearing the newest buffer and
// initialising the logger, the settings block of the short Leq history and
// analog statistics options, and the analog output display.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "measurement/codec.h"

namespace kx410 {

class Console;

class Measurement {
 public:
  explicit Measurement(Console& console) : console_(console) {}

  // The Start key: title, timers, short-term Leq, interval, summary and the
  // pre-measurement reference, then the status and the new header go to the
  // logger and "C" starts it. Raises 77 when the status read fails and 78
  // when a logger started under its logging timer does not answer.
  void StartLogging();
  // The Stop key: "C" after a confirmation, then the post-measurement
  // reference, stored in the finished buffer's header in the logger.
  void StopLogging();
  // The reference dialogue: five live level samples averaged on the
  // amplitude scale. `level` is the live level variable; `result` receives
  // the accepted reference in tenths of a dB, 0 with cancelFlag = 1 on ESC.
  void MeasureReferenceLevel(int16_t& level, int16_t& result);
  // The SysCal key: temperature and 94 dB references sent with "Z".
  void CalibrateLogger();
  // The Clear key: rolls the logger back to the start of its newest
  // measurement, given the current buffer (changed when it is cleared).
  void ClearNewestBuffer();
  void ClearNewestBuffer(int16_t& buffer);
  // Sends the reset byte after a confirmation and ends the link. Expects the
  // port to be open.
  void InitialiseLogger();
  // The settings block dialogue of a start: re-cycling, short-term Leq and
  // the analog outputs, then "i". cancelFlag = 1 makes the start abort.
  void SetUpShortTermLeq();
  // Reads the settings block and shows what each analog output carries.
  void ShowAnalogOutputs();

  // "h": the block as the logger sends it, one byte at a time with a pause
  // of 1 ms after each. Raises 77 when it does not come within the budget of
  // a header read.
  SettingsBlock ReadSettingsBlock();
  // "i" and the 16 bytes, each as its own write.
  void WriteSettingsBlock(const SettingsBlock& block);

  // The settings block as last read or written.
  SettingsBlock settingsBlock;

 private:
  // Repeats { live level (when asked), one key } until a key with one of the
  // codes comes; other keys are dropped. Returns the code.
  int WaitForKey(std::initializer_list<int> codes, bool refreshLevel, bool upperCase = false);
  // EditField starting empty; true when this field was left with ESC.
  // cancelFlag then is 1, and a 1 it held before is kept.
  bool Prompt(std::string& text, int maxLength);
  // The closing messages of every path out of a start.
  void ShowActivatedTimers();
  // One pass of the start dialogue; true to start again from the top (the
  // BackSpace of the summary).
  bool StartDialogue();

  Console& console_;
};

}  // namespace kx410
