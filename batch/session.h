#pragma once
// The console's own subsystems, run without a screen anyone sees and without
// an operator: the one place in kx410-batch that knows how they are put
// together. Everything the batch does to the logger or to a data file goes
// through the console's code here, so its exchanges, pauses, time-outs and
// file layouts are the console's.
//
// The prompts the console's actions ask are answered with keys the session
// types for them; a prompt asked again (the console refused the answer) is
// given ESC, which ends the action, and what the console said in its
// message window is kept as the reason.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/records.h"
#include "platform/platform.h"
#include "plot/plot_file.h"
#include "shell/access.h"
#include "shell/definitions.h"
#include "shell/state.h"

namespace kx410 {
class Console;
}

namespace kx410::batch {

class AnswerKeyboard;

class Session {
 public:
  // `platform` gives the clock, the serial ports, the files and the
  // framebuffer; `onIdle` runs on every pass of every waiting loop after the
  // platform's own idle step (the stop signals, the progress line) and may
  // throw to end the run.
  Session(Platform& platform, const Settings& settings, const AccessCodes& access,
          std::function<void()> onIdle = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- plot ----------------------------------------------------------------
  // Draws the plot screen of a data file as the console's Plot shows it
  // after its first draw. Throws PlatformError (53, 76, 62 ...).
  void DrawPlot(const PlotSettings& settings);
  const Framebuffer& Display() const;

  // ---- the message window ------------------------------------------------------
  // Its five lines as they stand, blanks trimmed, empty lines left out.
  std::vector<std::string> MessageLines() const;

 private:
  class Runtime;
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Console> console_;
};

}  // namespace kx410::batch
