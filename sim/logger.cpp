#include "sim/logger.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/bytes.h"
#include "platform/serial.h"
#include "sim/calendar.h"

namespace kx410::sim {
namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kMinute = 60 * kSecond;
// Statistics are taken from the level twice a second.
constexpr int64_t kSampleStep = kSecond / 2;
// A payload that stops arriving for this long is abandoned; the host's
// longest pause inside a payload is 200 ms (a few clock ticks on the PC).
constexpr Micros kPayloadTimeout = 2 * kSecond;
constexpr size_t kCommandsKept = 4096;

// The host counts its pauses in steps of the PC clock (18.2 a second), and
// a pause ends at the first step past its end: one of 200 ms leaves at
// least three whole steps between two writes, one shorter than a step a
// moment more than none. The logger cannot need more than the shortest
// such pause. A pause of whole steps it measures from the earliest moment
// the host can have written the byte before: the start of the run of
// bytes that came back to back with it, since a byte written while the
// line still carried others waited behind them. A shorter pause is there
// when the line fell quiet between the two bytes.
constexpr Micros kStepMicros = 10'000'000 / 182;
constexpr ClockSteps WholeSteps(int milliseconds) { return StepsToPass(milliseconds) - 1; }
constexpr Micros kQuietLine = 100;
// Bytes this close after the end of the one before count as back to back.
constexpr Micros kBackToBack = 50;

// The pause the logger needs before payload byte `index` of `command`, in
// the host's milliseconds; 0: none. It gets ready for a status write, a
// header write and a speed change for 200 ms, for a clock setting, a
// recorder status and a calibration mode switch for 50 ms, and takes each
// word of a calibration 100 ms apart.
int PauseBeforePayloadMs(uint8_t command, size_t index) {
  if (command >= 57 && command <= 64) return index == 0 ? 200 : 0;  // header write
  switch (static_cast<Command>(command)) {
    case Command::WriteStatus:
    case Command::SetSpeed: return index == 0 ? 200 : 0;
    case Command::SetClock:
    case Command::WriteRecorderStatus:
    case Command::CalibrationMode: return index == 0 ? 50 : 0;
    case Command::Calibrate: return index == 0 || index == 2 ? 100 : 0;
    default: return 0;
  }
}

// A calibration keeps the logger busy for about ten seconds, in which it
// hears nothing; the host waits twenty half-second pauses.
constexpr Micros kCalibrationBusy = 10 * kSecond;
constexpr size_t kPausesKept = 4096;

double DbFromPower(double p) { return 10.0 * std::log10(p); }
double PowerFromDb(double db) { return std::pow(10.0, db / 10.0); }

bool IsCommand(uint8_t b, Command c) { return b == static_cast<uint8_t>(c); }

// Whether a timer record's fields match the calendar minute for a mode.
bool TimerMatches(const TimerRecord& r, int mode, const CalendarTime& t) {
  switch (mode) {
    case 1: return r[1] == t.minute && r[2] == t.hour && r[4] == t.day && r[5] == t.month;
    case 2: return r[1] == t.minute;
    case 3: return r[1] == t.minute && r[2] == t.hour;
    case 4: return r[1] == t.minute && r[2] == t.hour && r[3] == t.weekday;
    default: return false;
  }
}

Marker MarkerForMode(int mode) {
  switch (mode) {
    case 1: return Marker::OneShotStart;
    case 2: return Marker::HourlyStart;
    case 3: return Marker::DailyStart;
    case 4: return Marker::WeeklyStart;
    default: return Marker::Start;
  }
}

int BaudForCode(uint8_t code) {
  switch (code) {
    case 5: return 1200;
    case 6: return 2400;
    case 7: return 4800;
    case 8: return 9600;
    case 9: return 19200;
    default: return 0;
  }
}

}  // namespace

Logger::Logger(const LoggerConfig& config)
    : config_(config),
      levels_(config.ambient, config.seed),
      options_(config.options),
      baud_(config.baud),
      faults_(config.faults),
      rng_(config.seed * 0x9E3779B97F4A7C15ull + 1) {
  if (config.timeScale <= 0) throw std::invalid_argument("time scale must be positive");
  clockOffsetMicros_ = ToEpochSeconds(config.start) * kSecond;
  // Keep the weekday the configuration gives, even if it is not the one
  // the date falls on: the clock chip counts weekdays on its own.
  weekdayOffset_ = ((config.start.weekday - WeekdayOf(ToEpochSeconds(config.start))) % 7 + 7) % 7;
  statInterval_ = config.statInterval;
  weighting_ = config.weighting;
  response_ = config.response;
  settings_ = config.settings;
  batteryAtBase_ = config.batteryPercent;
  temperatureC_ = config.temperatureC;
  levelOffsetDb_ = config.sensitivityErrorDb;
  Prefill();
}

// ---- time ---------------------------------------------------------------

Logger::SimMicros Logger::SimAt(Micros now) const {
  return static_cast<SimMicros>(std::llround(static_cast<double>(now) * config_.timeScale));
}

