#include "batch/session.h"

#include "common/message_line.h"
#include "common/numbers.h"
#include "link/link.h"
#include "plot/plot_picture.h"
#include "retrieval/retrieval.h"
#include "retrieval/save_checks.h"
#include "runtime/runtime.h"

namespace kx410::batch {

namespace {

std::vector<std::string> Texts(const SaveRefusal& refusal) {
  std::vector<std::string> texts;
  for (const MessageLine& line : refusal.lines) texts.push_back(line.text);
  return texts;
}

// What the link and the download report: the message window's text kept
// as the console would show it, and everything handed on to the caller's
// own observer. Nothing is drawn.
class SessionEvents : public LinkEvents {
 public:
  explicit SessionEvents(LinkEvents* also) : also_(also) {}
  void Message(const MessageLine& line) override {
    window.Show(line);
    if (also_) also_->Message(line);
  }
  void Banner() override {
    for (const MessageLine& line : BannerLines()) window.Show(line);
    if (also_) also_->Banner();
  }
  void DownloadProgress(int saved, int expected) override {
    if (also_) also_->DownloadProgress(saved, expected);
  }
  void DownloadClosed() override {
    if (also_) also_->DownloadClosed();
  }

  MessageWindowText window;

 private:
  LinkEvents* also_;
};

}  // namespace

// The parts the console is made of that the batch uses, wired as the
// console wires them, less what only an operator needs: no screen and no
// prompts (the link and the download report to the session's events), no
// key polling (no dispatcher), no clock display and no failure handler, so
// every failure comes out of the console's code as a PlatformError for the
// batch to turn into its exit status.
struct Session::Parts {
  Parts(Platform& p, const Settings& s, const AccessCodes& a, std::function<void()> onIdle, LinkEvents* also)
      : platform(p),
        settings(s),
        access(a),
        runtime(platform),
        events(also),
        link(runtime, settings, events),
        retrieval(runtime, link, settings, access),
        plot(runtime, platform.display(), settings) {
    if (onIdle) runtime.SetIdleWork(std::move(onIdle));
    link.attended = false;
  }
  Platform& platform;
  Settings settings;
  AccessCodes access;
  Runtime runtime;
  SessionEvents events;
  kx410::Link link;
  kx410::Retrieval retrieval;
  PlotPicture plot;
};

Session::Session(Platform& platform, const Settings& settings, const AccessCodes& access,
                 std::function<void()> onIdle, LinkEvents* events)
    : parts_(std::make_unique<Parts>(platform, settings, access, std::move(onIdle), events)) {
  parts_->runtime.StartTicks();
}

Session::~Session() = default;

void Session::DrawPlot(const PlotSettings& settings) { parts_->plot.Draw(settings); }

const Framebuffer& Session::Display() const { return parts_->plot.frame(); }

std::vector<std::string> Session::MessageLines() const { return parts_->events.window.Lines(); }

bool Session::Link(const std::optional<std::string>& modemNumber) {
  // Never a prompt: the direct path asks for no number, and the modem path
  // is taken only with a number given.
  parts_->link.ToggleLink(modemNumber.value_or(std::string()));
  return Linked();
}

void Session::ReadStatus() { parts_->link.ReadLoggerStatus(); }

void Session::Unlink() {
  if (Linked()) parts_->link.ToggleLink();
  parts_->link.CloseLoggerPort();
}

bool Session::Linked() const { return parts_->link.Linked(); }
bool Session::ServerOwnRate() const { return parts_->link.ServerOwnRate(); }

bool Session::LineLost() {
  kx410::Link& link = parts_->link;
  // The modem's word may still be waiting, unread by the exchange that
  // gave up; a port that fails now leaves what was read before.
  try {
    if (link.PortOpen()) link.DrainInput();
  } catch (const PlatformError&) {
  }
  return link.ModemSaidNoCarrier();
}
const LoggerStatus& Session::Status() const { return parts_->link.Status(); }
const LoggerOptions& Session::Options() const { return parts_->link.Options(); }
const BufferHeader& Session::Header(int buffer) const {
  return parts_->link.Headers().at(static_cast<size_t>(buffer));
}
const LoggerClock& Session::LoggerTime() const { return parts_->link.Clock(); }
const std::string& Session::Serial() const { return parts_->link.Serial(); }
int Session::BaudRate() const { return parts_->settings.pcBaudRate; }
CalendarTime Session::PcTime() const { return parts_->platform.clock().Calendar(); }

CalendarTime Session::PcUtcTime() const { return parts_->platform.clock().UtcCalendar(); }
void Session::Pause(int milliseconds) { parts_->runtime.Delay(milliseconds, false); }

void Session::SetLoggerClock(const CalendarTime& t) {
  LoggerClock clock;
  clock.minute = static_cast<int16_t>(t.minute);
  clock.hour = static_cast<int16_t>(t.hour);
  clock.weekday = static_cast<int16_t>(t.weekday);
  clock.day = static_cast<int16_t>(t.day);
  clock.month = static_cast<int16_t>(t.month);
  clock.year = static_cast<int16_t>(t.year);
  parts_->link.SetLoggerClock(clock);
}

Session::SaveResult Session::Save(int buffer, const std::string& name) { return Save(buffer, name, nullptr); }

Session::SaveResult Session::Save(int buffer, const std::string& name, DownloadObserver& observer) {
  return Save(buffer, name, &observer);
}

Session::SaveResult Session::Save(int buffer, const std::string& name, DownloadObserver* observer) {
  Retrieval& retrieval = parts_->retrieval;
  // Read before the checks, as the Save action reads it before its first
  // question: the re-cycled flag is in it.
  const SettingsBlock settings = retrieval.ReadSettingsIfUsed();
  SaveResult result;
  // The buffer as an operator would type it: its digit, 0 for all.
  if (const auto refusal = BufferRefusal(buffer, std::to_string(buffer), parts_->link.Status(),
                                         settings.recycledFlag != 0)) {
    result.refusal = Texts(*refusal);
    return result;
  }
  if (const auto refusal = observer && name.empty() ? std::nullopt : FileNameRefusal(name)) {
    result.refusal = Texts(*refusal);
    return result;
  }
  const int32_t records = observer ? retrieval.DownloadBuffer(buffer, name, settings, *observer)
                                   : retrieval.DownloadBuffer(buffer, name, settings);
  result.saved = true;
  result.report = Trim(SavedReport(buffer, records));
  result.tally = retrieval.LastTally();
  return result;
}

bool Session::DataFileExists(const std::string& name) {
  return parts_->platform.files().Exists(Retrieval::DataFileStem(parts_->settings.dataPath, name) + ".csv");
}

std::optional<int> Session::RecordsSaved() const { return parts_->retrieval.RecordsSaved(); }

void Session::CloseDataFiles() { parts_->retrieval.CloseDataFiles(); }

}  // namespace kx410::batch
