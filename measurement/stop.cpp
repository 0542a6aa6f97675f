// Stopping a measurement and storing its post-measurement reference.

#include <cctype>

#include "measurement/measurement.h"
#include "shell/console.h"

namespace kx410 {

namespace {

constexpr int kEsc = 27;

}  // namespace

void Measurement::StopLogging() {
  Console& c = console_;
  Screen& s = c.screen;
  Link& link = c.link;
  LoggerStatus& st = link.status;
  if (c.shell.linkState == 1 && st.loggingState == kLoggingStateLogging) {
    s.ShowMessage("", 0);
    s.ShowMessage("Are you sure you want to Stop Logging?", 1);
    s.ShowMessage("<Y> to Stop  <ESC> to Continue", 3);
    bool stopped = false;
    if (WaitForKey({kEsc, 'Y', 'y'}, true) != kEsc) {
      link.SendText(std::string(1, static_cast<char>(MeasurementCommand::StartStop)));
      c.Delay(100, false);
      link.ReadLoggerStatus();
      for (int m = 1; m <= st.currentBuffer && m <= kBufferCount; ++m) link.ReadBufferHeader(m);
      link.DrawBufferPanel();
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
        MeasureReferenceLevel(c.shell.liveLevel, postRef);
        if (c.shell.cancelFlag != 1) break;
        s.ShowMessage("", 0);
        s.ShowMessage("Abort the Post Measurement Check?", 1);
        s.ShowMessage("ARE YOU SURE? (Y/N)", 3);
        const int answer = WaitForKey({'Y', 'N'}, true, true);
        c.shell.cancelFlag = 0;
        if (answer == 'Y') {
          postRef = 0;
          break;
        }
      }
      link.DrawBufferPanel();
      s.DrawMenuBar();
      // A logger that reports a buffer number out of range has no finished
      // header to take the reference.
      if (k >= 1 && k <= kBufferCount) {
        link.headers[k].bufferPostRef = postRef;
        link.WriteBufferHeader(k);
      }
      s.ShowMessage("", 0);
    }
  }
  c.shell.cancelFlag = 0;
}

}  // namespace kx410
