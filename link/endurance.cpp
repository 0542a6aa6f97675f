// How long the logger can go on logging: the smaller of battery and memory
// endurance at the present settings.

#include "common/numbers.h"
#include "link/link.h"
#include "runtime/runtime.h"

namespace kx410 {

void Link::ShowEnduranceEstimate() {
  const bool stlHistory = options.optStlHistory() != 0;
  int stlSeconds = 0;
  // Unlinked there is no logger to ask; the estimate then goes without the
  // short-term Leq interval.
  if (stlHistory && linkState == 1) {
    ShowMessage("", 0);
    // Kept as the instrument shows it, spelling and all.
    ShowMessage("Retreiving Logger STL Status ..", 2);
    stlSeconds = ReadSettingsBlock({.drainFirst = false, .pauseAfterCommandMs = 25}).stlInterval;
  }
  ShowMessage("", 0);
  ShowMessage("Continuous Logging Time at Current Settings", 0);
  const Endurance e = EstimateEndurance(status.batteryPercent, status.memoryPointer, options.optExtendedMemory(),
                                        stlHistory, stlSeconds, status.statInterval);
  ShowMessage(e.text, 2);
  if (stlHistory && stlSeconds != 0)
    ShowMessage("Current Short Term Leq Interval: " + NumberText(stlSeconds) + "s", 4);
}

}  // namespace kx410
