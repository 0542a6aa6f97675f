#pragma once
// The headless back-end: a virtual clock, scripted keys, the in-memory
// screen, files in a folder of the test's choosing, a recorded speaker and
// serial ports wired to in-process peers. Nothing waits in real time: each
// idle step jumps the clock to the next moment something can change.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/serial_peer.h"

namespace kx410 {

class VirtualClock : public Clock {
 public:
  VirtualClock(double startTimeOfDay, CalendarTime startDate);
  double TimeOfDay() const override;
  Micros Now() const override { return now_; }
  // The steps fall where the time of day's steps fell before any shift.
  ClockSteps Steps() const override;
  Micros StepStart(ClockSteps step) const override;
  CalendarTime Calendar() const override;
  // The calendar without the local shifts: the host's time zone is UTC until
  // ShiftLocalTime moves it.
  CalendarTime UtcCalendar() const override;
  void Set(Micros now) { now_ = now; }
  // The local time of day and the calendar move by `seconds` (summer time
  // beginning or ending, the host's clock set by hand); time as it passes
  // does not.
  void ShiftLocalTime(double seconds) { localShift_ += seconds; }
  // The first moment after `now` at which TimeOfDay() moves to its next step.
  Micros NextStep(Micros now) const;
  double StartTimeOfDay() const { return startTimeOfDay_; }

 private:
  double startTimeOfDay_;
  CalendarTime startDate_;
  Micros now_ = 0;
  double localShift_ = 0;
  CalendarTime CalendarAt(double shift) const;
};

class ScriptedKeyboard : public Keyboard {
 public:
  std::string ReadKey() override;
  void Push(const std::string& key) { keys_.push_back(key); }
  size_t Waiting() const { return keys_.size(); }

 private:
  std::deque<std::string> keys_;
};

class RecordingSpeaker : public Speaker {
 public:
  struct ToneRecord {
    int hertz;
    int ticks;
    Micros at;
  };
  explicit RecordingSpeaker(const Clock& clock) : clock_(clock) {}
  void Tone(int hertz, int ticks) override { tones.push_back({hertz, ticks, clock_.Now()}); }
  std::vector<ToneRecord> tones;

 private:
  const Clock& clock_;
};

// One byte that crossed the line, for tests to read back.
struct LineByte {
  Micros at;      // when it arrived at the other end
  bool fromHost;  // true: console to logger
  uint8_t value;
};

// Serial ports whose far end is a SerialPeer, with bytes taking their line
// time in both directions.
class PeerSerialDevices : public SerialDevices {
 public:
  explicit PeerSerialDevices(VirtualClock& clock) : clock_(clock) {}
  // Wires a port name ("COM1", "COM2") to a peer; nullptr unplugs it. A port
  // without a peer fails to open with 68, like a missing device.
  void Attach(const std::string& portName, SerialPeer* peer) { peers_[portName] = peer; }
  std::unique_ptr<SerialPort> Open(const std::string& portName, const LineSettings& settings) override;

  // Delivers everything due by the clock's present time.
  void Deliver();
  // The next moment at which a byte arrives or a peer wants to run.
  Micros NextEvent() const;

