/*
 * Plays a queued script against a console in virtual time, working from the platform's idle hook.
 * The script calls only append steps; Run() starts the console, and OnIdle() then carries out
 * steps until one has to wait. A finished script and a failed wait both leave the console by
 * throwing ScriptOver, which Run() catches, and the timeout message tells them apart. After
 * Detach() the hook plays no more steps and just enforces the time limit.
 */
#include "rig/rig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/png.h"

namespace kx410::test {

namespace {

// Thrown from the idle hook to stop the console where it stands; nothing in
// the console catches it.
struct ScriptOver {};

}  // namespace

// The kind decides which fields count: key for Press, action for Do, duration for Wait, and
// condition, what and duration (as the timeout) for WaitFor. Steps are built by position, so the
// field order matters.
struct Rig::Step {
  enum class Kind { Press, WaitFor, Wait, Do } kind;
  std::string key;
  std::function<bool()> condition;
  std::string what;
  Micros duration = 0;
  std::function<void()> action;
};

Settings ShippedSettings() {
  DiskFiles files(std::filesystem::path(KX410_SOURCE_DIR) / "work");
  return ReadDefinitionsFile(files);
}

std::filesystem::path MakeTempFolder() {
  // mkdtemp writes the unique name over the X's, so the pattern must be a string that can be
  // changed.
  std::string pattern = (std::filesystem::temp_directory_path() / "kx410-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  std::filesystem::create_directory(std::filesystem::path(pattern) / "data");
  return pattern;
}

Rig::Rig() : Rig(Options{}) {}

Rig::Rig(const Options& options) : folder_(MakeTempFolder()) {
  HeadlessPlatform::Options po;
  po.workingFolder = folder_;
  po.startTimeOfDay = options.startTimeOfDay;
  po.startDate = options.startDate;
  platform_ = std::make_unique<HeadlessPlatform>(po);
  // The files go into the folder before the console is built, so they are there whenever it reads
  // them.
  if (options.settings) WriteDefinitionsFile(platform_->files(), *options.settings);
  if (options.accessCodes)
    std::filesystem::copy_file(std::filesystem::path(KX410_SOURCE_DIR) / "work" / kAccessCodesFileName,
                               folder_ / kAccessCodesFileName);
  console_ = std::make_unique<Console>(*platform_);
  // The hook holds this pointer, which stays valid because a Rig can be neither copied nor moved.
  platform_->onIdle = [this](Micros now) { return OnIdle(now); };
}

Rig::~Rig() {
  // With an error code, remove_all reports a failed removal through it instead of throwing from a
  // destructor.
  std::error_code ec;
  if (!std::getenv("KX410_KEEP_RIG")) std::filesystem::remove_all(folder_, ec);
}

Rig& Rig::Press(const std::string& key) {
  steps_.push_back({Step::Kind::Press, key, {}, {}, 0, {}});
  return *this;
}

Rig& Rig::WaitText(int row, int column, const std::string& text, int timeoutMs) {
  std::ostringstream what;
  what << "\"" << text << "\" at row " << row << ", column " << column;
  // The text is captured by value, since the condition runs long after this call has returned.
  return WaitUntil(
      [this, row, column, text] {
        return screen().TextAt(row, column, static_cast<int>(text.size())) == text;
      },
      what.str(), timeoutMs);
}

Rig& Rig::WaitUntil(std::function<bool()> condition, std::string what, int timeoutMs) {
  steps_.push_back({Step::Kind::WaitFor, {}, std::move(condition), std::move(what),
                    static_cast<Micros>(timeoutMs) * 1000, {}});
  return *this;
}

Rig& Rig::Wait(int milliseconds) {
  steps_.push_back({Step::Kind::Wait, {}, {}, {}, static_cast<Micros>(milliseconds) * 1000, {}});
  return *this;
}

Rig& Rig::Do(std::function<void()> action) {
  steps_.push_back({Step::Kind::Do, {}, {}, {}, 0, std::move(action)});
  return *this;
}

Micros Rig::OnIdle(Micros now) {
  if (free_) {
    // A plain error, not ScriptOver: in this mode the test calls the console directly, with no
    // Run() around it to catch the latter.
    if (now > limit_) throw std::runtime_error("console still waiting at the virtual time limit");
    return -1;
  }
  if (now > limit_) {
    timeoutMessage_ = "virtual time limit reached";
    throw ScriptOver{};
  }
  // Steps that need no time run one after another within a single idle call.
  while (next_ < steps_.size()) {
    Step& step = steps_[next_];
    // A step's time counts from the first idle call that reaches it, not from when it was queued.
    if (stepStarted_ < 0) stepStarted_ = now;
    switch (step.kind) {
      case Step::Kind::Press:
        platform_->scriptedKeys().Push(step.key);
        break;
      case Step::Kind::Do:
        step.action();
        break;
      case Step::Kind::Wait:
        if (now < stepStarted_ + step.duration) return stepStarted_ + step.duration;
        break;
      case Step::Kind::WaitFor:
        if (!step.condition()) {
          // The condition is tested first, so one that comes true late still passes if no idle
          // call fell in between.
          if (now - stepStarted_ > step.duration) {
            timeoutMessage_ = "timed out waiting for " + step.what;
            throw ScriptOver{};
          }
          return -1;
        }
        break;
    }
    ++next_;
    stepStarted_ = -1;
  }
  throw ScriptOver{};
}

std::optional<int> Rig::Run(int limitSeconds) {
  // Cast before multiplying: 3600 seconds are 3,600,000,000 microseconds, more than a 32-bit int
  // holds.
  limit_ = platform_->virtualClock().Now() + static_cast<Micros>(limitSeconds) * 1000000;
  std::optional<int> status;
  try {
    status = console_->Run();
  } catch (const ScriptOver&) {
  }
  if (TimedOut()) throw RigTimeout(timeoutMessage_ + "\nScreen:\n" + ScreenDump());
  return status;
}

void Rig::Start(int limitSeconds) {
  WaitText(18, 32, "(Press F1 to Link)");
  Run();
  // Must follow Run(), because a free hook would ignore the queued wait for the banner.
  Detach(limitSeconds);
}

void Rig::Detach(int limitSeconds) {
  free_ = true;
  limit_ = platform_->virtualClock().Now() + static_cast<Micros>(limitSeconds) * 1000000;
}

std::string Rig::Text(int row, int column, int count) const {
  return platform_->display().TextAt(row, column, count);
}

std::string Rig::ScreenDump() const {
  std::string out;
  for (int r = 1; r <= kTextRows; ++r) {
    std::string line = platform_->display().RowText(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (r < 10) out += ' ';
    out += std::to_string(r);
    out += '|';
    out += line;
    out += '\n';
  }
  return out;
}

double Rig::ElapsedMs() const { return static_cast<double>(platform_->virtualClock().Now()) / 1000.0; }

std::string Rig::SaveScreen(const std::string& name) const {
  const auto dir = std::filesystem::path(KX410_BINARY_DIR) / "screens";
  std::filesystem::create_directories(dir);
  const auto path = (dir / (name + ".png")).string();
  WriteScreenPng(platform_->display(), path);
  return path;
}

}  // namespace kx410::test
