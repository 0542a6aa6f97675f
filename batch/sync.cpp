// SPDX-FileCopyrightText: 2026 The KX-410 console developers
// SPDX-License-Identifier: MIT
#include "batch/sync.h"

#include <cmath>

#include "batch/export.h"
#include "batch/outcome.h"
#include "batch/status_report.h"
#include "common/failure.h"
#include "common/numbers.h"
#include "link/codec.h"
#include "link/link.h"
#include "retrieval/records.h"
#include "retrieval/retrieval.h"

namespace kx410::batch {
namespace {

std::string UtcText(const CalendarTime& t) {
  return IsoTime(t.year, t.month, t.day, t.hour, t.minute, t.second) + "Z";
}

std::optional<std::string> Present(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<double> Reference(int16_t tenths) {
  if (tenths == 0) return std::nullopt;  // no reference level taken
  return tenths / 10.0;
}

std::string Letter(char c) { return c == ' ' || c == '\0' ? std::string() : std::string(1, c); }

// Collects the records of one download as the store's rows, numbered in
// the buffer's order: an interval record, readable or not, takes the next
// sequence number, so that a top-up finds where the stored part ends.
class Rows final : public DownloadObserver {
 public:
  Rows(std::int64_t storedRecords, std::int64_t storedShortLeq, double offsetS, bool pressure)
      : storedRecords_(storedRecords), storedShortLeq_(storedShortLeq), offsetS_(offsetS), pressure_(pressure) {}

  void Began(const DataFileHeader&) override {}

  void Took(std::span<const uint8_t, kRecordSize> bytes, const DownloadLines::Output& out) override {
    switch (out.kind) {
      case DownloadLines::Kind::Interval: {
        const StatRecord r = DecodeStatRecord(bytes, pressure_);
        latest_ = IsoTime(r.year, r.month, r.day, r.hour, r.minute, 0);
        if (++seq_ <= storedRecords_) return;
        intervals.push_back(Interval(r));
        return;
      }
      case DownloadLines::Kind::Unreadable:
        if (++seq_ <= storedRecords_) return;
        rejected.push_back({seq_, "not a possible interval record", {bytes.begin(), bytes.end()}});
        return;
      case DownloadLines::Kind::ShortTermLeq: {
        const auto values = StlValues(bytes);
        if (!values) return;
        // As the ".dat" file: the first value of a record carries the time
        // of the latest interval record, the others none.
        for (size_t k = 0; k < values->size(); ++k) {
          if (++stlSeq_ <= storedShortLeq_) continue;
          store::ShortLeqRow row{stlSeq_, k == 0 ? latest_ : std::string(), {}, (*values)[k]};
          if (!row.loggerTime.empty()) row.utc = store::UtcOf(row.loggerTime, offsetS_);
          shortLeq.push_back(std::move(row));
        }
        return;
      }
      case DownloadLines::Kind::Ignored: return;
    }
  }

  std::vector<store::IntervalRow> intervals;
  std::vector<store::ShortLeqRow> shortLeq;
  std::vector<store::RejectedRow> rejected;

 private:
  store::IntervalRow Interval(const StatRecord& r) const {
    store::IntervalRow row;
    row.seq = seq_;
    row.loggerTime = latest_;
    row.utc = store::UtcOf(row.loggerTime, offsetS_);
    // What the data file's line holds: a measurement all its figures, a
    // restart its figures from L1 on, any other marker none.
    size_t first = 0;
    bool figures = true;
    if (r.marker) {
      row.marker = std::string(MarkerText(*r.marker));
      figures = *r.marker == IntervalMarker::Restart;
      first = 1;
    }
    if (!figures) return row;
    for (size_t k = first; k < r.levels.size(); ++k) row.levels[k] = static_cast<double>(r.levels[k]);
    if (pressure_) row.pressure = r.batteryOrPressure;
    else row.battery = r.batteryOrPressure;
    row.temperatureC = static_cast<double>(r.temperature);
    row.samples = r.samples;
    return row;
  }

  std::int64_t storedRecords_;
  std::int64_t storedShortLeq_;
  double offsetS_;
  bool pressure_;
  std::int64_t seq_ = 0;
  std::int64_t stlSeq_ = 0;
  std::string latest_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

void CleanUp(Session& s) noexcept {
  try {
    s.CloseDataFiles();
  } catch (const PlatformError&) {
  }
  try {
    s.Unlink();
  } catch (const PlatformError&) {
  } catch (const EndRequested&) {
  } catch (const SyncEnded&) {
  }
}

// The contact as far as the link got.
void Describe(store::ContactRow& c, Session& s, const CalendarTime& utc) {
  c.serial = Trim(s.Serial());
  const std::string clock = LoggerClockText(s.LoggerTime());
  c.loggerClock = Present(clock);
  if (const auto offset = store::SecondsBetween(UtcText(utc), clock)) c.clockOffsetS = *offset;
  const LoggerStatus& st = s.Status();
  c.batteryPercent = st.batteryPercent;
  c.temperatureC = TemperatureCelsius(st.temperatureCode);
  if (const auto used = MemoryGaugeHeight(st.memoryPointer, s.Options().optExtendedMemory()))
    c.memoryUsedPercent = *used;
  c.logging = st.loggingState == kLoggingStateLogging ? 1 : 0;
  c.currentBuffer = st.currentBuffer;
}

void RecordFailure(store::Store& store, store::ContactRow contact, const Outcome& o) {
  contact.outcome = o.message;
  contact.exitStatus = o.status;
  try {
    store.RecordContact(contact);
  } catch (const store::StoreError&) {
    // The failure that ended the contact is the one to report.
  }
}

}  // namespace

std::string SyncFileName(int buffer, const std::string& start,
                         const std::function<bool(const std::string&)>& taken) {
  // "B3_" and MMDD of "2026-12-20T...".
  std::string name = "B" + std::to_string(buffer) + "_" +
                     (start.size() >= 10 ? start.substr(5, 2) + start.substr(8, 2) : "");
  if (!taken(name)) return name;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (!taken(name + c)) return name + c;
  throw PlatformError::OfFile(kPathFileAccess, name + ".csv", "every name of this buffer and day is taken");
}

SyncReport Sync(Session& s, store::Store& store, const SyncOptions& options) {
  SyncReport report;
  store::ContactRow& contact = report.contact;
  contact.name = options.name;
  CalendarTime utc = s.PcUtcTime();
  contact.utc = UtcText(utc);
  try {
    if (!s.Link(options.modemNumber)) {
      const Outcome o = RemoteLinkFailed();
      RecordFailure(store, contact, o);
      contact.outcome = o.message;
      contact.exitStatus = o.status;
      return report;
    }
    // The offset is measured as the link read the logger's clock.
    utc = s.PcUtcTime();
    contact.utc = UtcText(utc);
    Describe(contact, s, utc);
    const double offset = contact.clockOffsetS.value_or(0);
    const std::string serial = Trim(s.Serial());
    const LoggerStatus status = s.Status();
    const bool logging = status.loggingState == kLoggingStateLogging;
    std::vector<int> buffers = FinishedBuffers(status);
    if (logging && status.currentBuffer <= kBufferCount) buffers.push_back(status.currentBuffer);
    const bool pressure = s.Options().optPressure() != 0;
    for (const int k : buffers) {
      const BufferHeader h = s.Header(k);
      const std::string start = IsoTimeStamp(h.bufferStartDate, h.bufferStartTime);
      if (start.empty()) continue;  // a header without a date holds no measurement to key
      const auto stored = store.Find(serial, k, start);
      if (stored && stored->complete) {
        ++report.skipped;
        continue;
      }
      Rows rows(stored ? stored->records : 0, stored ? stored->shortLeq : 0, offset, pressure);
      std::string file;
      if (options.files && !stored)
        file = SyncFileName(k, start, [&](const std::string& name) { return s.DataFileExists(name); });
      const Session::SaveResult saved = s.Save(k, file, rows);
      if (!saved.saved) {
        // Refused as the Save dialog refuses it (a buffer the logger has
        // re-cycled): nothing of it is stored, and the sync says so.
        report.refusals.push_back(Joined(saved.refusal));
        continue;
      }
      // Records the headers promised that never came: stored as they are,
      // and fetched again next time, since the measurement is not complete.
      const bool shortfall = saved.tally.expected > saved.tally.saved + saved.tally.unreadable;
      report.shortfall = report.shortfall || shortfall;
      store::MeasurementRow m;
      m.serial = serial;
      m.buffer = k;
      m.start = start;
      m.stop = Present(IsoTimeStamp(h.bufferStopDate, h.bufferStopTime));
      m.title = Trim(h.bufferTitle);
      m.intervalMin = h.bufferInterval;
      m.weighting = Letter(h.bufferWeighting);
      m.response = Letter(h.bufferResponse);
      m.preReferenceDb = Reference(h.bufferPreRef);
      m.postReferenceDb = Reference(h.bufferPostRef);
      m.clockOffsetS = offset;
      m.complete = !(logging && k == status.currentBuffer) && !shortfall;
      const store::StoredCounts added = store.StoreMeasurement(m, rows.intervals, rows.shortLeq, rows.rejected);
      if (added.intervals == 0 && added.rejected == 0 && added.shortLeq == 0 && stored) continue;
      report.measurements.push_back(
          {serial, k, start, m.complete, added.intervals, added.rejected, added.shortLeq, file});
    }
    if (options.setClockIfOffS && !logging) {
      s.ReadStatus();
      const auto off = ClockDifference(s.LoggerTime(), s.PcTime());
      if (off && std::llabs(*off) > *options.setClockIfOffS && s.Status().loggingState != kLoggingStateLogging) {
        // As the clock command: the console sends the seconds as 0, so the
        // clock is set at the turn of the minute.
        for (int waited = 0; s.PcTime().second != 0 && waited < 1300; ++waited) s.Pause(50);
        s.SetLoggerClock(s.PcTime());
        s.ReadStatus();
        report.clockSet = true;
      }
    }
    s.Unlink();
    contact.outcome = report.clockSet ? "done, logger clock set" : "done";
    if (report.shortfall || !report.refusals.empty()) {
      contact.outcome = "download incomplete";
      contact.exitStatus = kExitFailed;
    }
    store.RecordContact(contact);
    return report;
  } catch (const PlatformError& e) {
    CleanUp(s);
    Outcome o = e.file().empty() ? FailureOutcome(e.code(), s.Status().loggingTimerMode)
                                 : FileFailureOutcome(e.code(), e.file(), e.reason());
    RecordFailure(store, contact, o);
    throw;
  } catch (const EndRequested& end) {
    CleanUp(s);
    RecordFailure(store, contact, Stopped(end.signal));
    throw;
  } catch (const SyncEnded& ended) {
    CleanUp(s);
    RecordFailure(store, contact, ended.outcome);
    throw;
  } catch (const OlderModelRefused& refused) {
    CleanUp(s);
    std::string text;
    for (const std::string& line : refused.message) text += (text.empty() ? "" : " ") + line;
    RecordFailure(store, contact, {kExitFailed, text});
    throw;
  } catch (const store::StoreError&) {
    CleanUp(s);
    throw;
  }
}

}  // namespace kx410::batch