Micros Logger::HostAt(SimMicros sim) const {
  return static_cast<Micros>(std::ceil(static_cast<double>(sim) / config_.timeScale));
}

int64_t Logger::EpochAt(SimMicros sim) const {
  const int64_t t = sim + clockOffsetMicros_;
  return t / kSecond - (t % kSecond < 0 ? 1 : 0);
}

CalendarTime Logger::CalendarAt(SimMicros sim) const {
  CalendarTime t = FromEpochSeconds(EpochAt(sim));
  t.weekday = (t.weekday - 1 + weekdayOffset_) % 7 + 1;
  return t;
}

// ---- the instrument's readings ---------------------------------------------

double Logger::MeasuredDb(SimMicros sim) const {
  const double seconds = static_cast<double>(sim) / kSecond;
  double db;
  if (calibrator_) {
    db = *calibrator_;  // the calibrator drowns everything else
  } else {
    db = levels_.AmbientAt(seconds);
    if (decay_) {
      const double t = static_cast<double>(sim - decay_->start) / kSecond;
      if (t >= 0) {
        const double d = decay_->fromDb - decay_->dbPerSecond * std::max(0.0, t - decay_->holdSeconds);
        db = std::max(db, d);
      }
    }
  }
  return db + levelOffsetDb_;
}

double Logger::LevelDb() const { return MeasuredDb(SimNow()); }

int Logger::TemperatureCodeAt(SimMicros sim) const {
  // A slow daily swing of two degrees, warmest in the afternoon.
  const CalendarTime t = CalendarAt(sim);
  const double hour = t.hour + t.minute / 60.0;
  const double c = temperatureC_ + 2.0 * std::sin((hour - 9.0) / 24.0 * 2.0 * 3.14159265358979);
  return static_cast<int>(std::lround(c * 2.0 + 80.0)) + temperatureOffset_;
}

int Logger::BatteryAt(SimMicros sim) const {
  const double hours = static_cast<double>(sim - batteryBase_) / (3600.0 * kSecond);
  const double v = batteryAtBase_ - config_.batteryDrainPerHour * std::max(0.0, hours);
  return static_cast<int>(std::clamp(std::ceil(v), 0.0, 100.0));
}

int Logger::BatteryOrPressure(SimMicros sim) const {
  if (options_.optionByte[5] == 0) return BatteryAt(sim);
  const double hours = static_cast<double>(sim) / (3600.0 * kSecond);
  const double hpa = config_.pressureHpa + 4.0 * std::sin(hours / 30.0);
  return static_cast<int>(std::lround((hpa - 800.0) / 1.0196));
}

int Logger::UnitsPerRecord() const {
  switch (options_.optionByte[4]) {
    case 1: return 1;
    case 2: return 2;
    default: return 16;
  }
}

int Logger::CapacityUnits() const {
  if (config_.memoryCapacityUnits > 0) return config_.memoryCapacityUnits;
  switch (options_.optionByte[4]) {
    case 1: return 16376;
    case 2: return 8188;
    default: return 2047 * 16;
  }
}

bool Logger::StlActive() const { return options_.optionByte[1] != 0 && stlSeconds_ > 0; }

// ---- SerialPeer -------------------------------------------------------------

void Logger::LineOpened(const LineSettings& settings, Micros now) {
  // A stream that went on while nobody listened has lost those records.
  std::vector<uint8_t> lost;
  Advance(now, lost);
  lineOpen_ = true;
  line_ = settings;
  // A record of a stream still under way finishes before the next starts.
  lineFreeAt_ = download_ == Download::Streaming ? std::max(lineFreeAt_, now_) : now_;
}

void Logger::LineClosed(Micros now) {
  std::vector<uint8_t> lost;
  Advance(now, lost);
  // A streamed download goes on: the logger cannot tell that the host has
  // gone, and its records go out into the void.
  lineOpen_ = false;
}

void Logger::Advance(Micros now, std::vector<uint8_t>& out) {
  if (now < now_) now = now_;
  RunUntil(SimAt(now));
  now_ = now;
  if (command_ && payloadDeadline_ >= 0 && now >= payloadDeadline_) {
    command_.reset();  // the rest of the payload never came
    payload_.clear();
  }
  // A streamed download goes out one record at a time as the line frees,
  // listened to or not; unheard, the records go back to back, however late
  // this look at them comes.
  while (download_ == Download::Streaming && lineFreeAt_ <= now) {
    if (!lineOpen_) now_ = lineFreeAt_;
    SendRecord(false, out);
  }
  now_ = now;
}

Micros Logger::NextEvent(Micros now) const {
  Micros next = -1;
  auto consider = [&](Micros t) {
    if (t > now && (next < 0 || t < next)) next = t;
  };
  const SimMicros internal = NextInternal();
  if (internal != kNever) consider(std::max(HostAt(internal), now + 1));
  if (command_ && payloadDeadline_ >= 0) consider(payloadDeadline_);
  if (download_ == Download::Streaming) consider(std::max(lineFreeAt_, now + 1));
  return next;
}

