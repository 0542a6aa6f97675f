#pragma once
// The logger's own records as the console keeps them: the status block, the
// options block with the serial number. Owned by the link; read everywhere.

#include <array>
#include <cstdint>

namespace kx410 {

inline constexpr int kLoggingStateLogging = 170;  // hexadecimal AA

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

}  // namespace kx410
