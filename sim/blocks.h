#pragma once
// The logger's blocks as they travel on the wire, from the logger's side:
// encoders for what it answers, decoders for what the host writes to it.
// Words are two bytes, low byte first; unsigned pairs are lo + 256 * hi.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kx410::sim {

// Command bytes the logger understands.
enum class Command : uint8_t {
  WakeFirst = 5,    // wake-up pair: 5, then 124
  Initialise = 24,  // clears all logged data
  LiveLevel = '0',
  ReadHeader1 = '1',  // '1' .. '8'
  WriteHeader1 = 57,  // 57 .. 64 ('9' .. '@')
  Status = 'A',
  WriteStatus = 'B',
  StartStop = 'C',
  Options = 'D',
  DownloadBuffer1 = 'G',  // 'G' .. 'N'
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
  ReadSettings = 'h',
  WriteSettings = 'i',
  ManualMode = 'z',
  RepeatRecord = '{',  // also: take one manual sample
  WakeSecond = '|',    // also: leave the manual sampling mode
  NextRecord = '}',
};

inline constexpr uint8_t kLogging = 170;    // loggingState while logging
inline constexpr uint8_t kStatusEnd = 255;  // ends the "B" payload
inline constexpr uint8_t kRecordLead = '>';
inline constexpr uint8_t kDownloadEnd = '<';
inline constexpr int kBuffers = 8;
inline constexpr size_t kMaxTitle = 42;

struct StatusBlock {
  int currentBuffer = 1;  // 1..8, 9 when all eight are used
  int statInterval = 15;  // minutes
  char frequencyWeighting = 'A';
  char timeResponse = 'F';
  int16_t memoryPointer = 0;
  uint16_t statusWord6 = 0;       // kept for the host, meaning unknown to it
  int16_t temperatureCode = 122;  // degrees C * 2 + 80
  int16_t statusWord10 = 0;
  uint8_t statusByte12 = 0;
  int loggingTimerMode = 0;  // 0 none, 1 one-shot, 2 hourly, 3 daily, 4 weekly
  int loggingState = 0;      // kLogging while logging
  int batteryPercent = 100;

  bool operator==(const StatusBlock&) const = default;
};
std::vector<uint8_t> EncodeStatus(const StatusBlock& s);  // 16 bytes
// The 16 bytes after "B" (the trailing 255 not included).
StatusBlock DecodeStatus(std::span<const uint8_t> bytes);

// The clock block of "T" and the payload of "S": second, minute, hour,
// weekday, day, month, year word, 8 zero bytes.
std::vector<uint8_t> EncodeClock(const CalendarTime& t);
CalendarTime DecodeClock(std::span<const uint8_t> bytes);

struct OptionsBlock {
  std::array<uint8_t, 10> optionByte{};  // 0 tape/aux, 1 short Leq history, 2 analog stats,
                                         // 3 B&K 2155, 4 extended memory, 5 pressure,
                                         // 6 recorder type, 7 acknowledged download
  uint8_t optionsByte12 = 0;
  std::array<uint8_t, 3> serial{41, 52, 17};  // serialPart1..3
  bool operator==(const OptionsBlock&) const = default;
};
std::vector<uint8_t> EncodeOptions(const OptionsBlock& o);  // 16 bytes

// Bytes 1..16 of the settings block, held 0-based: [0..7] analog channels,
// [8] re-cycling, [9] recycled flag, [10] short-term Leq seconds, [11] B&K
// 2155 connected, [12..13] meter range, [14..15] kept.
using SettingsBlock = std::array<uint8_t, 16>;
inline constexpr size_t kRecyclingByte = 8;
inline constexpr size_t kRecycledFlagByte = 9;
inline constexpr size_t kStlSecondsByte = 10;

// Second, minute, hour, weekday, date, month, and two kept bytes.
using TimerRecord = std::array<uint8_t, 8>;
using LoggingTimer = std::array<TimerRecord, 8>;  // start/stop for modes 1..4
using TapeAuxTimers = std::array<TimerRecord, 12>;
std::vector<uint8_t> EncodeTimers(std::span<const TimerRecord> records);
void DecodeTimers(std::span<const uint8_t> bytes, std::span<TimerRecord> records);

struct RecorderStatus {
  int tapeMode = 0;
  int triggerLevel = 0;  // half decibels
  int tapeFlag = 0;
  int recorderVoltage = 1;  // 0 = 3.0 V .. 3 = 9.0 V
  int tapeLength = 90;      // minutes
  int tapeCounter = 0;
  int recordDuration = 0;  // minutes
  int triggerLength = 0;   // tenths of a second
  int auxMode = 0;
  int overlayMode = 0;
  int spaceLength = 0;  // minutes
  int tapeGain = 3;
  int datType = 0;
  bool operator==(const RecorderStatus&) const = default;
};
std::vector<uint8_t> EncodeRecorderStatus(const RecorderStatus& r);  // 16 bytes
RecorderStatus DecodeRecorderStatus(std::span<const uint8_t> bytes);

struct RunVariables {
  int tMin = 0, tSec = 0, mRun = 0, sMin = 0, aFlg = 0;
};
std::vector<uint8_t> EncodeRunVariables(const RunVariables& v);  // 8 bytes

struct BufferHeader {
  std::string title;
  CalendarTime start{0, 0, 0, 0, 0, 0, 0};  // all zero: never stamped
  CalendarTime stop{0, 0, 0, 0, 0, 0, 0};
  int16_t startPtr = 0;
  int16_t endPtr = 0;
  int16_t preRef = 0;  // tenths of a dB, 0 = none
  int16_t postRef = 0;
  int interval = 0;
  char weighting = 'A';
  char response = 'F';
  uint8_t setting3 = 0;
  int timerMode = 0;
  int stlInterval = 0;  // reported only with the short Leq history option
};
// The answer to a digit: title and 13, sixteen time bytes, four words,
// five bytes, and with the short Leq history option three blanks and the
// short-term Leq code.
std::vector<uint8_t> EncodeHeader(const BufferHeader& h, bool stlOption);

// The part of a header the host writes after the byte 56 + k.
struct HeaderWrite {
  std::string title;
  int16_t startPtr = 0, endPtr = 0, preRef = 0, postRef = 0;
  int interval = 0;
  char weighting = 'A';
  char response = 'F';
  uint8_t setting3 = 0;
  int timerMode = 0;
};
// nullopt until the payload is complete (the title's 13 and 13 more bytes).
std::optional<HeaderWrite> DecodeHeaderWrite(std::span<const uint8_t> payload);

// One download record: the 19 bytes after ">".
using Record = std::array<uint8_t, 19>;

struct IntervalStats {
  double lmax = 0, l1 = 0, l5 = 0, l10 = 0, l50 = 0, l90 = 0, l95 = 0, l99 = 0, lmin = 0, leq = 0;
  int samples = 0;
};
// Marker pairs (Lmax byte, L1 byte) that stand for events, not levels.
enum class Marker { Start, OneShotStart, HourlyStart, DailyStart, WeeklyStart, Restart };

// batteryOrPressure: the battery percent, or the pressure byte.
Record MakeIntervalRecord(const CalendarTime& at, int batteryOrPressure, const IntervalStats& s,
                          int temperatureCode);
Record MakeMarkerRecord(const CalendarTime& at, Marker marker, int batteryOrPressure, int temperatureCode);
// Fifteen short-term Leq values in dB; byte 1 is 100 + the interval in seconds.
Record MakeStlRecord(int stlSeconds, std::span<const double> leqDb);

// dB to the download's half-decibel byte, clamped to 0..255.
uint8_t HalfDb(double db);

}  // namespace kx410::sim