void Logger::Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) {
  Advance(now, out);
  // A line at another rate turns every byte into a framing error.
  if (!lineOpen_ || line_.baud != baud_) return;
  const Micros sentAt = now - ByteTime(line_);  // its first bit
  if (sentAt > lastArrival_ + kBackToBack) runStart_ = sentAt;
  lastArrival_ = now;
  if (asleep_ || faults_.silent) return;
  Handle(byte, out);
}

// ---- command handling ------------------------------------------------------

size_t Logger::PayloadLength(uint8_t c) const {
  switch (static_cast<Command>(c)) {
    case Command::WriteStatus: return 17;
    case Command::Calibrate: return 4;
    case Command::WriteSettings: return 16;
    case Command::WriteLoggingTimer: return 64;
    case Command::WriteTapeAuxTimers: return 96;
    case Command::WriteRecorderStatus: return 16;
    case Command::SetClock: return 16;
    case Command::TapeGain:
    case Command::CalibrationMode:
    case Command::SetSpeed: return 1;
    default: break;
  }
  if (c >= 57 && c <= 64) return SIZE_MAX;  // a header: ended by its own layout
  return 0;
}

void Logger::NotePause(const HostPause& p) {
  pauses_.push_back(p);
  while (pauses_.size() > kPausesKept) pauses_.pop_front();
}

bool Logger::PauseBeforePayload(size_t index) {
  const int ms = PauseBeforePayloadMs(*command_, index);
  const Micros runBefore = pauseFrom_, arrivalBefore = pauseFromArrival_;
  pauseFrom_ = runStart_;
  pauseFromArrival_ = now_;
  if (ms == 0) return true;
  const Micros sentAt = now_ - ByteTime(line_);
  const ClockSteps whole = WholeSteps(ms);
  HostPause p{*command_, static_cast<int>(index), whole > 0 ? sentAt - runBefore : sentAt - arrivalBefore,
              whole > 0 ? whole * kStepMicros : kQuietLine};
  p.refused = config_.strict && p.left < p.needed;
  NotePause(p);
  return !p.refused;
}

bool Logger::PauseAfterBusy() {
  if (!busy_) return true;
  HostPause p{busy_->command, -1, now_ - ByteTime(line_) - busy_->since, busy_->needed};
  p.refused = config_.strict && p.left < p.needed;
  NotePause(p);
  if (p.refused) return false;
  busy_.reset();
  return true;
}

