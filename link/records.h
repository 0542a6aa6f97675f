#pragma once
// The logger's own records as the console keeps them: the status block, the
// options block with the serial number, the clock, the buffer headers, the
// logging timer and the settings block. Owned by the link; read everywhere.

#include <array>
#include <cstdint>
#include <string>

namespace kx410 {

inline constexpr int kLoggingStateLogging = 170;  // hexadecimal AA

// Which way a record goes on the line: sent to the logger, or fetched from it.
enum class Transfer { Send = 0, Fetch = 1 };

// The 16-byte reply to "A" and payload of "B", in wire order.
struct LoggerStatus {
  int16_t currentBuffer = 0;      // 1..8; 9 when all eight are used
  int16_t statInterval = 0;       // minutes
  char frequencyWeighting = ' ';  // "A" or "C"
  char timeResponse = ' ';
  int16_t memoryPointer = 0;     // word
  int32_t statusWord6 = 0;       // unsigned pair, kept and sent back
  int16_t temperatureCode = 0;   // degrees C * 2 + 80
  int16_t statusWord10 = 0;      // kept and sent back
  char statusByte12 = 0;         // kept, sent back, copied into new headers
  int16_t loggingTimerMode = 0;  // 0 = no timer, 1..4
  int16_t loggingState = 0;      // 170 = logging, anything else standby
  int16_t batteryPercent = 0;

  bool operator==(const LoggerStatus&) const = default;
};

// The logger's clock as the reply to "T" sets it; the console's clock tick
// moves it on between readings.
struct LoggerClock {
  int16_t second = 0;
  int16_t minute = 0;
  int16_t hour = 0;
  int16_t weekday = 0;  // 1 = Monday .. 7 = Sunday, 0 = none
  int16_t day = 0;
  int16_t month = 0;
  int16_t year = 0;  // four digits
};

// The 16-byte settings block of "h" and "i" (short Leq history, analog
// statistics, memory re-cycling and the B&K 2155), bytes 1..16 in wire order.
struct SettingsBlock {
  std::array<int16_t, 8> analogChannel{};  // bytes 1..8: statistic codes 0..11
  int16_t memoryRecycling = 0;             // byte 9: 1 = the logger may overwrite buffer 1
  int16_t recycledFlag = 0;                // byte 10: set by the logger once it has
  int16_t stlInterval = 0;                 // byte 11: short-term Leq seconds, 0 = off
  int16_t bk2155Connected = 0;             // byte 12
  int16_t meterRangeLow = 0;               // byte 13
  int16_t meterRangeHigh = 0;              // byte 14
  int16_t byte15 = 0;                      // bytes 15 and 16 go back as they came
  int16_t byte16 = 0;

  bool operator==(const SettingsBlock&) const = default;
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
  std::string bufferTitle;                             // up to 42 characters
  std::string bufferStartTime = std::string(8, ' ');   // h:mm:ss, fixed 8
  std::string bufferStartDate = std::string(10, ' ');  // d/m/yyyy, fixed 10
  std::string bufferStopTime = std::string(8, ' ');
  std::string bufferStopDate = std::string(10, ' ');
  int16_t bufferStartPtr = 0;
  int16_t bufferEndPtr = 0;
  int16_t bufferPreRef = 0;    // tenths of a dB, 0 = none
  int16_t bufferPostRef = 0;   // tenths of a dB, 0 = none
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
