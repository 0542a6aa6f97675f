// The microphone reference check before and after a measurement.

#include <array>

#include "common/numbers.h"
#include "measurement/measurement.h"
#include "shell/console.h"

namespace kx410 {

namespace {

constexpr int kBackSpace = 8, kEnter = 13, kEsc = 27;
constexpr size_t kReferenceSamples = 5;

}  // namespace

void Measurement::MeasureReferenceLevel(int16_t& level, int16_t& result) {
  Console& c = console_;
  Screen& s = c.screen;
  const auto aborted = [&] {
    s.ShowMessage("", 0);
    s.ShowMessage("*** Aborted ***", 1);
    c.shell.cancelFlag = 1;
    result = 0;
  };
  // The live level readout keeps the shell's variable; `level` follows it.
  const auto sample = [&] {
    c.link.ReadLiveLevel();
    level = c.shell.liveLevel;
  };
  for (;;) {
    s.ShowMessage("Apply a Reference Signal", 2);
    s.ShowMessage("Press <ENTER> when Ready", 4);
    if (WaitForKey({kEnter, kEsc}, true) == kEsc) return aborted();
    s.ShowMessage("", 0);
    s.ShowMessage("Measurement in Progress", 1);
    s.ShowMessage("Please Wait ..", 3);
    // Each sample is itself the mean of two readings; they follow each other
    // as fast as the logger answers. A missed sample reads as 0.
    std::array<int16_t, kReferenceSamples> samples{};
    for (int16_t& v : samples) {
      sample();
      v = level;
    }
    // Samples outside single precision are the overflow failure; where the
    // handler passes it over (the modem path) the reference reads 0.
    const float reference = c.Guarded([&] { return ReferenceLevel(samples); });
    s.ShowMessage("Reference Level = " + NumberText(reference).substr(0, 6) + " dB", 1);
    s.ShowMessage("<ENTER> to Accept  <BS> to Repeat", 3);
    const int key = WaitForKey({kBackSpace, kEnter, kEsc}, true);
    if (key == kEsc) return aborted();
    if (key == kEnter) {
      // A reading far outside the instrument's range does not fit the
      // header's word: the failure handler reports the overflow.
      result = c.Guarded([&] { return ToInt16(Single(reference * 10.0f)); });
      return;
    }
    s.ShowMessage("", 0);
  }
}

}  // namespace kx410
