#pragma once
// The console's own subsystems, run without a screen anyone sees and without
// an operator: the one place in kx410-batch that knows how they are put
// together (on their seams: the runtime, a screen over the platform's
// framebuffer, the prompter, the link, the download and the plot, with no
// failure handling installed). Everything the batch does to the logger or to a data file goes
// through the console's code here, so its exchanges, pauses, time-outs and
// file layouts are the console's.
//
// Nothing here waits for an operator: the session calls the parts below
// the console's dialogs (the link with the telephone number given, the
// clock setting with the time given, the download with the buffer and the
// name given) and checks the buffer and the name as the Save dialog does,
// in its words.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/records.h"
#include "platform/platform.h"
#include "plot/plot_file.h"
#include "retrieval/save_checks.h"
#include "settings/access.h"
#include "settings/definitions.h"

namespace kx410 {
class DownloadObserver;
}

namespace kx410::batch {

class Session {
 public:
  // `platform` gives the clock, the serial ports, the files and the
  // framebuffer (no key is expected of its keyboard); `onIdle` runs on every pass of
  // every waiting loop after the platform's own idle step (the stop
  // signals, the progress line) and may throw to end the run.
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
  // Links as the console's Link key does: opens the port, dials
  // `modemNumber` on the modem path, wakes the logger, searches the baud
  // rate, reads status, clock, options and the headers of buffers 1 to the
  // current one. False when the modem did not connect (the console has hung
  // up and closed the port). Throws PlatformError, and OlderModelRefused
  // (the port closed) where the console would wait for its operator's ESC.
  bool Link(const std::optional<std::string>& modemNumber);
  // Reads status, clock and options again, as the console's status key does.
  void ReadStatus();
  // As the Link key while linked: a modem line is hung up, the port closed.
  // Does nothing unlinked.
  void Unlink();
  bool Linked() const;
  // Whether the modem has reported the telephone line lost (NO CARRIER)
  // since the port opened. Never throws.
  bool LineLost();

  const LoggerStatus& Status() const;
  const LoggerOptions& Options() const;
  const BufferHeader& Header(int buffer) const;  // 1..8
  const LoggerClock& LoggerTime() const;
  const std::string& Serial() const;
  int BaudRate() const;  // the rate that answered
  // The PC's date and time as the platform's clock gives it.
  CalendarTime PcTime() const;
  // The same instant in UTC, whatever the host's time zone does.
  CalendarTime PcUtcTime() const;
  // A pause of the console's own (its idle steps run meanwhile).
  void Pause(int milliseconds);

  // ---- clock ------------------------------------------------------------------
  // Sets the logger clock to `t` as the console's clock setting does with
  // the time and date typed at its prompts (its second is not sent: the
  // console always sends 0).
  void SetLoggerClock(const CalendarTime& t);

  // ---- download -----------------------------------------------------------------
  struct SaveResult {
    bool saved = false;
    std::string report;                // the console's report when saved
    std::vector<std::string> refusal;  // what the console says when it refuses
    // Records the headers promise, received whole and unreadable: the
    // download is not whole unless IsWhole(tally).
    DownloadTally tally;
  };
  // The console's Save of buffer 1..8, or 0 for all buffers, into NAME.csv
  // (and NAME.dat) of the data folder: refused as the Save dialog refuses
  // the buffer or the name. Throws PlatformError.
  SaveResult Save(int buffer, const std::string& name);
  // The same download with `observer` shown every record as it is taken;
  // an empty `name` writes no data file (the buffer's checks still hold).
  SaveResult Save(int buffer, const std::string& name, DownloadObserver& observer);
  // Whether NAME.csv is in the data folder already.
  bool DataFileExists(const std::string& name);
  // The interval records saved so far, as the console counts them;
  // nullopt when no download is running.
  std::optional<int> RecordsSaved() const;
  // Closes the data files a download left open.
  void CloseDataFiles();

  // ---- the message window ------------------------------------------------------
  // Its five lines as they stand, blanks trimmed, empty lines left out.
  std::vector<std::string> MessageLines() const;

 private:
  SaveResult Save(int buffer, const std::string& name, DownloadObserver* observer);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kx410::batch
