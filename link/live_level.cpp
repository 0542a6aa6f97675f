// The live sound level: two "0" samples averaged, the figure and the bar,
// peak hold and the decay-time measurement.

#include <algorithm>
#include <array>

#include "common/numbers.h"
#include "link/link.h"
#include "runtime/runtime.h"

namespace kx410 {

namespace {

constexpr int kSampleBudget = 100;  // polls of 10 ms: about 5.5 s
constexpr int kSamplePauseMs = 10;

}  // namespace

std::optional<int16_t> Link::Sample(int pollBudget) {
  SendCommand(LoggerCommand::LiveLevel);
  if (PollForReply(2, pollBudget, kSamplePauseMs, PollOrder::TestFirst) == 0) return std::nullopt;
  const Received got = Receive(2);
  if (!got.Whole(2)) return std::nullopt;
  return static_cast<int16_t>(static_cast<uint16_t>(got.bytes[0] | got.bytes[1] << 8));
}

bool Link::TogglePeakHold() {
  live.peakHold = live.peakHold == 0 ? 1 : 0;
  return live.peakHold != 0;
}

void Link::ArmDecayMeasurement() {
  live.decayArmed = 1;
  live.decayStartThreshold = 0;
  live.decayEndTime = 0;
  live.decayStartTime = 0;
  live.decayStartLevel = 0;
}

void Link::RefreshLiveLevel() {
  if (runtime_.TimeOfDay() == lastReadingAt_) {
    runtime_.ResumeTick();
    return;
  }
  ReadLiveLevel();
}

void Link::ReadLiveLevel() {
  if (linkState == 0) return;
  lastReadingAt_ = runtime_.TimeOfDay();
  int16_t& level = liveLevel;
  DrainInput();
  const int16_t previous = level;
  std::array<int16_t, 2> samples{};
  for (int16_t& v : samples) {
    const std::optional<int16_t> got = Sample(kSampleBudget);
    if (!got) {
      // No answer: no error, nothing shown; the next pass tries again.
      level = 0;
      return;
    }
    level = *got;
    v = *got;
  }
  level = AverageLevel(samples[0], samples[1]);
  if (live.peakHold == 1 && status.loggingState != kLoggingStateLogging && level < previous) level = previous;
  live.decayStartThreshold = static_cast<int16_t>(std::max(level - 5, -32768));
  if (live.decayArmed != 0 && !MeasureDecay(level)) {
    level = 0;
    return;
  }
  runtime_.tick.Suspend();
  events_.LevelFigure(level);
  runtime_.ResumeTick();
  ShowLevelBar(level);
}

void Link::ShowLevelBar(int16_t level) {
  // An overload, or a level under the bar's scale, leaves the width of the
  // last bar shown as it was.
  if (level > 250 && level < 1250) levelBarWidth = LevelBarWidth(level);
  events_.LevelBar(level);
}

bool Link::MeasureDecay(int16_t& level) {
  // Single samples as fast as the logger answers. A key ends the
  // measurement; so does a logger that stops answering, after the budget
  // of a normal sample.
  std::string key;
  bool answered = true;
  const auto take = [&](float& when) {
    SendCommand(LoggerCommand::LiveLevel);
    when = static_cast<float>(runtime_.TimeOfDay());
    key = runtime_.ReadKey();
    PollForReply(2, kSampleBudget, kSamplePauseMs, PollOrder::TestFirst);
    if (PendingCount() < 2) return false;
    const Received got = Receive(2);
    if (!got.Whole(2)) return false;
    level = static_cast<int16_t>(static_cast<uint16_t>(got.bytes[0] | got.bytes[1] << 8));
    return true;
  };
  while (answered && level >= live.decayStartThreshold && key.empty()) {
    answered = take(live.decayStartTime);
    if (!answered) break;
    live.decayStartLevel = level;
    events_.DecaySample(level);
  }
  while (answered && live.decayStartLevel - 100 < level && key.empty()) {
    answered = take(live.decayEndTime);
    if (answered) events_.DecaySample(level);
  }
  ShowMessage("Decay Time = " + NumberText(live.decayEndTime - live.decayStartTime), 3);
  live.decayArmed = 0;
  return answered;
}

}  // namespace kx410
