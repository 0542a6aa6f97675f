#include "batch/session.h"

#include "common/numbers.h"
#include "link/link.h"
#include "plot/plot.h"
#include "present/screen_presenter.h"
#include "retrieval/retrieval.h"
#include "retrieval/save_checks.h"
#include "runtime/runtime.h"
#include "screen/prompter.h"
#include "screen/screen.h"

namespace kx410::batch {

namespace {

// The message window: slots 0 to 4 on rows 14 to 18, columns 19 to 61.
constexpr int kMessageFirstRow = 14;
constexpr int kMessageLastRow = 18;
constexpr int kMessageColumn = 19;
constexpr int kMessageWidth = 43;

std::vector<std::string> WindowLines(const Framebuffer& display) {
  std::vector<std::string> lines;
  for (int row = kMessageFirstRow; row <= kMessageLastRow; ++row) {
    const std::string text = Trim(display.TextAt(row, kMessageColumn, kMessageWidth));
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

std::vector<std::string> Texts(const SaveRefusal& refusal) {
  std::vector<std::string> texts;
  for (const MessageLine& line : refusal.lines) texts.push_back(line.text);
  return texts;
}

}  // namespace

// The parts the console is made of that the batch uses, wired as the
// console wires them, less what only an operator needs: no key polling
// (no dispatcher), no clock display and no failure handler, so every
// failure comes out of the console's code as a PlatformError for the batch
// to turn into its exit status.
struct Session::Parts {
  Parts(Platform& p, const Settings& s, const AccessCodes& a, std::function<void()> onIdle)
      : platform(p),
        settings(s),
        access(a),
        runtime(platform),
        screen(runtime, platform.display(), settings.colourTable),
        prompter(runtime, screen),
        presenter(screen),
        link(runtime, screen, prompter, settings, presenter),
        retrieval(runtime, screen, prompter, link, settings, access),
        plot(runtime, screen, prompter, settings) {
    if (onIdle) runtime.SetIdleWork(std::move(onIdle));
    prompter.SetLevelRefresh([this] { link.RefreshLiveLevel(); });
    screen.SetMenuSource([this] {
      MenuState m;
      m.linked = link.Linked();
      return m;
    });
    link.attended = false;
  }
  Platform& platform;
  Settings settings;
  AccessCodes access;
  Runtime runtime;
  Screen screen;
  Prompter prompter;
  ScreenPresenter presenter;
  kx410::Link link;
  kx410::Retrieval retrieval;
  kx410::Plot plot;
};

Session::Session(Platform& platform, const Settings& settings, const AccessCodes& access,
                 std::function<void()> onIdle)
    : parts_(std::make_unique<Parts>(platform, settings, access, std::move(onIdle))) {
  // Start-up draws the main screen before anything else happens; drawing it
  // leaves the colour table as the console's menu bar sets it.
  parts_->runtime.StartTicks();
  parts_->screen.DrawScreenFrame();
}

Session::~Session() = default;

void Session::DrawPlot(const PlotSettings& settings) { parts_->plot.DrawFile(settings); }

const Framebuffer& Session::Display() const { return parts_->screen.frame(); }

std::vector<std::string> Session::MessageLines() const { return WindowLines(parts_->screen.frame()); }

bool Session::Link(const std::optional<std::string>& modemNumber) {
  // Never a prompt: the direct path asks for no number, and the modem path
  // is taken only with a number given.
  parts_->link.ToggleLink(modemNumber ? modemNumber : std::string());
  return Linked();
}

void Session::ReadStatus() { parts_->link.ReadLoggerStatus(); }

void Session::Unlink() {
  if (Linked()) parts_->link.ToggleLink();
  parts_->link.CloseLoggerPort();
}

bool Session::Linked() const { return parts_->link.Linked(); }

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