void Logger::Handle(uint8_t b, std::vector<uint8_t>& out) {
  if (!PauseAfterBusy()) return;
  if (command_) {
    if (!PauseBeforePayload(payload_.size())) commandMissed_ = true;
    payload_.push_back(b);
    payloadDeadline_ = now_ + kPayloadTimeout;
    const size_t need = PayloadLength(*command_);
    const bool done = need == SIZE_MAX ? DecodeHeaderWrite(payload_).has_value() || payload_.size() > 300
                                       : payload_.size() >= need;
    if (done) Complete(out);
    return;
  }
  // While it streams a download the logger hears nothing: it goes on to the
  // end marker whatever the host sends.
  if (download_ == Download::Streaming) return;
  if (download_ == Download::Acknowledged) {
    if (IsCommand(b, Command::NextRecord)) {
      SendRecord(false, out);
      return;
    }
    if (IsCommand(b, Command::RepeatRecord)) {
      SendRecord(true, out);
      return;
    }
    download_ = Download::None;
  }
  if (manual_ && (IsCommand(b, Command::RepeatRecord) || IsCommand(b, Command::WakeSecond))) {
    commands_.push_back(b);
    if (IsCommand(b, Command::RepeatRecord)) {
      manualSamples_.push_back(MeasuredDb(SimNow()));
    } else {
      // Leaving the mode files the samples as one interval of the buffer.
      manual_ = false;
      const SimMicros now = SimNow();
      if (currentBuffer_ >= 1 && currentBuffer_ <= kBuffers) {
        Buffer& buf = buffers_[currentBuffer_ - 1];
        buf.header.stop = CalendarAt(now);
        if (!manualSamples_.empty()) {
          std::vector<double> s = manualSamples_;
          std::sort(s.begin(), s.end(), std::greater<>());
          auto pct = [&](double p) {
            return s[std::min(s.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(s.size())))];
          };
          double power = 0;
          for (double v : s) power += PowerFromDb(v);
          IntervalStats st{s.front(),
                           pct(1),
                           pct(5),
                           pct(10),
                           pct(50),
                           pct(90),
                           pct(95),
                           pct(99),
                           s.back(),
                           DbFromPower(power / static_cast<double>(s.size())),
                           static_cast<int>(s.size())};
          Store(MakeIntervalRecord(CalendarAt(now), BatteryOrPressure(now), st, TemperatureCodeAt(now)), now);
        }
        buf.header.endPtr = static_cast<int16_t>(memoryPointer_);
        currentBuffer_ = std::min(currentBuffer_ + 1, kBuffers + 1);
      }
      manualSamples_.clear();
    }
    return;
  }

  commands_.push_back(b);
  while (commands_.size() > kCommandsKept) commands_.pop_front();
  if (PayloadLength(b) > 0) {
    command_ = b;
    pauseFrom_ = runStart_;
    pauseFromArrival_ = now_;
    commandMissed_ = false;
    payload_.clear();
    payloadDeadline_ = now_ + kPayloadTimeout;
    return;
  }
  if (faults_.ignoredCommands.count(b)) return;

  const SimMicros now = SimNow();
  if (b >= '1' && b <= '8') {
    Answer(b, EncodeHeader(buffers_[b - '1'].header, options_.optionByte[1] != 0), out);
    return;
  }
  if (b >= 'G' && b <= 'N') {
    StartDownload(b - 'G' + 1);
    if (download_ == Download::Streaming) Advance(now_, out);
    return;
  }
  switch (static_cast<Command>(b)) {
    case Command::Status: Answer(b, EncodeStatus(Status()), out); break;
    case Command::Clock: Answer(b, EncodeClock(Clock()), out); break;
    case Command::Options: Answer(b, EncodeOptions(options_), out); break;
    case Command::LiveLevel: {
      ByteWriter w;
      w.Word(static_cast<int>(std::lround(MeasuredDb(now) * 10.0)));
      Answer(b, w.Take(), out);
      break;
    }
    case Command::ReadSettings: Answer(b, std::vector<uint8_t>(settings_.begin(), settings_.end()), out); break;
    case Command::ReadLoggingTimer: Answer(b, EncodeTimers(loggingTimer_), out); break;
    case Command::ReadTapeAuxTimers: Answer(b, EncodeTimers(tapeAuxTimers_), out); break;
    case Command::ReadRecorderStatus: Answer(b, EncodeRecorderStatus(Recorder()), out); break;
    case Command::ReadRunVariables: Answer(b, EncodeRunVariables(Run()), out); break;
    case Command::StartStop: StartStop(); break;
    case Command::DownloadAll:
      StartDownload(0);
      if (download_ == Download::Streaming) Advance(now_, out);
      break;
    case Command::Initialise: {
      const SettingsBlock keep = settings_;
      for (auto& buf : buffers_) buf = Buffer{};
      logging_ = recording_ = manual_ = false;
      nextInterval_ = nextStl_ = nextTimerCheck_ = kNever;
      currentBuffer_ = 1;
      memoryPointer_ = 0;
      timerMode_ = 0;
      settings_ = keep;
      settings_[kRecycledFlagByte] = 0;
      download_ = Download::None;
      break;
    }
    case Command::TapePowerOn:
      if (!tapeOn_) tapeOnSince_ = now;
      tapeOn_ = true;
      break;
    case Command::TapePowerOff:
      if (tapeOn_)
        recorder_.tapeCounter = (recorder_.tapeCounter + static_cast<int>((now - tapeOnSince_) / kMinute)) % 256;
      tapeOn_ = false;
      break;
    case Command::AuxPowerOn: auxOn_ = true; break;
    case Command::AuxPowerOff: auxOn_ = false; break;
    case Command::ManualMode:
      if (!logging_ && currentBuffer_ >= 1 && currentBuffer_ <= kBuffers) {
        manual_ = true;
        manualSamples_.clear();
        manualStart_ = now;
        Buffer& buf = buffers_[currentBuffer_ - 1];
        buf.records.clear();
        buf.header.start = CalendarAt(now);
        buf.header.startPtr = buf.header.endPtr = static_cast<int16_t>(memoryPointer_);
        Store(MakeMarkerRecord(CalendarAt(now), Marker::Start, BatteryOrPressure(now), TemperatureCodeAt(now)),
              now);
      }
      break;
    default: break;  // the wake-up pair and unknown bytes: nothing to do
  }
}

