#include "fleet/contact.h"

#include <cmath>

#include "batch/outcome.h"
#include "batch/session.h"
#include "batch/sync.h"
#include "common/calendar.h"
#include "common/failure.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/records.h"

namespace kx410::fleet {

namespace {

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

int64_t Seconds(const CalendarTime& t) {
  return DaysFromCivil({t.year, t.month, t.day}) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// The host's local time minus UTC, to the quarter hour (every zone's
// offset is a whole number of them; the two readings lie a moment apart).
int64_t ZoneOffset(batch::Session& s) {
  const double d = static_cast<double>(Seconds(s.PcTime()) - Seconds(s.PcUtcTime()));
  return static_cast<int64_t>(std::lround(d / 900.0)) * 900;
}

}  // namespace

Settings LoggerSettings(const LoggerEntry& logger) {
  Settings s;
  s.dataPath = Padded("data", 32);
  s.colourTable = kColourScheme;
  s.pcBaudRate = static_cast<int16_t>(logger.baud);
  s.comPortName = "COM1";
  s.commPath = logger.modem ? "MODEM" : "DIREC";
  s.dialProtocol = logger.pulse ? "PULSE" : "TONE ";
  return s;
}

LoggerResult ContactLogger(Platform& platform, store::Store& store, const LoggerEntry& logger, StopFlag& stop,
                           const TurnEnd& end) {
  LoggerResult r;
  r.name = logger.name;
  r.started = true;
  const Micros began = platform.clock().Now();
  // Thrown once: the unlink that follows (a modem hung up) runs its own
  // pauses to their end, as the batch's does after a signal.
  bool stopMet = false;
  batch::Session session(platform, LoggerSettings(logger), AccessCodes{}, [&stop, &stopMet, &end] {
    if (stopMet) return;
    if (const int signal = stop.Requested()) {
      stopMet = true;
      throw EndRequested{signal};
    }
    if (!end) return;
    if (auto why = end()) {
      stopMet = true;
      throw batch::SyncEnded{{batch::kExitFailed, std::move(*why)}};
    }
  });
  batch::SyncOptions options;
  options.modemNumber = logger.modem;
  options.name = logger.name;
  options.setClockIfOffS = logger.setClockIfOffS;
  try {
    const batch::SyncReport report = batch::Sync(session, store, options);
    const store::ContactRow& c = report.contact;
    r.outcome = c.outcome;
    r.exitStatus = c.exitStatus;
    // A modem that did not connect is a contact that says so.
    r.answered = c.serial.has_value();
    if (r.answered) {
      r.serial = *c.serial;
      r.caughtUp = true;
      r.newMeasurements = static_cast<int>(report.measurements.size());
      for (const batch::SyncedMeasurement& m : report.measurements) r.newRecords += m.newRecords;
      if (c.batteryPercent) r.batteryPercent = static_cast<int>(*c.batteryPercent);
      if (c.memoryUsedPercent) r.memoryUsedPercent = static_cast<int>(*c.memoryUsedPercent);
      const LoggerStatus& status = session.Status();
      if (status.loggingState == kLoggingStateLogging && status.statInterval > 0) {
        // Only a logging logger fills its memory.
        r.memoryFullDays = EstimateEndurance(status.batteryPercent, status.memoryPointer,
                                             session.Options().optExtendedMemory(), false, 0, status.statInterval)
                               .memoryDays;
      }
      // What the alerts look at is the clock left after the contact,
      // against the host's own time as the logger keeps local time: none
      // when the console set it (to the second, at the turn of a minute).
      r.clockSet = report.clockSet;
      if (report.clockSet) r.clockOffsetS = 0.0;
      else if (c.clockOffsetS) r.clockOffsetS = *c.clockOffsetS - static_cast<double>(ZoneOffset(session));
    }
  } catch (const PlatformError& e) {
    const batch::Outcome o = e.file().empty() ? batch::FailureOutcome(e.code(), session.Status().loggingTimerMode)
                                              : batch::FileFailureOutcome(e.code(), e.file(), e.reason());
    r.outcome = o.message;
    // The device's own words: which port, held by whom.
    if (!e.detail().empty()) r.outcome += " (" + e.detail() + ")";
    r.exitStatus = o.status;
  } catch (const OlderModelRefused& refused) {
    for (const std::string& line : refused.message) r.outcome += (r.outcome.empty() ? "" : " ") + line;
    r.exitStatus = batch::kExitFailed;
  } catch (const EndRequested& end) {
    // Met in this logger's waits (its platform read the signal) or asked
    // by another's: every other logger ends at its next wait.
    stop.Request(end.signal);
    r.outcome = "ended by signal " + std::to_string(end.signal);
    r.exitStatus = batch::kExitFailed;
  } catch (const batch::SyncEnded& ended) {
    // The contact was cut short (its own exit status says so), but the
    // logger is no longer this worker's: like one another worker holds, it
    // is no failure of the run, and what it says is left to its holder.
    r.outcome = ended.outcome.message;
    r.exitStatus = ended.outcome.status;
    r.skipped = true;
  } catch (const store::StoreError& e) {
    r.outcome = std::string("store: ") + e.what();
    r.exitStatus = batch::kExitFile;
  }
  r.seconds = static_cast<double>(platform.clock().Now() - began) / 1e6;
  return r;
}

}  // namespace kx410::fleet
