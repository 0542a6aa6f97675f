#pragma once
// The simulated KX-410 noise logger: the instrument at the far end of the
// serial line, as a SerialPeer. It keeps its clock, status, options, eight
// statistical buffers, settings block, timers and recorder state; it logs
// one interval record per statistical interval of simulated time, with
// short-term Leq records when that option is fitted; it answers the host's
// commands byte for byte as the real instrument does.
//
// Everything runs on the time handed in by the line (Receive, Advance), so
// the same object runs in the headless rig's virtual time and behind a
// pseudo-terminal in real time. Randomness comes from the configured seed.
//
// The control methods (the lower half of the class) are what tests and the
// demo use to set the instrument up, to act on it as an operator in the
// field would (wake-up button, calibrator, a decaying sound) and to read
// back what the host did to it. They act at the time of the last Receive or
// Advance.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_peer.h"
#include "sim/blocks.h"
#include "sim/faults.h"
#include "sim/level_model.h"

namespace kx410::sim {

// A measurement that is already in a buffer when the simulator starts.
struct PrefilledBuffer {
  std::string title = "Site survey";
  double hours = 2.0;     // length of the measurement
  int statInterval = 15;  // minutes
  int stlSeconds = 0;     // short-term Leq interval; used only with the short Leq history option
  int timerMode = 0;      // recorded in the header only
  int16_t preRef = 940;
  int16_t postRef = 941;
};

struct LoggerConfig {
  OptionsBlock options;                          // option bytes, options byte 12 and serial number
  int baud = 9600;                               // the logger's own rate: 1200, 2400, 4800, 9600 or 19200
  CalendarTime start{2026, 12, 22, 2, 9, 0, 0};  // the logger clock at line time 0
  double timeScale = 1.0;                        // simulated seconds per second of line time
  uint64_t seed = 1;

  int statInterval = 15;
  char weighting = 'A';
  char response = 'F';
  int batteryPercent = 96;
  double batteryDrainPerHour = 0.05;  // percent
  double temperatureC = 21.0;         // mean; it swings a little over the day
  double pressureHpa = 1013.0;        // with the barometric pressure option
  AmbientSettings ambient;
  double calibratorDb = 94.0;       // level of the acoustic calibrator
  double sensitivityErrorDb = 0.0;  // microphone error until "Z" calibrates it out
  SettingsBlock settings{};         // the "h" block at power-up

  // Buffers 1, 2, ... hold these measurements, one after the other, ending
  // shortly before the start time; currentBuffer follows them.
  std::vector<PrefilledBuffer> prefill;
  int memoryCapacityUnits = 0;  // 0: the capacity of the fitted memory
  Faults faults;
  // The instrument needs time to get ready for some payloads and after a
  // calibration. Strict, it misses a command whose bytes come sooner (the
  // command and its payload go unheeded, a byte during the calibration is
  // lost), as the real logger does; otherwise it only records the pauses.
  bool strict = true;
};

// A pause the logger needs from the host, and what the host left: before a
// payload byte of a command (after the command byte, or between two parts
// of its payload), or after a command before the next byte of any kind.
struct HostPause {
  uint8_t command = 0;  // the command the pause belongs to
  int beforeByte = 0;   // the payload byte that followed (0 = the first); -1: the next command's byte
  // To the first bit of this byte: for a pause of whole steps of the PC
  // clock, from the earliest moment the host can have written the byte
  // before (the start of the run of bytes that came back to back with it);
  // for a shorter one, from the end of the byte before (the quiet line).
  Micros left = 0;
  Micros needed = 0;
  bool refused = false;  // strict and too soon: the logger missed it

  bool operator==(const HostPause&) const = default;
};

class Logger : public SerialPeer {
 public:
  explicit Logger(const LoggerConfig& config);

  // ---- SerialPeer ----
  // The logger hears the host only while the line runs at its own rate.
  void LineOpened(const LineSettings& settings, Micros now) override;
  void LineClosed(Micros now) override;
  void Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) override;
  void Advance(Micros now, std::vector<uint8_t>& out) override;
  Micros NextEvent(Micros now) const override;