void Logger::Complete(std::vector<uint8_t>& out) {
  (void)out;
  const uint8_t c = *command_;
  command_.reset();
  payloadDeadline_ = -1;
  const std::vector<uint8_t> p = std::move(payload_);
  payload_.clear();
  if (faults_.ignoredCommands.count(c) || commandMissed_) return;
  const SimMicros now = SimNow();
  if (c >= 57 && c <= 64) {
    const auto h = DecodeHeaderWrite(p);
    if (!h) return;
    // The logger keeps its own memory map and time stamps; the host's
    // pointers and the settings it sends are taken as they come.
    BufferHeader& hd = buffers_[c - 57].header;
    hd.title = h->title.substr(0, kMaxTitle);
    hd.preRef = h->preRef;
    hd.postRef = h->postRef;
    hd.interval = h->interval;
    hd.weighting = h->weighting;
    hd.response = h->response;
    hd.setting3 = h->setting3;
    hd.timerMode = h->timerMode;
    return;
  }
  switch (static_cast<Command>(c)) {
    case Command::WriteStatus:
      if (p[16] == kStatusEnd) ApplyStatusWrite(DecodeStatus(std::span(p).first(16)));
      break;
    case Command::Calibrate: {
      ByteReader r(p);
      const int level = r.Word();
      const int temperature = r.Word();
      // The logger trims its sensitivity so that the present sound reads
      // as the reference, and its thermometer likewise unless told -1.
      const double trueDb = MeasuredDb(now) - levelOffsetDb_;
      levelOffsetDb_ = level / 10.0 - trueDb;
      if (temperature != -1) temperatureOffset_ += temperature - TemperatureCodeAt(now);
      busy_ = Busy{c, runStart_, kCalibrationBusy};
      break;
    }
    case Command::WriteSettings: std::copy(p.begin(), p.end(), settings_.begin()); break;
    case Command::WriteLoggingTimer: DecodeTimers(p, loggingTimer_); break;
    case Command::WriteTapeAuxTimers: DecodeTimers(p, tapeAuxTimers_); break;
    case Command::WriteRecorderStatus: {
      const RecorderStatus r = DecodeRecorderStatus(p);
      const int flag = recorder_.tapeFlag, counter = recorder_.tapeCounter;
      recorder_ = r;
      recorder_.tapeFlag = flag;  // these two belong to the logger
      recorder_.tapeCounter = counter;
      break;
    }
    case Command::SetClock: SetClock(DecodeClock(p)); break;
    case Command::TapeGain: recorder_.tapeGain = p[0]; break;
    case Command::CalibrationMode:
      if (p[0] == 1) calibrationMode_ = true;
      if (p[0] == 2) calibrationMode_ = false;
      break;
    case Command::SetSpeed:
      if (const int baud = BaudForCode(p[0]); baud != 0) {
        baud_ = baud;
        asleep_ = true;  // it restarts its serial port and waits for the button
      }
      break;
    default: break;
  }
}

void Logger::ApplyStatusWrite(const StatusBlock& s) {
  const int oldBuffer = currentBuffer_;
  currentBuffer_ = std::clamp(s.currentBuffer, 0, kBuffers + 1);
  statInterval_ = s.statInterval;
  weighting_ = s.frequencyWeighting;
  response_ = s.timeResponse;
  memoryPointer_ = s.memoryPointer;
  statusWord6_ = s.statusWord6;
  statusWord10_ = s.statusWord10;
  statusByte12_ = s.statusByte12;
  timerMode_ = s.loggingTimerMode;
  // Moving the current buffer back frees the buffers above it.
  if (!logging_)
    for (int k = std::max(currentBuffer_, 1); k < oldBuffer && k <= kBuffers; ++k) {
      buffers_[k - 1].records.clear();
      buffers_[k - 1].header.endPtr = buffers_[k - 1].header.startPtr;
    }
}

uint8_t Logger::Stray() {
  rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<uint8_t>(rng_ >> 56);
}

void Logger::Send(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out) {
  out.insert(out.end(), bytes.begin(), bytes.end());
  // With nobody on the line the logger still sends at its own rate.
  const Micros byteTime = ByteTime(lineOpen_ ? line_ : LoggerLineSettings(baud_));
  lineFreeAt_ = std::max(lineFreeAt_, now_) + byteTime * static_cast<Micros>(bytes.size());
}

void Logger::Answer(uint8_t command, std::vector<uint8_t> bytes, std::vector<uint8_t>& out) {
  const bool applies = faults_.replyFaultCommands.empty() || faults_.replyFaultCommands.count(command);
  if (applies) {
    if (faults_.stopAnsweringAfter > 0 && answered_++ >= faults_.stopAnsweringAfter) return;
    if (faults_.corruptReplies)
      for (uint8_t& b : bytes) b = Stray();
    Misshape(bytes);
  }
  Send(bytes, out);
}

void Logger::Misshape(std::vector<uint8_t>& bytes) {
  if (faults_.halveReplies) bytes.resize((bytes.size() + 1) / 2);
  std::vector<uint8_t> garbage;
  for (int i = 0; i < faults_.garbageBeforeReply; ++i) garbage.push_back(Stray());
  bytes.insert(bytes.begin(), garbage.begin(), garbage.end());
  if (faults_.replyLengthChange < 0)
    bytes.resize(bytes.size() - std::min(bytes.size(), static_cast<size_t>(-faults_.replyLengthChange)));
  for (int i = 0; i < faults_.replyLengthChange; ++i) bytes.push_back(Stray());
}

// ---- download --------------------------------------------------------------

void Logger::StartDownload(int buffer) {
  downloadRecords_.clear();
  for (int k = 1; k <= kBuffers; ++k)
    if (buffer == 0 || buffer == k)
      downloadRecords_.insert(downloadRecords_.end(), buffers_[k - 1].records.begin(),
                              buffers_[k - 1].records.end());
  downloadNext_ = 0;
  downloadSent_ = 0;
  downloadEndSent_ = false;
  downloadCommand_ = static_cast<uint8_t>(buffer == 0 ? 'O' : 70 + buffer);
  download_ = options_.optionByte[7] == 1 ? Download::Acknowledged : Download::Streaming;
}

