#include "platform/posix/real_platform.h"

#include <algorithm>
#include <iostream>

#include "common/failure.h"

namespace kx410 {

std::string KeyQueue::ReadKey() {
  if (keys_.empty() && pump_) pump_();
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

RealPlatform::RealPlatform(Font font, const RealPlatformOptions& options)
    : font_(std::move(font)),
      frame_(font_),
      keys_([this] { LookForInput(); }),
      files_(options.workingFolder),
      serial_(options.ports, [this](const std::string& text) { Diagnostic(text); }) {
  if (options.trafficLog)
    logged_ = std::make_unique<LoggingSerialDevices>(
        serial_, *options.trafficLog, [this](const std::string& port) { return serial_.PathOf(port); });
}

namespace {

// A screen that changes on every pass (the live level, a download's count of
// records) is shown about ten times a second: a person reads a figure no
// faster, and each showing costs a comparison of the screen and a write to
// the display. It waits for an idle step that comes anyway (the clock's
// steps bring one every 55 ms), or at the latest for one of its own. While
// the operator types, what the keys did is shown within about 15 ms, the
// rate of a fluid display.
constexpr Micros kPresentInterval = 100000;
constexpr Micros kLatestPresent = 250000;
constexpr Micros kTypingPresentInterval = 15000;
constexpr Micros kTypingTime = 1000000;  // after a key, the operator counts as typing this long

// Looking for keys costs the terminal library a system call and more, and a
// wait asks several times between two sleeps. Keys wake the sleep, so the
// look after it finds them; a terminal resized (a signal, not input) is seen
// within a clock step.
constexpr Micros kInputLookInterval = 1000000 / 18;

}  // namespace

void RealPlatform::LookForInput() {
  const Micros now = clock_.Now();
  if (InputShowsOnFds() && !inputMayWait_ && now - lastInputLook_ < kInputLookInterval) return;
  inputMayWait_ = false;
  lastInputLook_ = now;
  PumpInput();
}

void RealPlatform::IdleUntil(ClockSteps wakeStep) {
  ++idleSteps_;
  if (onIdle) onIdle();
  // Bytes taken here are already off the line, so no poll would wake the
  // sleep below for them: the caller must look at them first.
  const bool bytesTaken = serial_.Pump();
  LookForInput();
  Micros now = clock_.Now();
  if (keys_.Pushed() != keysSeen_) {
    keysSeen_ = keys_.Pushed();
    lastKeyAt_ = now;
  }
  const bool typing = lastKeyAt_ >= 0 && now - lastKeyAt_ < kTypingTime;
  const Micros interval = typing ? kTypingPresentInterval : kPresentInterval;
  if (redraw_ || (frame_.Generation() != presented_ && now - lastPresent_ >= interval)) {
    redraw_ = false;
    presented_ = frame_.Generation();
    lastPresent_ = now;
    Present();
    now = clock_.Now();
  }
  // Sleep until the first thing that is due; a key or bytes from the logger
  // end the sleep early, so a reply is noticed the moment it arrives and a
  // waiting console costs next to nothing.
  Micros until = wakeStep == kNoClockStep ? -1 : clock_.StepStart(wakeStep);
  const auto sooner = [&until](Micros t) {
    if (until < 0 || t < until) until = t;
  };
  if (frame_.Generation() != presented_) sooner(lastPresent_ + (typing ? interval : kLatestPresent));
  if (const Micros longest = LongestSleep(); longest >= 0) sooner(now + longest);
  if (const Micros quiet = serial_.QuietUntil(now); quiet > now) sooner(quiet);
  std::vector<pollfd>& fds = pollFds_;  // kept between passes: no allocation per pass
  fds.clear();
  AddInputFds(fds);
  const size_t inputFds = fds.size();
  const bool bytesTakenLate = serial_.AddPollFds(fds, now);
  // Keys already gathered are the console's to read at once.
  if (keys_.Waiting() > 0 || bytesTaken || bytesTakenLate) sooner(now);
  // A signal to end ends the sleep too; the program unwinds from here.
  fds.push_back(pollfd{endSignals_.fd(), POLLIN, 0});
  timespec timeout{};
  if (until >= 0) {
    const Micros wait = std::max<Micros>(0, until - now);
    timeout.tv_sec = static_cast<time_t>(wait / 1000000);
    timeout.tv_nsec = static_cast<long>(wait % 1000000) * 1000;
  }
  const int ready = ::ppoll(fds.data(), fds.size(), until >= 0 ? &timeout : nullptr, nullptr);
  for (size_t i = 0; i < inputFds; ++i)
    if (fds[i].revents != 0) inputMayWait_ = true;
  if (ready < 0) inputMayWait_ = true;  // a signal (a resize) broke the wait
  if (fds.back().revents & POLLIN) {
    if (const int signal = endSignals_.Take()) throw EndRequested{signal};
  }
}

void RealPlatform::ShowNotice(const std::string& text) { std::cerr << "kx410: " << text << '\n'; }

void RealPlatform::Diagnostic(const std::string& text) { std::cerr << "kx410: " << text << '\n'; }

}  // namespace kx410
