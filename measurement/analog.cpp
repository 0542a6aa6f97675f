// Which statistic each of the eight analog outputs carries.

#include "link/link.h"
#include "measurement/measurement.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/timers.h"

namespace kx410 {

void Measurement::ShowAnalogOutputs() {
  Screen& s = screen_;
  s.ShowMessage("", 0);
  // Kept as the instrument shows it, spelling and all.
  s.ShowMessage("Retreiving Logger ASI Status ..", 2);
  const SettingsBlock block = ReadSettingsBlock();
  s.ShowMessage("", 0);
  s.ShowMessage("Current ASI Output Status ", 0);
  // Outputs 1..4 in the four table fields of row 16, 5..8 in those of row 18.
  for (int output = 1; output <= 8; ++output) {
    const int slot = 10 * ((output - 1) % 4) + 20 + (output <= 4 ? 2 : 4);
    std::string text = "#";
    text += std::to_string(output);
    text += ": ";
    text += StatisticName(block.analogChannel[output - 1]);
    s.ShowMessage(text, slot);
  }
}

}  // namespace kx410
