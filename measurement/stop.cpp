// Stopping a measurement and storing its post-measurement reference.

#include <cctype>

#include "link/link.h"
#include "measurement/measurement.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/timers.h"

namespace kx410 {

void Measurement::StopLogging() {
  Screen& s = screen_;
  Link& link = link_;
  const LoggerStatus& st = link.Status();
  if (link_.Linked() && st.loggingState == kLoggingStateLogging) {
    s.ShowMessage("", 0);
    s.ShowMessage("Are you sure you want to Stop Logging?", 1);
    s.ShowMessage("<Y> to Stop  <ESC> to Continue", 3);
    bool stopped = false;
    if (prompter_.WaitForKey({kKeyEsc, 'Y', 'y'}, true) != kKeyEsc) {
      link.SendCommand(LoggerCommand::StartStop);
      runtime_.Delay(100, false);
      link.Refresh();
      // The logger moves on to the next buffer when it stops. One that is
      // still logging has not taken the command: the reference would land in
      // the header of the measurement before.
      stopped = st.loggingState != kLoggingStateLogging;
    }
    if (!stopped) {
      s.ShowMessage("", 0);
      s.ShowMessage("Logger Continuing ..", 1);
      link.ShowEnduranceEstimate();
    } else {
      const int k = st.currentBuffer - 1;
      int16_t postRef = 0;
      for (;;) {
        s.ShowMessage("", 0);
        s.ShowMessage("Post-Measurement Reference Check", 0);
        const std::optional<int16_t> reference = MeasureReferenceLevel();
        postRef = reference.value_or(0);
        if (reference) break;
        s.ShowMessage("", 0);
        s.ShowMessage("Abort the Post Measurement Check?", 1);
        s.ShowMessage("ARE YOU SURE? (Y/N)", 3);
        const int answer = prompter_.WaitForKey({'Y', 'N'}, true, true);
        if (answer == 'Y') {
          postRef = 0;
          break;
        }
      }
      link.ShowBufferPanel();
      s.DrawMenuBar();
      // A logger that reports a buffer number out of range has no finished
      // header to take the reference.
      if (k >= 1 && k <= kBufferCount) {
        BufferHeader header = link.Header(k);
        header.bufferPostRef = postRef;
        link.WriteBufferHeader(k, header);
      }
      s.ShowMessage("", 0);
    }
  }
}

}  // namespace kx410