  // ---- control: configuration and state ----
  const LoggerConfig& config() const { return config_; }
  StatusBlock Status() const;  // as "A" would answer now
  // Sets every field except loggingState (use StartStop), batteryPercent
  // (SetBattery) and temperatureCode (SetTemperature).
  void SetStatus(const StatusBlock& s);
  CalendarTime Clock() const;            // as "T" would answer now
  void SetClock(const CalendarTime& t);  // weekday taken as given
  const OptionsBlock& Options() const { return options_; }
  void SetOptions(const OptionsBlock& o) { options_ = o; }
  int Baud() const { return baud_; }
  void SetBaud(int baud) { baud_ = baud; }
  void SetBattery(int percent);
  void SetTemperature(double celsius);

  const BufferHeader& Header(int k) const;  // k = 1..8
  void SetHeader(int k, const BufferHeader& h);
  const std::vector<Record>& Records(int k) const;
  void SetRecords(int k, std::vector<Record> records);  // also moves the memory pointer
  const SettingsBlock& Settings() const { return settings_; }
  void SetSettings(const SettingsBlock& s) { settings_ = s; }
  const LoggingTimer& LoggingTimerRecords() const { return loggingTimer_; }
  void SetLoggingTimer(const LoggingTimer& t) { loggingTimer_ = t; }
  const TapeAuxTimers& TapeAuxTimerRecords() const { return tapeAuxTimers_; }
  void SetTapeAuxTimers(const TapeAuxTimers& t) { tapeAuxTimers_ = t; }
  RecorderStatus Recorder() const;
  void SetRecorder(const RecorderStatus& r) { recorder_ = r; }
  RunVariables Run() const;

  bool Logging() const { return logging_; }
  bool Recording() const { return recording_; }  // a timed measurement records only in its windows
  bool Asleep() const { return asleep_; }
  bool CalibrationMode() const { return calibrationMode_; }
  bool ManualMode() const { return manual_; }
  bool TapePower() const { return tapeOn_; }
  bool AuxPower() const { return auxOn_; }
  double LevelOffsetDb() const { return levelOffsetDb_; }  // sensitivity error left after calibration
  int TemperatureOffset() const { return temperatureOffset_; }
  // Commands (first bytes, not payloads) the logger has acted on, oldest
  // first; the last 4096 are kept.
  const std::deque<uint8_t>& CommandsSeen() const { return commands_; }
  // Every pause the logger needed from the host, oldest first; the last
  // 4096 are kept.
  const std::deque<HostPause>& Pauses() const { return pauses_; }

  // ---- control: the operator in the field ----
  void PressWakeButton();
  void StartStop();  // as "C"
  void ApplyCalibrator(std::optional<double> db = std::nullopt);
  void RemoveCalibrator() { calibrator_.reset(); }
  // The level holds at fromDb for holdSeconds, then falls at dbPerSecond
  // (simulated time) until the ambient noise covers it.
  void StartDecay(double fromDb = 95.0, double dbPerSecond = 20.0, double holdSeconds = 1.0);
  double LevelDb() const;  // the level "0" would answer now, in dB
  void InjectFaults(const Faults& f) {
    faults_ = f;
    answered_ = 0;
  }
  const Faults& faults() const { return faults_; }

 private:
  using SimMicros = int64_t;
  static constexpr SimMicros kNever = INT64_MIN;  // nothing scheduled
  struct Buffer {
    BufferHeader header;
    std::vector<Record> records;
  };
  struct Decay {
    SimMicros start = 0;
    double fromDb = 95.0, dbPerSecond = 20.0, holdSeconds = 1.0;
  };

  SimMicros SimAt(Micros now) const;
  Micros HostAt(SimMicros sim) const;
  SimMicros SimNow() const { return SimAt(now_); }
  int64_t EpochAt(SimMicros sim) const;
  CalendarTime CalendarAt(SimMicros sim) const;
  double MeasuredDb(SimMicros sim) const;
  int TemperatureCodeAt(SimMicros sim) const;
  int BatteryAt(SimMicros sim) const;
  int BatteryOrPressure(SimMicros sim) const;
  int UnitsPerRecord() const;
  int CapacityUnits() const;
  bool StlActive() const;

  // Measurement engine.
  void RunUntil(SimMicros sim);
  SimMicros NextInternal() const;
  void BeginMeasurement(SimMicros at);
  void EndMeasurement(SimMicros at);
  void BeginRecording(SimMicros at, Marker marker);
  void EndRecording();
  void TimerCheck(SimMicros at);
  void Store(Record r, SimMicros at);
  IntervalStats Statistics(SimMicros from, SimMicros to) const;
  double Leq(SimMicros from, SimMicros to) const;
  void Prefill();

