/*
 * Turns the logger's status, clock, options, timers, recorder and header structures into wire
 * bytes, and turns what the host writes back into structures. The functions keep no state:
 * encoders append fields in wire order through a ByteWriter, and decoders read them in the same
 * order through a ByteReader. Field order is therefore the format itself, and where a block has
 * both directions the two must change together. The record makers at the end build fixed 19-byte
 * download records, with levels squeezed into half-decibel bytes.
 */
#include "sim/blocks.h"

#include <algorithm>
#include <cmath>

#include "common/bytes.h"

namespace kx410::sim {

// Eight single bytes and four two-byte values make up the 16 bytes; moving or resizing one shifts
// everything after it, here and in DecodeStatus.
std::vector<uint8_t> EncodeStatus(const StatusBlock& s) {
  ByteWriter w;
  w.Byte(s.currentBuffer)
      .Byte(s.statInterval)
      .Character(s.frequencyWeighting)
      .Character(s.timeResponse)
      .Word(s.memoryPointer)
      .UnsignedPair(s.statusWord6)
      .Word(s.temperatureCode)
      .Word(s.statusWord10)
      .Byte(s.statusByte12)
      .Byte(s.loggingTimerMode)
      .Byte(s.loggingState)
      .Byte(s.batteryPercent);
  return w.Take();
}

StatusBlock DecodeStatus(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  StatusBlock s;
  s.currentBuffer = r.Byte();
  s.statInterval = r.Byte();
  s.frequencyWeighting = r.Character();
  s.timeResponse = r.Character();
  s.memoryPointer = r.Word();
  // Read as an unsigned pair, so values above 32767 come back unchanged instead of turning
  // negative.
  s.statusWord6 = static_cast<uint16_t>(r.UnsignedPair());
  s.temperatureCode = r.Word();
  s.statusWord10 = r.Word();
  s.statusByte12 = r.Byte();
  s.loggingTimerMode = r.Byte();
  s.loggingState = r.Byte();
  s.batteryPercent = r.Byte();
  return s;
}

std::vector<uint8_t> EncodeClock(const CalendarTime& t) {
  ByteWriter w;
  w.Byte(t.second).Byte(t.minute).Byte(t.hour).Byte(t.weekday).Byte(t.day).Byte(t.month).Word(t.year);
  // Six single bytes and the year word make 8; these zeros fill the block to 16. DecodeClock does
  // not read them.
  for (int i = 0; i < 8; ++i) w.Byte(0);
  return w.Take();
}

CalendarTime DecodeClock(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  CalendarTime t;
  t.second = r.Byte();
  t.minute = r.Byte();
  t.hour = r.Byte();
  t.weekday = r.Byte();
  t.day = r.Byte();
  t.month = r.Byte();
  t.year = r.Word();
  return t;
}

std::vector<uint8_t> EncodeOptions(const OptionsBlock& o) {
  ByteWriter w;
  for (uint8_t b : o.optionByte) w.Byte(b);
  // Ten option bytes, two zeros, this byte and three serial bytes give 16.
  w.Byte(0).Byte(0).Byte(o.optionsByte12);
  for (uint8_t b : o.serial) w.Byte(b);
  return w.Take();
}

std::vector<uint8_t> EncodeTimers(std::span<const TimerRecord> records) {
  std::vector<uint8_t> out;
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

void DecodeTimers(std::span<const uint8_t> bytes, std::span<TimerRecord> records) {
  // Input that is too short leaves the remaining bytes zero, and surplus input is ignored. Ten
  // bytes fill the first record and two bytes of the second; all the rest become 0.
  size_t i = 0;
  for (auto& r : records)
    for (auto& e : r) e = i < bytes.size() ? bytes[i++] : 0;
}

std::vector<uint8_t> EncodeRecorderStatus(const RecorderStatus& r) {
  ByteWriter w;
  w.Byte(r.tapeMode)
      .Byte(r.triggerLevel)
      .Byte(r.tapeFlag)
      .Byte(r.recorderVoltage)
      .Byte(r.tapeLength)
      .Byte(r.tapeCounter)
      .Byte(r.recordDuration)
      .Byte(0)
      .UnsignedPair(r.triggerLength)
      .Byte(r.auxMode)
      .Byte(r.overlayMode)
      .UnsignedPair(r.spaceLength)
      .Byte(r.tapeGain)
      .Byte(r.datType);
  return w.Take();
}

RecorderStatus DecodeRecorderStatus(std::span<const uint8_t> bytes) {
  ByteReader rd(bytes);
  RecorderStatus r;
  r.tapeMode = rd.Byte();
  r.triggerLevel = rd.Byte();
  r.tapeFlag = rd.Byte();
  r.recorderVoltage = rd.Byte();
  r.tapeLength = rd.Byte();
  r.tapeCounter = rd.Byte();
  r.recordDuration = rd.Byte();
  // Steps over the filler byte the encoder writes at offset 7; without it every later field would
  // be read one byte early.
  rd.Skip(1);
  r.triggerLength = rd.UnsignedPair();
  r.auxMode = rd.Byte();
  r.overlayMode = rd.Byte();
  r.spaceLength = rd.UnsignedPair();
  r.tapeGain = rd.Byte();
  r.datType = rd.Byte();
  return r;
}

std::vector<uint8_t> EncodeRunVariables(const RunVariables& v) {
  ByteWriter w;
  // The three zeros pad the five values to 8 bytes.
  w.Byte(v.tMin).Byte(v.tSec).Byte(v.mRun).Byte(v.sMin).Byte(v.aFlg).Byte(0).Byte(0).Byte(0);
  return w.Take();
}

namespace {
void TimeBytes(ByteWriter& w, const CalendarTime& t) {
  // The fourth byte is the weekday; the host skips it.
  w.Byte(t.second).Byte(t.minute).Byte(t.hour).Byte(t.weekday).Byte(t.day).Byte(t.month);
  w.UnsignedPair(t.year);
}
}  // namespace

std::vector<uint8_t> EncodeHeader(const BufferHeader& h, bool stlOption) {
  ByteWriter w;
  // The title has no length field, so the 13 marks its end and must not occur inside it.
  w.Text(h.title).Byte(13);
  TimeBytes(w, h.start);
  TimeBytes(w, h.stop);
  w.Word(h.startPtr).Word(h.endPtr).Word(h.preRef).Word(h.postRef);
  w.Byte(h.interval).Character(h.weighting).Character(h.response).Byte(h.setting3).Byte(h.timerMode);
  // These four bytes are present only with the option, so the length of the answer depends on it.
  if (stlOption) w.Byte(' ').Byte(' ').Byte(' ').Byte(h.stlInterval);
  return w.Take();
}

std::optional<HeaderWrite> DecodeHeaderWrite(std::span<const uint8_t> payload) {
  // The search stops at the first 13, so a 13 among the binary fields that follow does no harm.
  const auto end = std::find(payload.begin(), payload.end(), uint8_t{13});
  if (end == payload.end()) return std::nullopt;
  const size_t titleLength = static_cast<size_t>(end - payload.begin());
  // Four words and five single bytes make the 13 after the terminator: the title "AB" needs 2 + 1
  // + 13 = 16 bytes.
  if (payload.size() < titleLength + 1 + 13) return std::nullopt;
  HeaderWrite h;
  h.title.assign(payload.begin(), end);
  ByteReader r(payload.subspan(titleLength + 1));
  h.startPtr = r.Word();
  h.endPtr = r.Word();
  h.preRef = r.Word();
  h.postRef = r.Word();
  h.interval = r.Byte();
  h.weighting = r.Character();
  h.response = r.Character();
  h.setting3 = r.Byte();
  h.timerMode = r.Byte();
  return h;
}

uint8_t HalfDb(double db) {
  // Rounds to the nearest half decibel: 60.3 dB gives 120.6 and is stored as 121. The clamp
  // precedes the cast because a double outside the byte's range must not be converted; 130 dB
  // gives 260 and is stored as 255.
  const double v = std::nearbyint(db * 2.0);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

namespace {
void StampBytes(Record& r, const CalendarTime& at) {
  r[0] = static_cast<uint8_t>(at.minute);
  r[1] = static_cast<uint8_t>(at.hour);
  r[2] = static_cast<uint8_t>(at.day);
  r[3] = static_cast<uint8_t>(at.month);
  // The year is held as years since 1900, so 2024 becomes 124 and 2155 is the last that fits.
  // Seconds are not stored.
  r[4] = static_cast<uint8_t>(std::clamp(at.year - 1900, 0, 255));
}
}  // namespace

Record MakeIntervalRecord(const CalendarTime& at, int batteryOrPressure, const IntervalStats& s,
                          int temperatureCode) {
  Record r{};
  StampBytes(r, at);
  r[5] = static_cast<uint8_t>(std::clamp(batteryOrPressure, 0, 255));
  // The order of this list fixes record bytes 6 to 15, from Lmax to Leq.
  const double levels[10] = {s.lmax, s.l1, s.l5, s.l10, s.l50, s.l90, s.l95, s.l99, s.lmin, s.leq};
  for (int i = 0; i < 10; ++i) r[6 + i] = HalfDb(levels[i]);
  r[16] = static_cast<uint8_t>(std::clamp(temperatureCode, 0, 255));
  // The count goes low byte first: 1000 is stored as 232 and 3. Only its lower 16 bits are kept.
  r[17] = static_cast<uint8_t>(s.samples & 0xFF);
  r[18] = static_cast<uint8_t>((s.samples >> 8) & 0xFF);
  return r;
}

Record MakeMarkerRecord(const CalendarTime& at, Marker marker, int batteryOrPressure, int temperatureCode) {
  Record r{};
  StampBytes(r, at);
  r[5] = static_cast<uint8_t>(std::clamp(batteryOrPressure, 0, 255));
  const int m = static_cast<int>(marker);
  // Start gives the pair 0, 0, and the others give m, m + 1, so HourlyStart is 2, 3. The values
  // follow the enum's order, so reordering Marker changes the download format.
  r[6] = static_cast<uint8_t>(m == 0 ? 0 : m);
  r[7] = static_cast<uint8_t>(m == 0 ? 0 : m + 1);
  r[16] = static_cast<uint8_t>(std::clamp(temperatureCode, 0, 255));
  return r;
}

Record MakeStlRecord(int stlSeconds, std::span<const double> leqDb) {
  Record r{};
  // Other records hold the minute in this byte, at most 59 for a valid time, so 100 or more marks
  // a short-term record: 10 seconds gives 110.
  r[0] = static_cast<uint8_t>(100 + stlSeconds);
  // Values past the fifteenth are dropped, and missing ones stay 0.
  for (size_t i = 0; i < 15 && i < leqDb.size(); ++i) r[1 + i] = HalfDb(leqDb[i]);
  return r;
}

}  // namespace kx410::sim
