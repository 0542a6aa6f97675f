#pragma once
// Helpers of the measurement tests: a console linked to the simulator, the
// message window as the operator saw it, and typing.

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/numbers.h"
#include "rig/rig.h"
#include "sim/blocks.h"
#include "sim/logger.h"

namespace kx410::test {

inline bool WindowHas(Rig& rig, const std::string& text) {
  for (int row = 14; row <= 18; ++row)
    if (RowHas(rig, row, text)) return true;
  return false;
}

// Every text the message window showed, row by row as it changed, while
// this log lives. Messages that are cleared again within one step of the
// console are not seen.
class WindowLog {
 public:
  explicit WindowLog(Rig& rig) : rig_(rig), previous_(rig.platform().onIdle) {
    rig.platform().onIdle = [this](Micros now) {
      Capture();
      return previous_ ? previous_(now) : Micros{-1};
    };
  }
  ~WindowLog() { rig_.platform().onIdle = previous_; }
  WindowLog(const WindowLog&) = delete;
  WindowLog& operator=(const WindowLog&) = delete;

  // Index of the first line seen that holds `text`, or -1.
  int Find(const std::string& text, int from = 0) const {
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  bool Saw(const std::string& text) const { return Find(text) >= 0; }
  int Count(const std::string& text) const {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  std::vector<std::string> lines;

 private:
  void Capture() {
    for (int row = 14; row <= 18; ++row) {
      const std::string text = Trim(rig_.Text(row, 1, 80));
      std::string& last = last_[static_cast<size_t>(row - 14)];
      if (text != last && !text.empty()) lines.push_back(text);
      last = text;
    }
  }
  Rig& rig_;
  std::function<Micros(Micros)> previous_;
  std::string last_[5];
};

// The operator: each key once its prompt is in the message window and the
// keys before it have been read. (Keys typed ahead would be read by the
// ESC test of a status request.)
class KeyFeeder {
 public:
  using Steps = std::vector<std::pair<std::string, std::string>>;  // prompt, key
  KeyFeeder(Rig& rig, Steps steps) : rig_(rig), steps_(std::move(steps)), previous_(rig.platform().onIdle) {
    rig.platform().onIdle = [this](Micros now) {
      if (next_ < steps_.size() && rig_.Keys().Waiting() == 0 && WindowHas(rig_, steps_[next_].first))
        rig_.Keys().Push(steps_[next_++].second);
      return previous_ ? previous_(now) : Micros{-1};
    };
  }
  ~KeyFeeder() { rig_.platform().onIdle = previous_; }
  KeyFeeder(const KeyFeeder&) = delete;
  KeyFeeder& operator=(const KeyFeeder&) = delete;
  // Every key given and read.
  bool Done() const { return next_ == steps_.size() && rig_.Keys().Waiting() == 0; }

 private:
  Rig& rig_;
  Steps steps_;
  size_t next_ = 0;
  std::function<Micros(Micros)> previous_;
};

// An operator who types the next key when a new text appears in the
// message window, or when nothing has changed for a while after the last
// key: every prompt is on the screen at an idle step before its answer.
class Typist {
 public:
  Typist(Rig& rig, std::vector<std::string> keys)
      : rig_(rig), keys_(std::move(keys)), previous_(rig.platform().onIdle) {
    rig.platform().onIdle = [this](Micros now) {
      const Micros wish = previous_ ? previous_(now) : Micros{-1};
      if (next_ == keys_.size() || rig_.Keys().Waiting() > 0) return wish;
      std::string window;
      for (int row = 14; row <= 18; ++row) window += rig_.Text(row, 19, 43);
      if (window != lastWindow_ || now - lastKeyAt_ > kPatience) {
        rig_.Keys().Push(keys_[next_++]);
        lastWindow_ = window;
        lastKeyAt_ = now;
      }
      return wish;
    };
  }
  ~Typist() { rig_.platform().onIdle = previous_; }
  Typist(const Typist&) = delete;
  Typist& operator=(const Typist&) = delete;
  bool Done() const { return next_ == keys_.size() && rig_.Keys().Waiting() == 0; }

 private:
  static constexpr Micros kPatience = 500'000;
  Rig& rig_;
  std::vector<std::string> keys_;
  size_t next_ = 0;
  std::string lastWindow_;
  Micros lastKeyAt_ = 0;
  std::function<Micros(Micros)> previous_;
};

// The logger simulator behind COM1 of a console that has linked to it.
struct LinkedRig {
  sim::Logger logger;
  Rig rig;

  explicit LinkedRig(const sim::LoggerConfig& config, const Rig::Options& options = Rig::Options{})
      : logger(config), rig(options) {
    rig.platform().peerSerial().Attach("COM1", &logger);
    rig.Press(keys::F(1))
        .WaitUntil(
            [this] {
              return rig.console().link.Linked() &&
                     (RowHas(rig, 15, "TVN Environmental Loggers") ||
                      RowHas(rig, 14, "Continuous Logging Time at Current Settings"));
            },
            "linked");
  }
  // Ends the script and hands the linked console to the test.
  void Detach() {
    rig.Run();
    rig.Detach();
    Settle();  // the script may have stopped the console in the middle of a live level request
  }
  Console& console() { return rig.console(); }
  // Lets the bytes still on the line reach the logger.
  void Settle() { rig.console().runtime.Delay(300, false); }
  std::vector<uint8_t> Sent() { return rig.platform().peerSerial().SentBytes(); }
  std::vector<uint8_t> SentSince(size_t mark) {
    const std::vector<uint8_t> s = Sent();
    return std::vector<uint8_t>(s.begin() + static_cast<long>(std::min(mark, s.size())), s.end());
  }
  // Host bytes other than the live level requests, which every key wait
  // sends between the dialogue's own exchanges.
  std::vector<uint8_t> ExchangesSince(size_t mark) {
    std::vector<uint8_t> out = SentSince(mark);
    out.erase(std::remove(out.begin(), out.end(), static_cast<uint8_t>('0')), out.end());
    return out;
  }
  void Type(const std::string& text) {
    for (char ch : text) rig.Keys().Push(std::string(1, ch));
  }
  // Script step: once `prompt` is in the window and every key given before
  // has been read, the keys of `text`.
  LinkedRig& Answer(const std::string& prompt, const std::string& text) {
    rig.WaitUntil([this, prompt] { return WindowHas(rig, prompt) && rig.Keys().Waiting() == 0; }, prompt);
    for (char ch : text) rig.Press(std::string(1, ch));
    return *this;
  }
};

// The header write that ends `sent`: its command byte and payload.
struct TrailingHeaderWrite {
  uint8_t command = 0;
  sim::HeaderWrite header;
};
inline std::optional<TrailingHeaderWrite> HeaderWriteAtEnd(const std::vector<uint8_t>& sent) {
  for (size_t i = sent.size(); i-- > 0;) {
    if (sent[i] < 57 || sent[i] > 64) continue;
    const std::span<const uint8_t> rest = std::span(sent).subspan(i + 1);
    const auto h = sim::DecodeHeaderWrite(rest);
    if (h && h->title.size() + 14 == rest.size()) return TrailingHeaderWrite{sent[i], *h};
  }
  return std::nullopt;
}

inline sim::LoggerConfig TwoFinishedBuffers() {
  sim::LoggerConfig c;
  c.prefill = {sim::PrefilledBuffer{}, sim::PrefilledBuffer{}};
  c.prefill[0].title = "North boundary";
  c.prefill[1].title = "Ring road";
  return c;
}

}  // namespace kx410::test
