/*
 * Runs a clock, a key script and a serial line in simulated time counted in microseconds. Bytes
 * written to the line are queued with the time at which they arrive; Deliver hands over those that
 * have come due, and the peer's answers join the queue in the other direction. A port calls
 * Deliver before it looks at what was received, and IdleUntil moves the clock to the next moment
 * of interest and then delivers, so a program that idles sees the line progress.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/calendar.h"
#include "common/failure.h"

namespace kx410 {

// ---- clock -------------------------------------------------------------

VirtualClock::VirtualClock(double startTimeOfDay, CalendarTime startDate)
    : startTimeOfDay_(startTimeOfDay), startDate_(startDate) {}

double VirtualClock::TimeOfDay() const {
  double seconds = std::fmod(startTimeOfDay_ + localShift_ + static_cast<double>(now_) / 1e6, kSecondsPerDay);
  // fmod keeps the sign of its first operand, so a negative local shift can give a time below
  // zero: -3600 becomes 82800, 23:00 of the day before.
  if (seconds < 0) seconds += kSecondsPerDay;
  return SteppedTimeOfDay(seconds);
}

// Counted from the first midnight, without the local shift and without a wrap at the end of the
// day, so step numbers can be compared across midnight.
ClockSteps VirtualClock::Steps() const {
  return static_cast<ClockSteps>(
      std::floor((startTimeOfDay_ + static_cast<double>(now_) / 1e6) * kClockStepsPerSecond));
}

Micros VirtualClock::StepStart(ClockSteps step) const {
  const auto stepAt = [this](Micros t) {
    return static_cast<ClockSteps>(
        std::floor((startTimeOfDay_ + static_cast<double>(t) / 1e6) * kClockStepsPerSecond));
  };
  // This inverse of Steps is an estimate that rounding may put slightly off. The loops below
  // settle it with the same arithmetic as Steps, so the two agree on where a step begins.
  Micros at = static_cast<Micros>(
      std::ceil((static_cast<double>(step) / kClockStepsPerSecond - startTimeOfDay_) * 1e6));
  // Guard against rounding: the first microsecond that has the step.
  while (stepAt(at) < step) ++at;
  while (stepAt(at - 1) >= step) --at;
  return at;
}

Micros VirtualClock::NextStep(Micros now) const {
  const double seconds = startTimeOfDay_ + static_cast<double>(now) / 1e6;
  // A time exactly on a step yields the step after it.
  const double step = std::floor(seconds * kClockStepsPerSecond) + 1;
  Micros next = static_cast<Micros>(std::ceil((step / kClockStepsPerSecond - startTimeOfDay_) * 1e6));
  // Guard against rounding: the step must really have been taken at `next`.
  while (std::floor((startTimeOfDay_ + static_cast<double>(next) / 1e6) * kClockStepsPerSecond) < step) ++next;
  // The result lies at least one microsecond ahead, so a caller that sets the clock to it makes
  // progress.
  return std::max(next, now + 1);
}

CalendarTime VirtualClock::Calendar() const { return CalendarAt(localShift_); }

CalendarTime VirtualClock::UtcCalendar() const { return CalendarAt(0); }

CalendarTime VirtualClock::CalendarAt(double shift) const {
  CalendarTime t = startDate_;
  // A shift back before the first midnight stays on the first day.
  const double total = std::max(0.0, startTimeOfDay_ + shift + static_cast<double>(now_) / 1e6);
  // Whole days go into the date and the rest into the time: 90061 seconds are 1 day and 3661
  // seconds, which is 01:01:01 on the next day.
  int64_t days = static_cast<int64_t>(std::floor(total / kSecondsPerDay));
  const int64_t secs = static_cast<int64_t>(std::floor(total)) - days * 86400;
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  CivilDate date{t.year, t.month, t.day};
  for (; days > 0; --days) {
    // The weekday is stepped along with the date, not worked out from it, so it is right only if
    // the start date brings the right one.
    t.weekday = NextWeekday(t.weekday);
    date = NextDay(date, LeapYears::Gregorian);
  }
  t.year = date.year;
  t.month = date.month;
  t.day = date.day;
  return t;
}

// ---- keyboard ----------------------------------------------------------

std::string ScriptedKeyboard::ReadKey() {
  // An empty string tells the caller that no key is waiting.
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

// ---- serial ------------------------------------------------------------

class PeerSerialDevices::Port : public SerialPort {
 public:
  // Both are borrowed: the line belongs to the owner, and the destructor calls back into it, so a
  // port must be gone before its owner is.
  Port(PeerSerialDevices& owner, Line* line) : owner_(owner), line_(line) {}
  ~Port() override { owner_.Closed(line_); }

  void Write(std::span<const uint8_t> bytes) override {
    if (owner_.failWrites_ != 0) throw PlatformError(owner_.failWrites_, "write refused by the test");
    // This only queues. The peer and the transcript get a byte when Deliver runs at or after its
    // arrival time.
    owner_.Queue(line_->toPeer, line_->lastToPeer, owner_.clock_.Now(),
                 std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  size_t Pending() override {
    owner_.Deliver();
    RaiseOverflow();
    return line_->received.size();
  }
  std::vector<uint8_t> Read(size_t count) override {
    owner_.Deliver();
    // The code is reset as it is read, so one Read fails and the bytes received stay for the next.
    if (const int code = std::exchange(owner_.failNextRead_, 0); code != 0)
      throw PlatformError(code, "read failed by the test");
    // Bytes that came in after an overflow are given out first, and the error waits until none are
    // left. Pending reports it at once.
    if (line_->received.empty()) RaiseOverflow();
    std::vector<uint8_t> out;
    while (count-- > 0 && !line_->received.empty()) {
      out.push_back(line_->received.front());
      line_->received.pop_front();
    }
    return out;
  }
  LineSettings Settings() const override { return line_->settings; }
  bool SetsLine() const override { return owner_.standInSetsLine_; }
  std::optional<bool> CarrierDetect() const override {
    return owner_.standInCarrier_ ? owner_.standInCarrier_() : std::nullopt;
  }

 private:
  void RaiseOverflow() {
    if (!line_->overflowed) return;
    // Reset before the throw, so that one overflow is reported once.
    line_->overflowed = false;
    throw PlatformError(kDeviceIoError, "receive buffer overflow");
  }
  PeerSerialDevices& owner_;
  Line* line_;
};

std::unique_ptr<SerialPort> PeerSerialDevices::Open(const std::string& portName, const LineSettings& settings) {
  const auto it = peers_.find(portName);
  if (it == peers_.end() || it->second == nullptr)
    throw PlatformError(kDeviceUnavailable, portName + ": no device");
  // There is one line at a time, so an open port also keeps other names from being opened.
  if (line_) throw PlatformError(kDeviceUnavailable, portName + ": already open");
  line_ = std::make_unique<Line>();
  line_->peer = it->second;
  line_->settings = settings;
  line_->byteTime = ByteTime(settings);
  opens_.push_back(settings);
  line_->peer->LineOpened(settings, clock_.Now());
  return std::make_unique<Port>(*this, line_.get());
}

void PeerSerialDevices::Closed(Line* line) {
  if (line_.get() != line) return;
  line_->peer->LineClosed(clock_.Now());
  line_.reset();
}

void PeerSerialDevices::Queue(std::deque<std::pair<Micros, uint8_t>>& q, Micros& last, Micros now,
                              const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    // A byte starts when the line is free, or now if that is later. With a byte time of 1000,
    // three bytes queued at 5000 on an idle line arrive at 6000, 7000 and 8000.
    last = std::max(last, now) + line_->byteTime;
    q.emplace_back(last, b);
  }
}

void PeerSerialDevices::Deliver() {
  if (!line_) return;
  const Micros now = clock_.Now();
  std::vector<uint8_t> out;
  // Bytes are handed over in time order in both directions, so an answer
  // that a peer starts while the host is still sending queues correctly.
  for (;;) {
    // -1 stands for an empty queue. When both directions are due at the same time, the host's byte
    // goes first.
    const Micros tp = line_->toPeer.empty() ? -1 : line_->toPeer.front().first;
    const Micros th = line_->toHost.empty() ? -1 : line_->toHost.front().first;
    if (tp >= 0 && tp <= now && (th < 0 || th > now || tp <= th)) {
      const auto [at, b] = line_->toPeer.front();
      line_->toPeer.pop_front();
      transcript_.push_back({at, true, b});
      out.clear();
      // The peer is brought up to the byte's time before it gets the byte, so what it had to send
      // by then precedes its answer.
      line_->peer->Advance(at, out);
      line_->peer->Receive(b, at, out);
      // Dated from the byte's arrival, not from now, so a late Deliver does not delay the answer.
      // If it is already due, a later turn of this loop hands it over.
      Queue(line_->toHost, line_->lastToHost, out.empty() ? at : at + turnaround_, out);
    } else if (th >= 0 && th <= now) {
      const auto [at, b] = line_->toHost.front();
      line_->toHost.pop_front();
      transcript_.push_back({at, false, b});
      // The byte that finds the buffer full is lost with the rest, though the transcript already
      // has it.
      if (line_->received.size() >= line_->settings.receiveBuffer) {
        Overflow();
        continue;
      }
      line_->received.push_back(b);
    } else {
      break;
    }
  }
  // Gives the peer the present time even when no byte came, so that it can send unprompted.
  out.clear();
  line_->peer->Advance(now, out);
  Queue(line_->toHost, line_->lastToHost, now, out);
}

// As a real port does: the overflow is kept for the next call to report,
// and the buffer and every byte that has already arrived are thrown away.
void PeerSerialDevices::Overflow() {
  line_->overflowed = true;
  line_->received.clear();
  const Micros now = clock_.Now();
  // Bytes still on their way stay queued and go into the emptied buffer when they are due.
  while (!line_->toHost.empty() && line_->toHost.front().first <= now) {
    transcript_.push_back({line_->toHost.front().first, false, line_->toHost.front().second});
    line_->toHost.pop_front();
  }
}

void PeerSerialDevices::Burst(const std::vector<uint8_t>& bytes) {
  if (!line_) return;
  Deliver();
  // Everything before has been handed over, so bytes arriving now go ahead
  // of those still on their way.
  const Micros now = clock_.Now();
  // Walked backwards because each byte goes to the front: A, B, C is put in as C, B, A and read as
  // A, B, C. The burst takes up no line time, as lastToHost is left alone.
  for (auto b = bytes.rbegin(); b != bytes.rend(); ++b) line_->toHost.emplace_front(now, *b);
}

Micros PeerSerialDevices::NextEvent() const {
  if (!line_) return -1;
  Micros next = -1;
  // Negative times mean nothing is due and are skipped. The front of each queue is enough, since
  // its bytes are in time order.
  auto consider = [&](Micros t) {
    if (t >= 0 && (next < 0 || t < next)) next = t;
  };
  if (!line_->toPeer.empty()) consider(line_->toPeer.front().first);
  if (!line_->toHost.empty()) consider(line_->toHost.front().first);
  consider(line_->peer->NextEvent(clock_.Now()));
  return next;
}

std::vector<uint8_t> PeerSerialDevices::SentBytes() const {
  // Lists what has reached the peer; bytes still queued are not in it.
  std::vector<uint8_t> out;
  for (const auto& b : transcript_)
    if (b.fromHost) out.push_back(b.value);
  return out;
}

// ---- platform ----------------------------------------------------------

HeadlessPlatform::HeadlessPlatform(const Options& options)
    : clock_(options.startTimeOfDay, options.startDate),
      font_(options.screenFont         ? Font::Screen()
            : options.fontPath.empty() ? Font::BuiltIn()
                                       : Font::Load(options.fontPath)),
      frame_(font_),
      serial_(clock_),
      files_(options.workingFolder),
      speaker_(clock_) {}

void HeadlessPlatform::IdleUntil(ClockSteps wakeStep) {
  ++idleSteps;
  const Micros now = clock_.Now();
  // Nothing is due before the step asked for, unless the script or the line
  // has something to say; a step already reached (or none asked for) moves
  // the clock on by one step.
  Micros next = wakeStep != kNoClockStep && wakeStep > clock_.Steps() ? clock_.StepStart(wakeStep)
                                                                      : clock_.NextStep(now);
  // An event can only bring the wake-up forward. With now at 100 and next at 1000, an event at 400
  // gives 400, while one at 100 is passed over, as the clock has to move.
  auto consider = [&](Micros t) {
    if (t > now && t < next) next = t;
  };
  if (onIdle) consider(onIdle(now));
  consider(serial_.NextEvent());
  // The clock is set first because Deliver reads the time from it: bytes due exactly at `next` are
  // handed over in this call.
  clock_.Set(next);
  serial_.Deliver();
}

}  // namespace kx410
