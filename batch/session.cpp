#include "batch/session.h"

#include "common/numbers.h"
#include "shell/console.h"

namespace kx410::batch {

namespace {

// Rows of the message window (slots 0 to 4).
constexpr int kMessageFirstRow = 14;
constexpr int kMessageLastRow = 18;

}  // namespace

// The platform the console runs on: the caller's, with the keys the session
// types and its idle hook.
class Session::Runtime : public Platform {
 public:
  Runtime(Platform& inner, std::function<void()> onIdle) : inner_(inner), onIdle_(std::move(onIdle)) {}

  Clock& clock() override { return inner_.clock(); }
  Keyboard& keyboard() override { return keys_; }
  Framebuffer& display() override { return inner_.display(); }
  SerialDevices& serial() override { return inner_.serial(); }
  TextFiles& files() override { return inner_.files(); }
  Speaker& speaker() override { return inner_.speaker(); }
  void Idle() override {
    inner_.Idle();
    if (onIdle_) onIdle_();
  }
  void ReportFatal(const std::string& message) override { inner_.ReportFatal(message); }

 private:
  // No operator: no key is ever waiting.
  class NoKeys : public Keyboard {
   public:
    std::string ReadKey() override { return {}; }
  };

  Platform& inner_;
  std::function<void()> onIdle_;
  NoKeys keys_;
};

Session::Session(Platform& platform, const Settings& settings, const AccessCodes& access,
                 std::function<void()> onIdle)
    : runtime_(std::make_unique<Runtime>(platform, std::move(onIdle))),
      console_(std::make_unique<Console>(*runtime_)) {
  // What start-up would have read from the definitions file; the failure
  // handler stays uninstalled, so every failure comes out of the console's
  // code as a PlatformError for the batch to turn into its exit status.
  console_->settings = settings;
  console_->access = access;
  // Start-up draws the main screen before anything else happens; drawing it
  // leaves the colour table as the console's menu bar sets it.
  console_->screen.DrawScreenFrame();
}

Session::~Session() = default;

void Session::DrawPlot(const PlotSettings& settings) { console_->plot.DrawFile(settings); }

const Framebuffer& Session::Display() const { return console_->display; }

std::vector<std::string> Session::MessageLines() const {
  std::vector<std::string> lines;
  for (int row = kMessageFirstRow; row <= kMessageLastRow; ++row) {
    const std::string text = Trim(console_->display.RowText(row));
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

}  // namespace kx410::batch
