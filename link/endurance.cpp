// How long the logger can go on logging: the smaller of battery and memory
// endurance at the present settings.

#include "common/numbers.h"
#include "link/link.h"
#include "measurement/codec.h"
#include "shell/console.h"

namespace kx410 {

void Link::ShowEnduranceEstimate() {
  Console& c = console_;
  Screen& s = c.screen;
  const bool stlHistory = options.optStlHistory() != 0;
  int stlSeconds = 0;
  // Unlinked there is no logger to ask; the estimate then goes without the
  // short-term Leq interval.
  if (stlHistory && c.shell.linkState == 1) {
    s.ShowMessage("", 0);
    s.ShowMessage("Retreiving Logger STL Status ..", 2);
    const auto block = ReadSettingsBlock({.drainFirst = false, .pauseAfterCommandMs = 25});
    stlSeconds = DecodeSettingsBlock(block)->stlInterval;
  }
  s.ShowMessage("", 0);
  s.ShowMessage("Continuous Logging Time at Current Settings", 0);
  const Endurance e = EstimateEndurance(status.batteryPercent, status.memoryPointer,
                                        options.optExtendedMemory(), stlHistory, stlSeconds,
                                        status.statInterval);
  s.ShowMessage(e.text, 2);
  if (stlHistory && stlSeconds != 0)
    s.ShowMessage("Current Short Term Leq Interval: " + NumberText(stlSeconds) + "s", 4);
}

}  // namespace kx410
