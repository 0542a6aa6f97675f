#pragma once
// What the window and the terminal back-ends share: the host clock, files
// on disk, termios serial ports, a queue of key texts and the idle step that
// shows the screen, gathers input and sleeps until something is due.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include "platform/platform.h"
#include "platform/posix/end_signals.h"
#include "platform/posix/real_clock.h"
#include "platform/posix/termios_serial.h"
#include "platform/traffic_log.h"

namespace kx410 {

// Keys gathered by a back-end, read one at a time by the console.
class KeyQueue : public Keyboard {
 public:
  // `pump` gathers waiting input; ReadKey runs it when the queue is empty,
  // so a dialogue that reads keys in its own loop still sees them.
  explicit KeyQueue(std::function<void()> pump) : pump_(std::move(pump)) {}
  std::string ReadKey() override;
  void Push(std::string key) {
    keys_.push_back(std::move(key));
    ++pushed_;
  }
  size_t Waiting() const { return keys_.size(); }
  // Keys pushed so far.
  uint64_t Pushed() const { return pushed_; }

 private:
  std::function<void()> pump_;
  std::deque<std::string> keys_;
  uint64_t pushed_ = 0;
};

class SilentSpeaker : public Speaker {
 public:
  void Tone(int, int) override {}
};

// Port names and device paths, the working folder and the font.
struct RealPlatformOptions {
  std::map<std::string, std::string> ports{{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}};
  std::filesystem::path workingFolder = std::filesystem::current_path();
  // When set, every port is opened through a LoggingSerialDevices that
  // writes its traffic here; the log must outlive the platform.
  TrafficLog* trafficLog = nullptr;
};

class RealPlatform : public Platform {
 public:
  RealPlatform(Font font, const RealPlatformOptions& options);

  Clock& clock() override { return clock_; }
  Keyboard& keyboard() override { return keys_; }
  Framebuffer& display() override { return frame_; }
  SerialDevices& serial() override {
    if (logged_) return *logged_;
    return serial_;
  }
  TermiosSerialDevices& termiosSerial() { return serial_; }
  TextFiles& files() override { return files_; }
  void IdleUntil(ClockSteps wakeStep) override;

  // The operator pressed the screenshot key; the console saves the screen
  // at its next idle step.
  void TakeScreenshot() { screenshotRequested_ = true; }
  bool ScreenshotRequested() override {
    const bool requested = screenshotRequested_;
    screenshotRequested_ = false;
    return requested;
  }
  void Notice(const std::string& text) override {
    notices_.push_back(text);
    ShowNotice(text);
  }

  // Runs at the start of every idle step, for tests and benchmarks that
  // watch the running console or type into it.
  std::function<void()> onIdle;
  KeyQueue& keyQueue() { return keys_; }
  uint64_t idleSteps() const { return idleSteps_; }
  // The framebuffer generation the display last showed.
  uint64_t presentedGeneration() const { return presented_; }
  // Every notice so far (screenshots saved), oldest first.
  const std::vector<std::string>& notices() const { return notices_; }

 protected:
  // Shows the framebuffer. Called from Idle when it changed (about ten
  // times a second, or 60 while the operator types) or after RequestRedraw.
  virtual void Present() = 0;
  // Turns waiting input into key texts on keyQueue().
  virtual void PumpInput() = 0;
  // Descriptors whose input should end the idle sleep early.
  virtual void AddInputFds(std::vector<pollfd>&) {}
  // The longest one idle sleep may last, in microseconds (negative: no
  // limit), for a back-end whose input cannot always wake it.
  virtual Micros LongestSleep() const { return -1; }
  // True for a back-end whose input descriptors show every key: its input
  // is then looked at again only once the idle wait saw them ready (or a
  // clock step after the last look, for what a signal brings).
  virtual bool InputShowsOnFds() const { return false; }
  // Tells the operator something outside the console's own screen.
  virtual void ShowNotice(const std::string& text);
  // A line for the error stream beside a failure code.
  virtual void Diagnostic(const std::string& text);

  void RequestRedraw() { redraw_ = true; }

 private:
  // PumpInput, unless the input shows on descriptors and nothing can have
  // come since the last look.
  void LookForInput();

  EndSignals endSignals_;  // first: blocked before any thread is started
  RealClock clock_;
  Font font_;
  Framebuffer frame_;
  KeyQueue keys_;
  DiskFiles files_;
  TermiosSerialDevices serial_;
  std::unique_ptr<LoggingSerialDevices> logged_;
  std::vector<std::string> notices_;
  bool screenshotRequested_ = false;
  uint64_t presented_ = ~uint64_t{0};
  Micros lastPresent_ = 0;
  uint64_t keysSeen_ = 0;
  Micros lastKeyAt_ = -1;  // when the last key was gathered; -1: none yet
  bool redraw_ = true;
  uint64_t idleSteps_ = 0;
  std::vector<pollfd> pollFds_;
  bool inputMayWait_ = true;  // the last wait saw input ready, or none has looked yet
  Micros lastInputLook_ = 0;
};

}  // namespace kx410
