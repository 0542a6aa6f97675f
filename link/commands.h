#pragma once
// The console's words to the logger: every one-byte command it sends, in
// one place. The bytes that follow some of them (a speed code, a gain, a
// block) are their arguments, not commands. The simulator keeps a table of
// its own: it stands for the instrument.

#include <cstdint>
#include <string>

namespace kx410 {

enum class LoggerCommand : uint8_t {
  // Waking a sleeping logger: two bytes, the second one also ends the
  // manual statistics mode.
  WakeUp = 5,
  WakeUpSecond = '|',
  Initialise = 24,  // the ASCII cancel code: clears all logged data
  LiveLevel = '0',
  ReadHeader1 = '1',   // '1' .. '8': read header k
  WriteHeader1 = '9',  // '9' .. '@': write header k (the first byte of the block)
  Status = 'A',
  WriteStatus = 'B',
  StartStop = 'C',  // toggles between standby and logging
  Options = 'D',
  DownloadBuffer1 = 'G',  // 'G' .. 'N': download buffer k
  DownloadAll = 'O',
  ReadLoggingTimer = 'P',
  WriteLoggingTimer = 'Q',
  SetSpeed = 'R',
  SetClock = 'S',
  Clock = 'T',
  ReadRecorderStatus = 'U',
  WriteRecorderStatus = 'V',
  ReadTapeAuxTimers = 'W',
  WriteTapeAuxTimers = 'X',
  ReadRunVariables = 'Y',
  Calibrate = 'Z',
  TapePowerOn = 'a',
  TapePowerOff = 'b',
  AuxPowerOn = 'c',
  AuxPowerOff = 'd',
  CalibrationMode = 'f',
  TapeGain = 'g',
  ReadSettingsBlock = 'h',
  WriteSettingsBlock = 'i',
  ManualStatistics = 'z',
  // The acknowledged download's answers, and the manual mode's sample.
  RepeatRecord = '{',
  ManualSample = '{',
  NextRecord = '}',
  ManualStatisticsEnd = '|',
  StatusWriteEnd = 255,  // closes the status block after "B"
};

// The command that reads (or writes, or downloads) buffer k, 1..8.
constexpr LoggerCommand ReadHeaderCommand(int k) {
  return static_cast<LoggerCommand>(static_cast<int>(LoggerCommand::ReadHeader1) + k - 1);
}
constexpr LoggerCommand WriteHeaderCommand(int k) {
  return static_cast<LoggerCommand>(static_cast<int>(LoggerCommand::WriteHeader1) + k - 1);
}
// Buffer 0 is all of them.
constexpr LoggerCommand DownloadBufferCommand(int k) {
  return k == 0 ? LoggerCommand::DownloadAll
                : static_cast<LoggerCommand>(static_cast<int>(LoggerCommand::DownloadBuffer1) + k - 1);
}

constexpr uint8_t CommandByte(LoggerCommand c) { return static_cast<uint8_t>(c); }
// The command as the one-character text the exchanges send.
inline std::string CommandText(LoggerCommand c) { return std::string(1, static_cast<char>(c)); }

}  // namespace kx410
