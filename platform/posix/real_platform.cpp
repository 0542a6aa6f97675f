#include "platform/posix/real_platform.h"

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
      keys_([this] { PumpInput(); }),
      files_(options.workingFolder),
      serial_(options.ports, [this](const std::string& text) { Diagnostic(text); }) {
  if (options.trafficLog)
    logged_ = std::make_unique<LoggingSerialDevices>(
        serial_, *options.trafficLog, [this](const std::string& port) { return serial_.PathOf(port); });
}

void RealPlatform::Idle() {
  ++idleSteps_;
  if (onIdle) onIdle();
  serial_.Pump();
  PumpInput();
  const Micros now = clock_.Now();
  // A screen that changes on every pass (the live level) is shown at most
  // about 60 times a second; the eye sees no more and the CPU is spared.
  if (redraw_ || (frame_.Generation() != presented_ && now - lastPresent_ >= 15000)) {
    redraw_ = false;
    presented_ = frame_.Generation();
    lastPresent_ = now;
    Present();
  }
  // About a millisecond of sleep per pass, ended early by a key or by bytes
  // from the logger, so a waiting console uses a small part of one core.
  std::vector<pollfd> fds;
  AddInputFds(fds);
  serial_.AddPollFds(fds);
  // A signal to end ends the sleep too; the program unwinds from here.
  fds.push_back(pollfd{endSignals_.fd(), POLLIN, 0});
  ::poll(fds.data(), fds.size(), 1);
  if (fds.back().revents & POLLIN) {
    if (const int signal = endSignals_.Take()) throw EndRequested{signal};
  }
}

void RealPlatform::ShowNotice(const std::string& text) {
  std::cerr << "kx410: " << text << '\n';
}

void RealPlatform::Diagnostic(const std::string& text) { std::cerr << "kx410: " << text << '\n'; }

}  // namespace kx410