void Logger::SendRecord(bool repeat, std::vector<uint8_t>& out) {
  if (repeat && downloadNext_ > 0 && !downloadEndSent_) --downloadNext_;
  if (faults_.stopDownloadAfter > 0 && downloadSent_ >= faults_.stopDownloadAfter) {
    download_ = Download::None;  // it just stops
    return;
  }
  if (downloadNext_ >= downloadRecords_.size()) {
    Send({kDownloadEnd}, out);
    downloadEndSent_ = true;
    // An acknowledged download stays open until the host sends something
    // other than "}" or "{": asked again, the end is answered again.
    if (download_ != Download::Acknowledged) download_ = Download::None;
    return;
  }
  const Record& r = downloadRecords_[downloadNext_++];
  ++downloadSent_;
  std::vector<uint8_t> bytes{kRecordLead};
  bytes.insert(bytes.end(), r.begin(), r.end());
  const auto n = downloadNext_;  // this record's number, from 1
  if (!repeat && faults_.corruptRecordEvery > 0 && n % faults_.corruptRecordEvery == 0) bytes[0] = '?';
  if (!repeat && faults_.truncateRecordEvery > 0 && n % faults_.truncateRecordEvery == 0) bytes.resize(8);
  if (!repeat && faults_.noiseEvery > 0 && n % faults_.noiseEvery == 0)
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(faults_.noiseAt, bytes.size())),
                 faults_.noiseByte);
  // The answer faults reach a record only when its download command is named.
  const bool named = !faults_.replyFaultCommands.empty() && faults_.replyFaultCommands.count(downloadCommand_);
  if (named) Misshape(bytes);
  Send(bytes, out);
}

// ---- measurement -------------------------------------------------------------

Logger::SimMicros Logger::NextInternal() const {
  SimMicros next = kNever;
  for (SimMicros t : {nextInterval_, nextStl_, nextTimerCheck_})
    if (t != kNever && (next == kNever || t < next)) next = t;
  return next;
}

void Logger::RunUntil(SimMicros sim) {
  for (;;) {
    const SimMicros t = NextInternal();
    if (t == kNever || t > sim) break;
    // At a shared moment the interval closes before a timer can stop it.
    if (t == nextStl_) {
      stlValues_.push_back(Leq(stlStart_, t));
      stlStart_ = t;
      nextStl_ = t + stlSeconds_ * kSecond;
      if (stlValues_.size() == 15) {
        const std::vector<double> v = std::move(stlValues_);
        stlValues_.clear();
        Store(MakeStlRecord(stlSeconds_, v), t);
      }
    } else if (t == nextInterval_) {
      const IntervalStats s = Statistics(intervalStart_, t);
      intervalStart_ = t;
      nextInterval_ = t + measureInterval_ * kMinute;
      Store(MakeIntervalRecord(CalendarAt(t), BatteryOrPressure(t), s, TemperatureCodeAt(t)), t);
    } else {
      TimerCheck(t);
    }
  }
}

double Logger::Leq(SimMicros from, SimMicros to) const {
  double power = 0;
  int n = 0;
  for (SimMicros t = from; t < to; t += kSampleStep, ++n) power += PowerFromDb(MeasuredDb(t));
  return n == 0 ? MeasuredDb(from) : DbFromPower(power / n);
}

IntervalStats Logger::Statistics(SimMicros from, SimMicros to) const {
  std::vector<double> s;
  double power = 0;
  for (SimMicros t = from; t < to; t += kSampleStep) {
    s.push_back(MeasuredDb(t));
    power += PowerFromDb(s.back());
  }
  if (s.empty()) s.push_back(MeasuredDb(from)), power = PowerFromDb(s.back());
  std::sort(s.begin(), s.end(), std::greater<>());
  // Ln: the level exceeded for n per cent of the interval.
  auto pct = [&](double p) {
    return s[std::min(s.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(s.size())))];
  };
  IntervalStats st;
  st.lmax = s.front();
  st.l1 = pct(1);
  st.l5 = pct(5);
  st.l10 = pct(10);
  st.l50 = pct(50);
  st.l90 = pct(90);
  st.l95 = pct(95);
  st.l99 = pct(99);
  st.lmin = s.back();
  st.leq = DbFromPower(power / static_cast<double>(s.size()));
  st.samples = static_cast<int>(s.size());
  return st;
}

void Logger::Store(Record r, SimMicros at) {
  (void)at;
  if (currentBuffer_ < 1 || currentBuffer_ > kBuffers) return;
  const int units = UnitsPerRecord();
  if (memoryPointer_ + units > CapacityUnits()) {
    if (settings_[kRecyclingByte] != 1) {
      EndMeasurement(at);  // memory full: the measurement ends here
      return;
    }
    // Re-cycling: the oldest record in memory makes room.
    for (auto& buf : buffers_)
      if (!buf.records.empty()) {
        buf.records.erase(buf.records.begin());
        break;
      }
    settings_[kRecycledFlagByte] = 1;
  } else {
    memoryPointer_ += units;
  }
  Buffer& buf = buffers_[currentBuffer_ - 1];
  buf.records.push_back(r);
  buf.header.endPtr = static_cast<int16_t>(memoryPointer_);
}

