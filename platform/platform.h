#pragma once
// Everything the console needs from the operating system, behind one object.
// The program never reaches the OS any other way, so the headless back-end
// can run it in virtual time.

#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/framebuffer.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/speaker.h"

namespace kx410 {

// Thrown by an idle step when the operating system asks the program to end
// (a hang-up, terminate or interrupt signal). Nothing in the console catches
// it on the way: the program unwinds, closing its data files and the port,
// and ends with the status 128 + signal.
struct EndRequested {
  int signal = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Clock& clock() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual Framebuffer& display() = 0;
  virtual SerialDevices& serial() = 0;
  virtual TextFiles& files() = 0;
  virtual Speaker& speaker() = 0;

  // Called on every pass of every waiting loop. Real back-ends show the
  // framebuffer if it changed and a showing is due, gather input, and sleep
  // until the first of: a key, bytes from the logger, the clock reaching
  // step `wakeStep` (Clock::Steps(); kNoClockStep: no step is needed), the
  // next showing of a changed screen. The headless back-end moves its
  // virtual clock on to the first of these instead.
  virtual void IdleUntil(ClockSteps wakeStep) = 0;
  // A pass that wakes at the next clock step at the latest.
  void Idle() { IdleUntil(clock().Steps() + 1); }

  // Saves the screen as a PNG; returns the path written. Throws
  // PlatformError with a file code.
  virtual std::string SaveScreenshot(const std::string& folder);

  // True once after the operator pressed the screenshot key; the console
  // then saves the screen into its data folder and says so.
  virtual bool ScreenshotRequested() { return false; }
  // Tells the operator something outside the console's own screen as well
  // (a window title, the error stream).
  virtual void Notice(const std::string& /*text*/) {}
  // The console is asking "Quit Program (Y/N)?" (or no longer is). A
  // back-end that holds keys back while it cannot show the screen lets the
  // answer through, so the operator can always leave.
  virtual void QuitQuestionOpen(bool /*open*/) {}

  // A failure that ends the program before (or after) the failure handler
  // can show it: the back-end puts it where the operator will see it.
  virtual void ReportFatal(const std::string& message) = 0;
};

}  // namespace kx410
