#pragma once
// The logger's own records as the console keeps them: the status block, the
// options block with the serial number, the buffer headers and the logging
// timer. Owned by the link; read everywhere.

#include <array>
#include <cstdint>
#include <string>

namespace kx410 {

inline constexpr int kLoggingStateLogging = 170;  // hexadecimal AA

// The logger's one-byte commands used by the link.
enum class LoggerCommand : uint8_t {
  WakeUp1 = 5,
  WakeUp2 = 124,
  Status = 'A',
  WriteStatus = 'B',
  Clock = 'T',
  Options = 'D',
  Level = '0',
  ReadHeaderBase = '0',   // '1' .. '8' read header k
  WriteHeaderBase = 56,   // 57 .. 64 write header k
  ReadLoggingTimer = 'P',
  WriteLoggingTimer = 'Q',
  ReadSettingsBlock = 'h',
  StatusWriteEnd = 255,
};

// The 16-byte reply to "A" and payload of "B", in wire order.
struct LoggerStatus {
  int16_t currentBuffer = 0;      // 1..8; 9 when all eight are used
  int16_t statInterval = 0;       // minutes
  char frequencyWeighting = ' ';  // "A" or "C"
  char timeResponse = ' ';
  int16_t memoryPointer = 0;  // word
  int32_t statusWord6 = 0;    // unsigned pair, kept and sent back
  int16_t temperatureCode = 0;  // degrees C * 2 + 80
  int16_t statusWord10 = 0;     // kept and sent back
  char statusByte12 = 0;        // kept, sent back, copied into new headers
  int16_t loggingTimerMode = 0;  // 0 = no timer, 1..4
  int16_t loggingState = 0;      // 170 = logging, anything else standby
  int16_t batteryPercent = 0;

  bool operator==(const LoggerStatus&) const = default;
};

// The 16-byte reply to "D".
struct LoggerOptions {
  std::array<int16_t, 10> optionByte{};  // 0..9, named below
  int16_t optionsByte12 = 0;
  int16_t serialPart1 = 0;
  int16_t serialPart2 = 0;  // below 30: an older model the console refuses
  int16_t serialPart3 = 0;

  int16_t optTapeAux() const { return optionByte[0]; }
  int16_t optStlHistory() const { return optionByte[1]; }
  int16_t optAnalogStats() const { return optionByte[2]; }
  int16_t optBk2155() const { return optionByte[3]; }
  int16_t optExtendedMemory() const { return optionByte[4]; }
  int16_t optPressure() const { return optionByte[5]; }
  int16_t recorderType() const { return optionByte[6]; }
  int16_t optAckDownload() const { return optionByte[7]; }

  bool operator==(const LoggerOptions&) const = default;
};

// The host's copy of one buffer's header.
struct BufferHeader {
  std::string bufferTitle;                            // up to 42 characters
  std::string bufferStartTime = std::string(8, ' ');  // h:mm:ss, fixed 8
  std::string bufferStartDate = std::string(10, ' ');  // d/m/yyyy, fixed 10
  std::string bufferStopTime = std::string(8, ' ');
  std::string bufferStopDate = std::string(10, ' ');
  int16_t bufferStartPtr = 0;
  int16_t bufferEndPtr = 0;
  int16_t bufferPreRef = 0;   // tenths of a dB, 0 = none
  int16_t bufferPostRef = 0;  // tenths of a dB, 0 = none
  int16_t bufferInterval = 0;  // minutes
  char bufferWeighting = ' ';
  char bufferResponse = ' ';
  char bufferSetting3 = ' ';
  int16_t bufferTimerMode = 0;
  int16_t bufferStlInterval = 0;  // 0 = none

  bool operator==(const BufferHeader&) const = default;
};

inline constexpr int kBufferCount = 8;
inline constexpr size_t kTitleLength = 42;

// Headers of buffers 1..8; index 0 is not used.
using BufferHeaders = std::array<BufferHeader, kBufferCount + 1>;

// Eight elements exchanged as eight bytes: second (always 0), minute, hour,
// weekday, date, month, and two bytes the host sends back as it got them.
using TimerRecord = std::array<int16_t, 8>;
// One-shot, hourly, daily and weekly start and stop records, in wire order;
// mode m starts at entry 2(m - 1) and stops at entry 2(m - 1) + 1.
using LoggingTimer = std::array<TimerRecord, 8>;

}  // namespace kx410