void Logger::BeginMeasurement(SimMicros at) {
  Buffer& buf = buffers_[currentBuffer_ - 1];
  buf.records.clear();
  buf.header.start = CalendarAt(at);
  buf.header.stop = CalendarTime{0, 0, 0, 0, 0, 0, 0};
  buf.header.startPtr = buf.header.endPtr = static_cast<int16_t>(memoryPointer_);
  buf.header.interval = statInterval_;
  buf.header.weighting = weighting_;
  buf.header.response = response_;
  buf.header.setting3 = statusByte12_;
  buf.header.timerMode = timerMode_;
  stlSeconds_ = options_.optionByte[1] != 0 ? settings_[kStlSecondsByte] : 0;
  if (stlSeconds_ > 15) stlSeconds_ = 0;
  buf.header.stlInterval = stlSeconds_;
  measureInterval_ = statInterval_;
  logging_ = true;
  Store(MakeMarkerRecord(CalendarAt(at), Marker::Start, BatteryOrPressure(at), TemperatureCodeAt(at)), at);
  if (timerMode_ >= 1 && timerMode_ <= 4) {
    // A timed start: the logger shuts down until its timer (or the button).
    asleep_ = true;
    recording_ = false;
    nextTimerCheck_ = (EpochAt(at) / 60 + 1) * 60 * kSecond - clockOffsetMicros_;
  } else {
    BeginRecording(at, Marker::Start);
  }
}

void Logger::BeginRecording(SimMicros at, Marker marker) {
  if (marker != Marker::Start)
    Store(MakeMarkerRecord(CalendarAt(at), marker, BatteryOrPressure(at), TemperatureCodeAt(at)), at);
  if (!logging_) return;
  recording_ = true;
  intervalStart_ = stlStart_ = at;
  stlValues_.clear();
  nextInterval_ = measureInterval_ > 0 ? at + measureInterval_ * kMinute : kNever;
  nextStl_ = StlActive() ? at + stlSeconds_ * kSecond : kNever;
}

void Logger::EndRecording() {
  recording_ = false;
  nextInterval_ = nextStl_ = kNever;
  stlValues_.clear();
}

void Logger::EndMeasurement(SimMicros at) {
  if (!logging_) return;
  EndRecording();
  logging_ = false;
  nextTimerCheck_ = kNever;
  Buffer& buf = buffers_[currentBuffer_ - 1];
  buf.header.stop = CalendarAt(at);
  buf.header.endPtr = static_cast<int16_t>(memoryPointer_);
  currentBuffer_ = std::min(currentBuffer_ + 1, kBuffers + 1);
}

void Logger::TimerCheck(SimMicros at) {
  nextTimerCheck_ = at + kMinute;
  const CalendarTime t = CalendarAt(at);
  const int m = timerMode_;
  if (m < 1 || m > 4) return;
  const bool start = TimerMatches(loggingTimer_[2 * (m - 1)], m, t);
  const bool stop = TimerMatches(loggingTimer_[2 * (m - 1) + 1], m, t);
  if (start && !stop && !recording_) {
    asleep_ = false;  // the timer wakes the logger
    BeginRecording(at, MarkerForMode(m));
  } else if (stop && !start && recording_) {
    if (m == 1) {
      EndMeasurement(at);
    } else {
      EndRecording();
    }
  }
}

void Logger::StartStop() {
  const SimMicros now = SimNow();
  if (logging_) {
    EndMeasurement(now);
  } else if (currentBuffer_ >= 1 && currentBuffer_ <= kBuffers && !manual_) {
    BeginMeasurement(now);
  }
}

void Logger::Prefill() {
  // The measurements lie end to end before the start, ten minutes apart,
  // on whole minutes, produced by the same sound field as live logging.
  const size_t n = std::min(config_.prefill.size(), static_cast<size_t>(kBuffers));
  SimMicros end = -10 * kMinute - (EpochAt(0) % 60) * kSecond;
  std::vector<SimMicros> starts(n);
  for (size_t i = n; i-- > 0;) {
    const auto& p = config_.prefill[i];
    const int interval = std::max(1, p.statInterval);
    const int64_t intervals = std::max<int64_t>(1, std::llround(p.hours * 60.0 / interval));
    starts[i] = end - intervals * interval * kMinute;
    end = starts[i] - 10 * kMinute;
  }
  for (size_t i = 0; i < n; ++i) {
    const auto& p = config_.prefill[i];
    currentBuffer_ = static_cast<int>(i) + 1;
    const int savedInterval = statInterval_, savedTimer = timerMode_;
    const uint8_t savedStl = settings_[kStlSecondsByte];
    statInterval_ = std::max(1, p.statInterval);
    timerMode_ = 0;
    settings_[kStlSecondsByte] = static_cast<uint8_t>(p.stlSeconds);
    BeginMeasurement(starts[i]);
    const int64_t intervals = std::max<int64_t>(1, std::llround(p.hours * 60.0 / statInterval_));
    const SimMicros stop = starts[i] + intervals * statInterval_ * kMinute;
    RunUntil(stop);
    EndMeasurement(stop);
    Buffer& buf = buffers_[i];
    buf.header.title = p.title.substr(0, kMaxTitle);
    buf.header.preRef = p.preRef;
    buf.header.postRef = p.postRef;
    buf.header.timerMode = p.timerMode;
    statInterval_ = savedInterval;
    timerMode_ = savedTimer;
    settings_[kStlSecondsByte] = savedStl;
  }
}

