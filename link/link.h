#pragma once
// The logger link: the serial channel and its exchanges, linking and modem
// dialling, the status, options, clock and buffer-header records, the status
// panel, the live level and the endurance estimate.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/records.h"
#include "platform/serial.h"

namespace kx410 {

class Console;

class Link {
 public:
  explicit Link(Console& console) : console_(console) {}

  // ---- exchange primitives ---------------------------------------------
  void OpenLoggerPort();
  void CloseLoggerPort();
  // Hangs up a modem line: a pause of 1100 ms, "+" three times, 1100 ms,
  // then "ATH" and 13.
  void HangUpModem();
  bool PortOpen() const { return port_ != nullptr; }

  // ---- link ------------------------------------------------------------
  void ToggleLink();
  // Refreshes the live level while linked; does nothing otherwise.
  void ReadLiveLevel();

  // ---- status and headers (do nothing unlinked) -------------------------
  void ReadLoggerStatus();
  void WriteLoggerStatus();
  void ReadBufferHeader(int buffer);
  void DrawBufferPanel();
  void ShowEnduranceEstimate();

  // ---- records owned by the link ---------------------------------------
  LoggerStatus status;
  LoggerOptions options;
  int levelBarWidth = 0;  // pixels of the live level bar now drawn

 private:
  Console& console_;
  std::unique_ptr<SerialPort> port_;
};

}  // namespace kx410
