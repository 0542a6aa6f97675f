#pragma once
// Fixtures of the timer tests: a console linked to the logger simulator and
// handed to the test, and an operator who answers the message window.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "rig/rig.h"
#include "sim/logger.h"

namespace kx410::test {

inline sim::LoggerConfig TapeLogger(int optTapeAux = 1) {
  sim::LoggerConfig c;
  c.options.optionByte[0] = static_cast<uint8_t>(optTapeAux);
  return c;
}

// A console linked to a simulated logger in standby; its operations are
// then called directly.
struct LinkedConsole {
  explicit LinkedConsole(const sim::LoggerConfig& config) : logger(config) {
    rig.platform().peerSerial().Attach("COM1", &logger);
    // Linked once the banner is back: the headers and the panel are done.
    rig.Press(keys::F(1)).WaitText(24, 10, "Standby").WaitText(15, 28, "TVN Environmental Loggers");
    rig.Run();
    rig.Detach(1200);
    // The script stops wherever the main loop stands, perhaps with a level
    // request on the line: its answer is let in and dropped.
    console().runtime.Delay(300, false);
    console().link.DrainInput();
  }
  Console& console() { return rig.console(); }
  Timers& timers() { return rig.console().timers; }
  // Lets the bytes on the line arrive (the transcript keeps them on arrival).
  void Settle() { console().runtime.Delay(500, false); }
  size_t Mark() { return rig.platform().peerSerial().SentBytes().size(); }
  std::vector<uint8_t> SentSince(size_t mark) {
    const auto all = rig.platform().peerSerial().SentBytes();
    return std::vector<uint8_t>(all.begin() + static_cast<long>(mark), all.end());
  }
  // The sent bytes since `mark` without the live level requests between
  // exchanges.
  std::vector<uint8_t> CommandsSince(size_t mark) {
    std::vector<uint8_t> out;
    for (uint8_t b : SentSince(mark))
      if (b != '0' || !out.empty()) out.push_back(b);
    return out;
  }

  sim::Logger logger;
  Rig rig;
};

// Plays the operator: waits until the message window (rows 14 to 18) shows
// a text, then types the keys of that step. Every different window it sees
// while the console waits is kept.
class Operator {
 public:
  explicit Operator(Rig& rig) : rig_(rig), previous_(rig.platform().onIdle) {
    rig.platform().onIdle = [this](Micros now) {
      const Micros wish = previous_(now);
      Look();
      return wish;
    };
  }
  ~Operator() { rig_.platform().onIdle = previous_; }
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  // `check` runs when the text shows, before the keys are typed.
  Operator& When(const std::string& text, std::vector<std::string> keys,
                 std::function<void()> check = {}) {
    steps_.push_back({text, std::move(keys), std::move(check)});
    return *this;
  }
  // Types the characters of `typed`, one key each.
  Operator& Type(const std::string& text, const std::string& typed) {
    std::vector<std::string> keys;
    for (char ch : typed) keys.emplace_back(1, ch);
    return When(text, keys);
  }
  // How many times `text` came up (windows showing it after one without).
  int Count(const std::string& text) const {
    int n = 0;
    bool before = false;
    for (const auto& w : windows_) {
      const bool now = w.find(text) != std::string::npos;
      n += now && !before;
      before = now;
    }
    return n;
  }
  // Types a number and ENTER.
  Operator& Enter(const std::string& text, const std::string& number) {
    return Type(text, number + "\r");
  }

  bool Done() const { return next_ == steps_.size(); }
  std::string NextStep() const { return Done() ? "" : steps_[next_].text; }
  bool Saw(const std::string& text) const {
    for (const auto& w : windows_)
      if (w.find(text) != std::string::npos) return true;
    return false;
  }
  const std::vector<std::string>& Windows() const { return windows_; }
  std::string Window() const {
    std::string w;
    for (int row = 14; row <= 18; ++row) w += Trim(rig_.Text(row, 17, 48)) + "|";
    return w;
  }

 private:
  struct Step {
    std::string text;
    std::vector<std::string> keys;
    std::function<void()> check;
  };
  void Look() {
    const std::string w = Window();
    if (windows_.empty() || windows_.back() != w) windows_.push_back(w);
    if (next_ < steps_.size() && rig_.Keys().Waiting() == 0 &&
        w.find(steps_[next_].text) != std::string::npos) {
      if (steps_[next_].check) steps_[next_].check();
      for (const auto& k : steps_[next_].keys) rig_.Keys().Push(k);
      ++next_;
    }
  }

  Rig& rig_;
  std::function<Micros(Micros)> previous_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::vector<std::string> windows_;
};

}  // namespace kx410::test
