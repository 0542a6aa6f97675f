#pragma once
// A small scripted logger for byte-exact link tests: it answers the link's
// commands with blocks the test sets, can stay silent on any command, can
// answer late, and records every byte it hears. Payloads of "B" and of the
// header writes are swallowed like the instrument does, and noted when
// they come before the logger is ready for them.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/serial_peer.h"

namespace kx410::test {

class FakeLogger : public SerialPeer {
 public:
  FakeLogger() {
    status = {3, 15, 'A', 'F', 0, 0, 0, 0, 130, 0, 0, 0, 0, 0, 0, 96};
    clock = {5, 4, 9, 2, 22, 12, 0xEA, 0x07, 0, 0, 0, 0, 0, 0, 0, 0};
    options = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 41, 52, 17};
    for (int k = 1; k <= 8; ++k) headers[k] = Header("Site " + std::to_string(k));
  }

  // A header reply: title and 13, then 29 fixed bytes.
  static std::vector<uint8_t> Header(const std::string& title) {
    std::vector<uint8_t> h(title.begin(), title.end());
    h.push_back(13);
    const std::vector<uint8_t> rest = {3, 5, 9,   0, 5,    3, 205,  7,  // start 9:05:03 5/3/1997
                                       0, 0, 11,  0, 5,    3, 205,  7,  // stop 11:00:00 5/3/1997
                                       0, 0, 100, 0, 0xAC, 3, 0xAD, 3, 15, 'A', 'F', 0, 0};
    h.insert(h.end(), rest.begin(), rest.end());
    return h;
  }

  std::vector<uint8_t> status, clock, options;
  std::map<int, std::vector<uint8_t>> headers;
  std::vector<uint8_t> loggingTimer = std::vector<uint8_t>(64, 0);
  std::vector<uint8_t> settingsBlock = std::vector<uint8_t>(16, 0);
  // The live level: sample n (counted from 0) answers level(n), or nothing.
  std::function<std::optional<int16_t>(int)> level = [](int) { return int16_t{600}; };
  std::set<uint8_t> silentOn;
  // Answers to commands the logger is not scripted for above.
  std::map<uint8_t, std::vector<uint8_t>> otherAnswers;
  // Runs for every byte heard, before it is answered.
  std::function<void(uint8_t)> onHeard;
  int baud = 0;           // 0: answers at any rate
  Micros replyDelay = 0;  // answers start this long after the command
  std::vector<uint8_t> heard;
  int samples = 0;
  // "B" and header writes whose payload began sooner than the logger is
  // ready for it: 200 ms after the command on the host's clock, which is
  // at least three of its steps of 54.9 ms (a little margin below them).
  static constexpr Micros kReadyAfter = 160000;
  std::vector<uint8_t> tooSoon;

  void LineOpened(const LineSettings& s, Micros) override { lineBaud_ = s.baud; }
  void LineClosed(Micros) override {}
  void Receive(uint8_t b, Micros now, std::vector<uint8_t>& out) override {
    heard.push_back(b);
    if (onHeard) onHeard(b);
    if (baud != 0 && lineBaud_ != baud) return;
    if (awaiting_ != 0 && (swallow_ > 0 || inTitle_)) {
      if (now - commandAt_ < kReadyAfter) tooSoon.push_back(awaiting_);
      awaiting_ = 0;
    }
    if (swallow_ > 0) {
      --swallow_;
      return;
    }
    if (inTitle_) {
      if (b == 13) {
        inTitle_ = false;
        swallow_ = 13;
      }
      return;
    }
    if (silentOn.count(b)) return;
    std::vector<uint8_t> answer;
    if (b == 'A') answer = status;
    else if (b == 'T') answer = clock;
    else if (b == 'D') answer = options;
    else if (b >= '1' && b <= '8') answer = headers[b - '0'];
    else if (b == 'P') answer = loggingTimer;
    else if (b == 'h') answer = settingsBlock;
    else if (otherAnswers.count(b)) answer = otherAnswers[b];
    else if (b == 'B' || (b >= 57 && b <= 64)) {
      if (b == 'B') swallow_ = 17;
      else inTitle_ = true;
      awaiting_ = b;
      commandAt_ = now;
    } else if (b == '0') {
      if (const auto v = level(samples++))
        answer = {static_cast<uint8_t>(*v & 0xFF), static_cast<uint8_t>((*v >> 8) & 0xFF)};
    }
    if (replyDelay == 0) {
      out.insert(out.end(), answer.begin(), answer.end());
    } else if (!answer.empty()) {
      later_.push_back({now + replyDelay, std::move(answer)});
    }
  }
  void Advance(Micros now, std::vector<uint8_t>& out) override {
    while (!later_.empty() && later_.front().first <= now) {
      out.insert(out.end(), later_.front().second.begin(), later_.front().second.end());
      later_.pop_front();
    }
  }
  Micros NextEvent(Micros) const override { return later_.empty() ? -1 : later_.front().first; }

 private:
  int lineBaud_ = 0;
  int swallow_ = 0;
  bool inTitle_ = false;
  uint8_t awaiting_ = 0;  // the command whose first payload byte is to come
  Micros commandAt_ = 0;
  std::deque<std::pair<Micros, std::vector<uint8_t>>> later_;
};

}  // namespace kx410::test