  const std::vector<LineByte>& Transcript() const { return transcript_; }
  // Bytes the console sent, in order, across all opens.
  std::vector<uint8_t> SentBytes() const;
  void ClearTranscript() { transcript_.clear(); }
  // Settings of every open, in order.
  const std::vector<LineSettings>& Opens() const { return opens_; }
  bool IsOpen() const { return line_ != nullptr; }
  // From now on every write fails with `code` (0: writes work again), as a
  // line held up by clear-to-send (24) or a failing device (57) would.
  void FailWrites(int code) { failWrites_ = code; }
  // The next read fails with `code` and takes nothing, as a device that
  // fails in the middle of a reply would (the bytes stay waiting).
  void FailNextRead(int code) { failNextRead_ = code; }
  // The peer starts each answer this long after the byte it answers, as a
  // real logger's firmware takes a moment to reply (default: at once).
  void SetTurnaround(Micros turnaround) { turnaround_ = turnaround; }
  // Bytes that arrive at the console all at once, faster than the line's
  // rate could carry them (a faulty adapter or a relay that floods the
  // line); they are in the receive buffer at the next delivery.
  void Burst(const std::vector<uint8_t>& bytes);
  // Ports opened from now on stand in for network ports: over plain TCP
  // (`setsLine` false) they cannot set the line; `carrier`, when given,
  // reports carrier detect as a serial device server's modem-state
  // notifications would.
  void StandInNetworkPort(bool setsLine, std::function<std::optional<bool>()> carrier = {}) {
    standInSetsLine_ = setsLine;
    standInCarrier_ = std::move(carrier);
  }

 private:
  class Port;
  struct Line {
    SerialPeer* peer = nullptr;
    LineSettings settings;
    Micros byteTime = 0;
    std::deque<std::pair<Micros, uint8_t>> toPeer;  // arrival time, byte
    std::deque<std::pair<Micros, uint8_t>> toHost;
    Micros lastToPeer = 0;
    Micros lastToHost = 0;
    std::deque<uint8_t> received;  // arrived at the host, not yet read
    bool overflowed = false;       // reported by the next Pending or Read
  };
  void Overflow();
  void Queue(std::deque<std::pair<Micros, uint8_t>>& q, Micros& last, Micros now,
             const std::vector<uint8_t>& bytes);
  void Closed(Line* line);

  VirtualClock& clock_;
  std::map<std::string, SerialPeer*> peers_;
  std::unique_ptr<Line> line_;  // the one open line
  std::vector<LineByte> transcript_;
  std::vector<LineSettings> opens_;
  int failWrites_ = 0;
  int failNextRead_ = 0;
  Micros turnaround_ = 0;
  bool standInSetsLine_ = true;
  std::function<std::optional<bool>()> standInCarrier_;
};

class HeadlessPlatform : public Platform {
 public:
  struct Options {
    std::filesystem::path workingFolder;
    double startTimeOfDay = 9 * 3600.0;  // 09:00:00
    CalendarTime startDate{2026, 12, 22, 2, 9, 0, 0};
    std::string fontPath{};   // a console font file; empty: the built-in screen font
    bool screenFont = false;  // Font::Screen() instead: what the real programs draw with
  };
  explicit HeadlessPlatform(const Options& options);

  Clock& clock() override { return clock_; }
  Keyboard& keyboard() override { return keys_; }
  Framebuffer& display() override { return frame_; }
  SerialDevices& serial() override { return serial_; }
  TextFiles& files() override { return files_; }
  Speaker& speaker() override { return speaker_; }
  void IdleUntil(ClockSteps wakeStep) override;
  void ReportFatal(const std::string& message) override { fatalReports.push_back(message); }

  bool ScreenshotRequested() override {
    const bool requested = screenshotRequested;
    screenshotRequested = false;
    return requested;
  }
  // Set by a test: the operator pressed the screenshot key.
  bool screenshotRequested = false;

  VirtualClock& virtualClock() { return clock_; }
  ScriptedKeyboard& scriptedKeys() { return keys_; }
  PeerSerialDevices& peerSerial() { return serial_; }
  RecordingSpeaker& recordedSpeaker() { return speaker_; }

  // Runs at the start of every idle step; returns the next virtual time at
  // which it wants to run again (negative: no wish). May throw to stop the
  // program (the test rig ends a script that way).
  std::function<Micros(Micros now)> onIdle;

  std::vector<std::string> fatalReports;
  uint64_t idleSteps = 0;

 private:
  VirtualClock clock_;
  ScriptedKeyboard keys_;
  Font font_;
  Framebuffer frame_;
  PeerSerialDevices serial_;
  DiskFiles files_;
  RecordingSpeaker speaker_;
};

}  // namespace kx410
