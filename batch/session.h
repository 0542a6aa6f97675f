#pragma once
// The console's own subsystems, run without a screen anyone sees and without
// an operator: the one place in kx410-batch that knows how they are put
// together (on their seams: the runtime, a screen over the platform's
// framebuffer, the prompter, the link, the download and the plot, with no
// failure handling installed). Everything the batch does to the logger or to a data file goes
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
#include "settings/access.h"
#include "settings/definitions.h"

namespace kx410::batch {

// The console waited on a screen that no longer changed for longer than any
// of its exchanges can take (a question only an operator could answer);
// thrown from an idle step with what the message window said.
struct Stalled {
  std::vector<std::string> message;
};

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

  // ---- link ------------------------------------------------------------------
  // Links as the console's Link key does: opens the port, dials on the modem
  // path (typing `modemNumber` at the console's prompt), wakes the logger,
  // searches the baud rate, reads status, clock, options and the headers of
  // buffers 1 to the current one. False when the modem did not connect (the
  // console has hung up and closed the port). Throws PlatformError.
  bool Link(const std::optional<std::string>& modemNumber);
  // Reads status, clock and options again, as the console's status key does.
  void ReadStatus();
  // As the Link key while linked: a modem line is hung up, the port closed.
  // Does nothing unlinked.
  void Unlink();
  bool Linked() const;

  const LoggerStatus& Status() const;
  const LoggerOptions& Options() const;
  const BufferHeader& Header(int buffer) const;  // 1..8
  const LoggerClock& LoggerTime() const;
  const std::string& Serial() const;
  int BaudRate() const;  // the rate that answered
  // The PC's date and time as the platform's clock gives it.
  CalendarTime PcTime() const;
  // A pause of the console's own (its idle steps run meanwhile).
  void Pause(int milliseconds);

  // ---- clock ------------------------------------------------------------------
  // Sets the logger clock to `t` (its second is not sent: the console always
  // sends 0) through the console's clock setting, typing the time and the
  // date at its prompts.
  void SetLoggerClock(const CalendarTime& t);

  // ---- download -----------------------------------------------------------------
  struct SaveResult {
    bool saved = false;
    std::vector<std::string> report;   // the console's report when saved
    std::vector<std::string> refusal;  // what the console said when it refused
  };
  // The console's Save of buffer 1..8, or 0 for all buffers, into NAME.csv
  // (and NAME.dat) of the data folder. Throws PlatformError.
  SaveResult Save(int buffer, const std::string& name);
  // The interval records saved so far, as the console counts them on its
  // message window; nullopt when no download is running.
  std::optional<int> RecordsSaved() const;
  // Closes the data files a download left open.
  void CloseDataFiles();

  // ---- the message window ------------------------------------------------------
  // Its five lines as they stand, blanks trimmed, empty lines left out.
  std::vector<std::string> MessageLines() const;

 private:
  class AnsweringPlatform;
  struct Parts;
  std::unique_ptr<AnsweringPlatform> platform_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kx410::batch
