// Freeing the logger's memory: clearing the newest measurement, and the
// reset that erases everything.

#include "link/link.h"
#include "measurement/measurement.h"
#include "platform/keyboard.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "timers/timers.h"

namespace kx410 {

void Measurement::ClearNewestBuffer() {
  Screen& s = screen_;
  Link& link = link_;
  s.ShowMessage("", 0);
  const int buffer = link.Status().currentBuffer;
  if (buffer < 2 || buffer > kBufferCount + 1) {
    s.ShowMessage("All Buffers Have Been Cleared", 2);
  } else {
    const int k = buffer - 1;
    link.ReadBufferHeader(k);
    const BufferHeader& header = link.Header(k);
    s.ShowMessage("", 0);
    s.ShowMessage("Clear: " + header.bufferTitle.substr(0, 32), 1);
    s.ShowMessage("ARE YOU SURE? ", 3);
    s.ShowMessage("<Y> to Clear  <ESC> to Abort", 3);
    if (prompter_.WaitForKey({kKeyEsc, 'Y', 'y'}, true) != kKeyEsc) {
      // The logger reuses the memory from where the measurement began.
      link.RollBackTo(k);
      link.ShowBufferPanel();
      link.ReadLoggerStatus();
      s.ShowMessage("Cleared", 2);
    } else {
      s.ShowMessage("", 0);
      s.ShowMessage("Clear Aborted!", 2);
    }
  }
  runtime_.Delay(250, true);
  s.ShowMessage("", 0);
}

void Measurement::InitialiseLogger() {
  Screen& s = screen_;
  Link& link = link_;
  s.ShowMessage("", 0);
  s.ShowMessage("** This will CLEAR ALL Logged Data **", 0);
  s.ShowMessage("ARE YOU SURE? ", 2);
  s.ShowMessage("<Y> to CLEAR ALL DATA  <ESC> to Abort", 4);
  if (prompter_.WaitForKey({kKeyEsc, 'Y', 'y'}, false) != kKeyEsc) {
    s.ShowMessage("", 0);
    s.ShowMessage("Clearing All Logged Data", 2);
    // What is waiting is thrown away; a read that fails takes nothing.
    if (const size_t pending = link.PendingCount(); pending != 0) link.Receive(pending);
    link.SendCommand(LoggerCommand::Initialise);
    s.ShowMessage("Initialising Logger", 1);
    runtime_.Delay(500, false);
    s.ShowMessage("Logger Link Terminated", 1);
    link.MarkUnlinked();  // the reset ends it at once
    runtime_.Delay(500, false);
    // Ending the link the way the link key does: on the modem path the line
    // is hung up first (the modem ignores the port's DTR, so closing the port
    // alone would leave the call connected), and the logging state goes back
    // to standby, as the reset leaves the logger.
    link.Unlink();
  } else {
    s.ShowMessage("", 0);
    s.ShowMessage("*** Aborted ***", 2);
  }
  s.ShowBanner();
}

}  // namespace kx410