  // Command handling.
  void Handle(uint8_t byte, std::vector<uint8_t>& out);
  // Checks the pause before payload byte `index` of the command in
  // progress; false when the logger missed the command.
  bool PauseBeforePayload(size_t index);
  // Checks the pause after a command that keeps the logger busy; false
  // when the byte that came is lost.
  bool PauseAfterBusy();
  void NotePause(const HostPause& p);
  void Complete(std::vector<uint8_t>& out);
  size_t PayloadLength(uint8_t command) const;
  void Answer(uint8_t command, std::vector<uint8_t> bytes, std::vector<uint8_t>& out);
  void Send(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out);
  // The answer faults on the bytes of one answer or record.
  void Misshape(std::vector<uint8_t>& bytes);
  void StartDownload(int buffer);
  void SendRecord(bool repeat, std::vector<uint8_t>& out);
  void ApplyStatusWrite(const StatusBlock& s);
  uint8_t Stray();

  LoggerConfig config_;
  LevelModel levels_;
  OptionsBlock options_;
  int baud_;
  Faults faults_;
  int answered_ = 0;  // answers given since the faults were injected
  uint64_t rng_;

  // Line.
  bool lineOpen_ = false;
  LineSettings line_;
  Micros now_ = 0;
  Micros lineFreeAt_ = 0;  // when the last byte sent has left

  // Clock: calendar second = (sim + clockOffset_) / 1e6.
  int64_t clockOffsetMicros_ = 0;
  int weekdayOffset_ = 0;

  // State.
  std::array<Buffer, kBuffers> buffers_;
  int currentBuffer_ = 1;
  int statInterval_ = 15;
  char weighting_ = 'A';
  char response_ = 'F';
  int memoryPointer_ = 0;
  uint16_t statusWord6_ = 0;
  int16_t statusWord10_ = 0;
  uint8_t statusByte12_ = 0;
  int timerMode_ = 0;
  SettingsBlock settings_{};
  LoggingTimer loggingTimer_{};
  TapeAuxTimers tapeAuxTimers_{};
  RecorderStatus recorder_;
  double batteryAtBase_ = 100.0;
  SimMicros batteryBase_ = 0;
  double temperatureC_ = 21.0;
  int temperatureOffset_ = 0;
  double levelOffsetDb_ = 0.0;
  std::optional<double> calibrator_;
  std::optional<Decay> decay_;
  bool asleep_ = false;
  bool calibrationMode_ = false;
  bool tapeOn_ = false;
  bool auxOn_ = false;
  SimMicros tapeOnSince_ = 0;
  std::deque<uint8_t> commands_;
  std::deque<HostPause> pauses_;

  // Measurement in progress.
  bool logging_ = false;
  bool recording_ = false;
  int measureInterval_ = 0;  // minutes; 0: no interval records
  int stlSeconds_ = 0;
  SimMicros intervalStart_ = 0, nextInterval_ = kNever;
  SimMicros stlStart_ = 0, nextStl_ = kNever;
  std::vector<double> stlValues_;
  SimMicros nextTimerCheck_ = kNever;

  // Manual sampling.
  bool manual_ = false;
  std::vector<double> manualSamples_;
  SimMicros manualStart_ = 0;

  // Command in progress: its byte and the payload so far.
  std::optional<uint8_t> command_;
  std::vector<uint8_t> payload_;
  Micros payloadDeadline_ = -1;
  // The line as the logger hears it: when the latest byte arrived, and
  // when the run of bytes that came back to back with it began.
  Micros lastArrival_ = INT64_MIN / 2;
  Micros runStart_ = 0;
  Micros pauseFrom_ = 0;         // the run start of the command's latest byte
  Micros pauseFromArrival_ = 0;  // and its arrival
  bool commandMissed_ = false;   // a part of it came too soon
  // A command that keeps the logger busy after it: its byte, the run start
  // of its last byte, and for how long.
  struct Busy {
    uint8_t command;
    Micros since;
    Micros needed;
  };
  std::optional<Busy> busy_;

  // Download.
  enum class Download { None, Streaming, Acknowledged };
  Download download_ = Download::None;
  std::vector<Record> downloadRecords_;  // copied: logging may go on meanwhile
  size_t downloadNext_ = 0;              // next record to send
  int downloadSent_ = 0;                 // records sent, for the faults
  bool downloadEndSent_ = false;
  uint8_t downloadCommand_ = 0;  // "G".."N" or "O"
};

}  // namespace kx410::sim
