// The live sound level: two "0" samples averaged, the figure and the bar,
// peak hold and the decay-time measurement.

#include <algorithm>
#include <array>

#include "common/numbers.h"
#include "link/link.h"
#include "platform/framebuffer.h"
#include "runtime/runtime.h"
#include "screen/screen.h"

namespace kx410 {

namespace {

constexpr int kSampleBudget = 100;  // polls of 10 ms: about 5.5 s
constexpr int kSamplePauseMs = 10;

std::string LevelText(int16_t level) { return FormatField(level / 10.0, 3, 1); }

}  // namespace

std::optional<int16_t> Link::Sample(int pollBudget) {
  SendCommand(LoggerCommand::LiveLevel);
  if (PollForReply(2, pollBudget, kSamplePauseMs, PollOrder::TestFirst) == 0) return std::nullopt;
  const std::vector<uint8_t> bytes = ReadBytes(2);
  if (bytes.size() < 2) return std::nullopt;
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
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
      // No answer: no error, nothing drawn; the next pass tries again.
      level = 0;
      return;
    }
    level = *got;
    v = *got;
  }
  level = AverageLevel(samples[0], samples[1]);
  if (live.peakHold == 1 && status.loggingState != kLoggingStateLogging && level < previous) level = previous;
  live.decayStartThreshold = static_cast<int16_t>(std::max(level - 5, -32768));
  screen_.frame().SetTextColour(screen_.Colour(8));
  if (live.decayArmed != 0 && !MeasureDecay(level)) {
    level = 0;
    return;
  }
  runtime_.tick.Suspend();
  screen_.PrintAt(11, 38, LevelText(level), screen_.Colour(8));
  screen_.frame().SetCursor(12, 1);
  runtime_.ResumeTick();
  DrawLevel(level);
}

void Link::DrawLevel(int16_t level) {
  Framebuffer& f = screen_.frame();
  const Screen& s = screen_;
  if (level > 250 && level < 1250) {
    levelBarWidth = LevelBarWidth(level);
    f.FillBox(120, 51, 120 + levelBarWidth, 64, s.Colour(11));
    // A full bar leaves no empty part; drawing one anyway would reach back
    // over the bar's last column and the level bar's inner outline.
    if (121 + levelBarWidth <= 520) f.FillBox(121 + levelBarWidth, 51, 520, 64, s.Colour(0));
  } else if (level <= 250) {
    f.FillBox(120, 51, 520, 64, s.Colour(0));
  } else {
    f.FillBox(120, 51, 520, 64, s.Colour(2));  // overload
  }
}

bool Link::MeasureDecay(int16_t& level) {
  Screen& s = screen_;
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
    const std::vector<uint8_t> bytes = ReadBytes(2);
    if (bytes.size() < 2) return false;
    level = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    return true;
  };
  while (answered && level >= live.decayStartThreshold && key.empty()) {
    answered = take(live.decayStartTime);
    if (!answered) break;
    live.decayStartLevel = level;
    s.PrintAt(11, 38, LevelText(level), s.Colour(8));
  }
  while (answered && live.decayStartLevel - 100 < level && key.empty()) {
    answered = take(live.decayEndTime);
    if (answered) s.PrintAt(11, 38, LevelText(level), s.Colour(8));
  }
  ShowMessage("Decay Time = " + NumberText(live.decayEndTime - live.decayStartTime), 3);
  live.decayArmed = 0;
  return answered;
}

}  // namespace kx410
