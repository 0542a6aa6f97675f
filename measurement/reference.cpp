// The microphone reference check before and after a measurement.

#include <array>

#include "common/numbers.h"
#include "link/link.h"
#include "measurement/measurement.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/timers.h"

namespace kx410 {

namespace {

constexpr size_t kReferenceSamples = 5;

}  // namespace

std::optional<int16_t> Measurement::MeasureReferenceLevel() {
  Screen& s = screen_;
  const auto aborted = [&] {
    s.ShowMessage("", 0);
    s.ShowMessage("*** Aborted ***", 1);
    return std::nullopt;
  };
  for (;;) {
    s.ShowMessage("Apply a Reference Signal", 2);
    s.ShowMessage("Press <ENTER> when Ready", 4);
    if (prompter_.WaitForKey({kKeyEnter, kKeyEsc}, true) == kKeyEsc) return aborted();
    s.ShowMessage("", 0);
    s.ShowMessage("Measurement in Progress", 1);
    s.ShowMessage("Please Wait ..", 3);
    // Each sample is itself the mean of two readings; they follow each other
    // as fast as the logger answers. A missed sample reads as 0.
    std::array<int16_t, kReferenceSamples> samples{};
    for (int16_t& v : samples) {
      link_.ReadLiveLevel();
      v = link_.LiveLevel();
    }
    // Samples outside single precision are the overflow failure; where the
    // handler passes it over (the modem path) the reference reads 0.
    const float reference = runtime_.Guarded([&] { return ReferenceLevel(samples); });
    s.ShowMessage("Reference Level = " + NumberText(reference).substr(0, 6) + " dB", 1);
    s.ShowMessage("<ENTER> to Accept  <BS> to Repeat", 3);
    const int key = prompter_.WaitForKey({kKeyBackSpace, kKeyEnter, kKeyEsc}, true);
    if (key == kKeyEsc) return aborted();
    if (key == kKeyEnter) {
      // A reading far outside the instrument's range does not fit the
      // header's word: the failure handler reports the overflow.
      return runtime_.Guarded([&] { return ToInt16(Single(reference * 10.0f)); });
    }
    s.ShowMessage("", 0);
  }
}

}  // namespace kx410
