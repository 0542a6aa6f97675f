// The settings block ("h" / "i") and its set-up dialogue during a start.

#include <functional>
#include <utility>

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

bool IsYes(const std::string& answer) { return UpperCase(answer) == "Y"; }

}  // namespace

SettingsBlock Measurement::ReadSettingsBlock() {
  // Whatever is still waiting (the end of an earlier answer) would shift
  // every byte of the block, and the dialogue writes the block back.
  return link_.ReadSettingsBlock({.drainFirst = true, .pauseAfterCommandMs = 25, .pauseAfterByteMs = 1});
}

DialogueResult Measurement::SetUpShortTermLeq() {
  Screen& s = screen_;
  const LoggerOptions& options = link_.Options();
  const bool stlHistory = options.optStlHistory() != 0;
  const int analogStats = options.optAnalogStats();
  // An ESC the dialogue goes on from: the start is abandoned once the
  // block has been written.
  bool escaped = false;
  const auto yesNo = [&](const std::string& question) {
    s.ShowMessage("", 0);
    s.ShowMessage(question, 1);
    s.ShowMessage("(Y)es or (N)o", 3);
    FieldEntry answer = prompter_.EditField(1);  // ESC counts as No
    escaped = escaped || answer.cancelled;
    return std::move(answer.text);
  };
  // The text of the last confirmation field: a character typed there
  // instead of ENTER shows in the next confirmation line.
  std::string lastTyped;
  // Repeats the confirmation until ENTER (true) or ESC (false).
  const auto confirm = [&](const std::function<std::string()>& line) {
    for (;;) {
      s.ShowMessage("", 0);
      s.ShowMessage(line(), 1);
      s.ShowMessage("<ENTER> to Continue or <ESC> to Abort", 3);
      const FieldEntry answer = prompter_.EditField(1);
      if (answer.cancelled) return false;
      if (answer.text.empty()) return true;
      lastTyped = answer.text;
    }
  };

  s.ShowMessage("", 0);
  s.ShowMessage("Please Wait ..", 2);
  SettingsBlock block = ReadSettingsBlock();

  if ((stlHistory || analogStats != 0) && link_.Status().currentBuffer == 1) {
    if (!IsYes(yesNo("Do You Wish to Re-Cycle Memory?"))) {
      block.memoryRecycling = 0;
    } else {
      if (!confirm([] { return std::string("Memory Re-Cycling Enabled!"); })) return DialogueResult::Cancelled;
      block.memoryRecycling = 1;
    }
  }
  block.recycledFlag = 0;

  if (stlHistory) {
    if (!IsYes(yesNo("Record Short Term Leq's ?"))) {
      block.stlInterval = 0;
    } else {
      std::string typed;
      do {
        s.ShowMessage("", 0);
        s.ShowMessage("Enter Short Term Leq Interval ?", 1);
        // ESC takes what was typed so far, as ENTER would; the question is
        // put until the interval is 1..15, and the ESC abandons the start
        // once the block has been written.
        const FieldEntry entry = prompter_.EditField(2);
        escaped = escaped || entry.cancelled;
        typed = entry.text;
        block.stlInterval = static_cast<int16_t>(RoundHalfEven(ReadNumber(typed)));
      } while (block.stlInterval < 1 || block.stlInterval > 15);
      lastTyped = typed;
      if (!confirm([&] { return "Short Term Leq = " + lastTyped + "s  Enabled!"; }))
        return DialogueResult::Cancelled;
    }
  }

  if (analogStats == 2) {
    block.analogChannel = {11, 0, 0, 0, 0, 0, 0, 0};  // SPL on the first output only
  } else if (analogStats != 0) {
    const std::string answer = yesNo("Set up Analog Statistical Interface?");
    // ESC leaves the one-character field empty: the outputs stay as read.
    if (!answer.empty() && UpperCase(answer) != "N") {
      s.ShowMessage("", 0);
      s.ShowMessage("Analog Statistical Interface Setup", 0);
      s.ShowMessage("Use <Spacebar> to Select Value", 4);
      for (int channel = 1; channel <= 8; ++channel) {
        int16_t& code = block.analogChannel[channel - 1];
        if (code > kHighestStatisticCode) code = 0;
        for (;;) {
          s.ShowMessage("Channel #" + NumberDigits(channel) + " = " + StatisticName(code), 2);
          const FieldEntry key = prompter_.EditField(1);
          if (key.cancelled) return DialogueResult::Cancelled;
          if (key.text.empty()) break;
          code = code >= kHighestStatisticCode ? 0 : static_cast<int16_t>(code + 1);
        }
      }
    }
  }

  s.ShowMessage("", 0);
  s.ShowMessage("Initialising Logger ASI Status ..", 2);
  link_.WriteSettingsBlock(block);
  return escaped ? DialogueResult::Cancelled : DialogueResult::Completed;
}

}  // namespace kx410