// ---- control ---------------------------------------------------------------

StatusBlock Logger::Status() const {
  StatusBlock s;
  const SimMicros now = SimNow();
  s.currentBuffer = currentBuffer_;
  s.statInterval = statInterval_;
  s.frequencyWeighting = weighting_;
  s.timeResponse = response_;
  s.memoryPointer = static_cast<int16_t>(memoryPointer_);
  s.statusWord6 = statusWord6_;
  s.temperatureCode = static_cast<int16_t>(TemperatureCodeAt(now));
  s.statusWord10 = statusWord10_;
  s.statusByte12 = statusByte12_;
  s.loggingTimerMode = timerMode_;
  s.loggingState = logging_ ? kLogging : 0;
  s.batteryPercent = BatteryAt(now);
  return s;
}

void Logger::SetStatus(const StatusBlock& s) {
  currentBuffer_ = s.currentBuffer;
  statInterval_ = s.statInterval;
  weighting_ = s.frequencyWeighting;
  response_ = s.timeResponse;
  memoryPointer_ = s.memoryPointer;
  statusWord6_ = s.statusWord6;
  statusWord10_ = s.statusWord10;
  statusByte12_ = s.statusByte12;
  timerMode_ = s.loggingTimerMode;
}

CalendarTime Logger::Clock() const { return CalendarAt(SimNow()); }

void Logger::SetClock(const CalendarTime& t) {
  CalendarTime c = t;
  c.month = std::clamp(c.month, 1, 12);
  c.day = std::clamp(c.day, 1, 31);
  const int64_t epoch = ToEpochSeconds(c);
  clockOffsetMicros_ = epoch * kSecond - SimNow();
  weekdayOffset_ = ((t.weekday - WeekdayOf(epoch)) % 7 + 7) % 7;
  if (nextTimerCheck_ != kNever)
    nextTimerCheck_ = (EpochAt(SimNow()) / 60 + 1) * 60 * kSecond - clockOffsetMicros_;
}

void Logger::SetBattery(int percent) {
  batteryAtBase_ = percent;
  batteryBase_ = SimNow();
}

void Logger::SetTemperature(double celsius) { temperatureC_ = celsius; }

const BufferHeader& Logger::Header(int k) const { return buffers_.at(static_cast<size_t>(k - 1)).header; }
void Logger::SetHeader(int k, const BufferHeader& h) { buffers_.at(static_cast<size_t>(k - 1)).header = h; }
const std::vector<Record>& Logger::Records(int k) const { return buffers_.at(static_cast<size_t>(k - 1)).records; }

void Logger::SetRecords(int k, std::vector<Record> records) {
  Buffer& buf = buffers_.at(static_cast<size_t>(k - 1));
  memoryPointer_ += UnitsPerRecord() * (static_cast<int>(records.size()) - static_cast<int>(buf.records.size()));
  buf.records = std::move(records);
  buf.header.endPtr = static_cast<int16_t>(buf.header.startPtr +
                                           UnitsPerRecord() * static_cast<int>(buf.records.size()));
}

RecorderStatus Logger::Recorder() const {
  RecorderStatus r = recorder_;
  r.tapeFlag = tapeOn_ ? 1 : 0;
  return r;
}

RunVariables Logger::Run() const {
  RunVariables v;
  if (tapeOn_) {
    const int64_t seconds = (SimNow() - tapeOnSince_) / kSecond;
    v.tMin = static_cast<int>(seconds / 60 % 256);
    v.tSec = static_cast<int>(seconds % 60);
    v.mRun = 1;
  }
  v.sMin = recorder_.tapeMode == 7 && !tapeOn_ ? std::min(255, recorder_.spaceLength) : 0;
  v.aFlg = auxOn_ ? 1 : 0;
  return v;
}

void Logger::PressWakeButton() { asleep_ = false; }

void Logger::ApplyCalibrator(std::optional<double> db) { calibrator_ = db.value_or(config_.calibratorDb); }

void Logger::StartDecay(double fromDb, double dbPerSecond, double holdSeconds) {
  calibrator_.reset();
  decay_ = Decay{SimNow(), fromDb, dbPerSecond, holdSeconds};
}

}  // namespace kx410::sim
