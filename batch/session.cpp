#include "batch/session.h"

#include <deque>

#include "common/numbers.h"
#include "link/link.h"
#include "plot/plot.h"
#include "retrieval/retrieval.h"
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

// Longer than any wait of the console's exchanges with an unchanged message
// window (a clock, options or streamed-record answer may take 55 s, the
// dialling gives up after about 110 s): beyond it the console is waiting
// for an operator who is not there.
constexpr Micros kStallMicros = 3LL * 60 * 1000000;

std::vector<std::string> WindowLines(const Framebuffer& display) {
  std::vector<std::string> lines;
  for (int row = kMessageFirstRow; row <= kMessageLastRow; ++row) {
    const std::string text = Trim(display.TextAt(row, kMessageColumn, kMessageWidth));
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

// One key per character, as an operator types them.
std::vector<std::string> Keys(const std::string& text) {
  std::vector<std::string> keys;
  for (const char c : text) keys.emplace_back(1, c);
  return keys;
}

}  // namespace

// The platform the console runs on: the caller's, with the keys the session
// types at the console's prompts, the idle hook, and the watch on a console
// left waiting for an operator.
class Session::AnsweringPlatform : public Platform {
 public:
  AnsweringPlatform(Platform& inner, std::function<void()> onIdle)
      : inner_(inner), onIdle_(std::move(onIdle)), keys_(*this) {}

  Clock& clock() override { return inner_.clock(); }
  Keyboard& keyboard() override { return keys_; }
  Framebuffer& display() override { return inner_.display(); }
  SerialDevices& serial() override { return inner_.serial(); }
  TextFiles& files() override { return inner_.files(); }
  Speaker& speaker() override { return inner_.speaker(); }
  void ReportFatal(const std::string& message) override { inner_.ReportFatal(message); }

  void IdleUntil(ClockSteps wakeStep) override {
    inner_.IdleUntil(wakeStep);
    Watch();
    if (onIdle_) onIdle_();
  }

  // Answers for the prompts of the next action, one group of keys per
  // prompt. Once they are used up, a prompt gets `fallback` (ESC gives the
  // action up; the polls for ESC inside the link's exchanges need ""). A
  // prompt that asks again, with the same window as before, gets the
  // fallback too: the console refused its answer.
  void Type(std::vector<std::vector<std::string>> groups, std::string fallback) {
    keys_.groups.assign(groups.begin(), groups.end());
    keys_.current.clear();
    keys_.fallback = std::move(fallback);
    keys_.askedAgain = false;
    keys_.promptWindow.reset();
    refusal.clear();
    lastAnswerSeen.clear();
  }
  bool AskedAgain() const { return keys_.askedAgain; }
  bool AnswersLeft() const { return !keys_.groups.empty() || !keys_.current.empty(); }

  // What the message window said before the prompt that asked again, and
  // when the last answer was taken.
  std::vector<std::string> refusal;
  std::vector<std::string> lastAnswerSeen;

 private:
  class Answers : public Keyboard {
   public:
    explicit Answers(AnsweringPlatform& runtime) : platform_(runtime) {}
    std::string ReadKey() override {
      if (current.empty() && !groups.empty() && !askedAgain) {
        const auto window = WindowLines(platform_.display());
        if (promptWindow && window == *promptWindow) {
          // The reason stood in the window before the prompt came back.
          askedAgain = true;
          platform_.refusal = window == platform_.seen_ ? platform_.seenBefore_ : platform_.seen_;
          groups.clear();
        } else {
          promptWindow = window;
          current.assign(groups.front().begin(), groups.front().end());
          groups.pop_front();
        }
      }
      if (!current.empty()) {
        std::string key = std::move(current.front());
        current.pop_front();
        if (current.empty() && groups.empty()) platform_.lastAnswerSeen = WindowLines(platform_.display());
        return key;
      }
      if (!fallback.empty() && !askedAgain) {
        askedAgain = true;
        const auto now = WindowLines(platform_.display());
        platform_.refusal = now == platform_.seen_ ? platform_.seenBefore_ : platform_.seen_;
      }
      return fallback;
    }
    std::deque<std::vector<std::string>> groups;
    std::deque<std::string> current;
    std::optional<std::vector<std::string>> promptWindow;  // the window the last group answered
    std::string fallback;
    bool askedAgain = false;

   private:
    AnsweringPlatform& platform_;
  };

  // Keeps the last two different states of the message window, and ends a
  // wait on a window that has not changed for far too long.
  void Watch() {
    const Micros now = inner_.clock().Now();
    auto lines = WindowLines(inner_.display());
    if (lines != seen_ || changedAt_ < 0) {
      if (!seen_.empty()) seenBefore_ = std::move(seen_);
      seen_ = std::move(lines);
      changedAt_ = now;
    } else if (now - changedAt_ > kStallMicros) {
      changedAt_ = now;
      throw Stalled{seen_};
    }
  }

  Platform& inner_;
  std::function<void()> onIdle_;
  Answers keys_;
  std::vector<std::string> seen_;
  std::vector<std::string> seenBefore_;
  Micros changedAt_ = -1;
};

// The parts the console is made of that the batch uses, wired as the
// console wires them, less what only an operator needs: no key polling
// (no dispatcher), no clock display and no failure handler, so every
// failure comes out of the console's code as a PlatformError for the batch
// to turn into its exit status.
struct Session::Parts {
  Parts(Platform& platform, const Settings& s, const AccessCodes& a)
      : settings(s),
        access(a),
        runtime(platform),
        screen(runtime, platform.display(), settings.colourTable),
        prompter(runtime, screen),
        link(runtime, screen, prompter, settings),
        retrieval(runtime, screen, prompter, link, settings, access),
        plot(runtime, screen, prompter, settings) {
    prompter.SetLevelRefresh([this] { link.RefreshLiveLevel(); });
    screen.SetMenuSource([this] {
      MenuState m;
      m.linked = link.linkState == 1;
      return m;
    });
  }
  Settings settings;
  AccessCodes access;
  Runtime runtime;
  Screen screen;
  Prompter prompter;
  kx410::Link link;
  kx410::Retrieval retrieval;
  kx410::Plot plot;
};

Session::Session(Platform& platform, const Settings& settings, const AccessCodes& access,
                 std::function<void()> onIdle)
    : platform_(std::make_unique<AnsweringPlatform>(platform, std::move(onIdle))),
      parts_(std::make_unique<Parts>(*platform_, settings, access)) {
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
  std::vector<std::vector<std::string>> answers;
  if (modemNumber) answers.push_back(Keys(*modemNumber + "\r"));
  // While linking the console looks for ESC between its polls: no key
  // then, whatever comes.
  platform_->Type(answers, "");
  parts_->link.ToggleLink();
  platform_->Type({}, "");
  return Linked();
}

void Session::ReadStatus() { parts_->link.ReadLoggerStatus(); }

void Session::Unlink() {
  if (Linked()) parts_->link.ToggleLink();
  parts_->link.CloseLoggerPort();
}

bool Session::Linked() const { return parts_->link.linkState == 1; }
const LoggerStatus& Session::Status() const { return parts_->link.status; }
const LoggerOptions& Session::Options() const { return parts_->link.options; }
const BufferHeader& Session::Header(int buffer) const {
  return parts_->link.headers.at(static_cast<size_t>(buffer));
}
const LoggerClock& Session::LoggerTime() const { return parts_->link.loggerClock; }
const std::string& Session::Serial() const { return parts_->link.loggerSerial; }
int Session::BaudRate() const { return parts_->settings.pcBaudRate; }
CalendarTime Session::PcTime() const { return platform_->clock().Calendar(); }
void Session::Pause(int milliseconds) { parts_->runtime.Delay(milliseconds, false); }

void Session::SetLoggerClock(const CalendarTime& t) {
  // "hh:mm" and "k:dd:mm:yyyy" fill their fields, which end by themselves.
  const std::string time = TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
  const std::string date = std::to_string(t.weekday) + ":" + TwoDigits(t.day) + ":" + TwoDigits(t.month) + ":" +
                           std::to_string(t.year);
  platform_->Type({Keys(time), Keys(date.size() < 12 ? date + "\r" : date)}, "\x1b");
  parts_->link.SetLoggerClock();
  const bool refused = platform_->AskedAgain();
  platform_->Type({}, "");
  if (refused) throw Stalled{platform_->refusal};
}

Session::SaveResult Session::Save(int buffer, const std::string& name) {
  // Eight characters end the name's field by themselves; the report waits
  // for its "Press <ENTER> to Continue ..".
  platform_->Type({Keys(std::to_string(buffer)), Keys(name.size() < 8 ? name + "\r" : name), Keys("\r")}, "\x1b");
  parts_->retrieval.SaveBuffer();
  SaveResult result;
  result.saved = !platform_->AskedAgain() && !platform_->AnswersLeft();
  if (result.saved) result.report = platform_->lastAnswerSeen;
  else result.refusal = platform_->refusal;
  platform_->Type({}, "");
  return result;
}

std::optional<int> Session::RecordsSaved() const {
  // "Saving Statistics # 12 ..Please Wait" in slot 2.
  const std::string line = Trim(
      parts_->screen.frame().TextAt(kMessageFirstRow + 2, kMessageColumn, kMessageWidth));
  const std::string lead = "Saving Statistics #";
  if (line.rfind(lead, 0) != 0) return std::nullopt;
  return static_cast<int>(ReadNumber(line.substr(lead.size())));
}

void Session::CloseDataFiles() { parts_->retrieval.CloseDataFiles(); }

}  // namespace kx410::batch
