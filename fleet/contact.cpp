#include "fleet/contact.h"

#include <cmath>

#include "batch/outcome.h"
#include "batch/status_report.h"
#include "common/failure.h"
#include "common/numbers.h"
#include "link/codec.h"
#include "link/link.h"
#include "link/records.h"

namespace kx410::fleet {

namespace {

std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The clock as the alerts see it: logger minus host, nullopt when the
// logger gave no date.
std::optional<double> ClockOffset(batch::Session& s) {
  const auto d = batch::ClockDifference(s.LoggerTime(), s.PcTime());
  if (!d) return std::nullopt;
  return static_cast<double>(*d);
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

LoggerResult ContactLogger(Platform& platform, const LoggerEntry& logger, StopFlag& stop,
                           const CatchUpStep& catchUp) {
  LoggerResult r;
  r.name = logger.name;
  r.started = true;
  const Micros began = platform.clock().Now();
  const Settings settings = LoggerSettings(logger);
  // Thrown once: the unlink that follows (a modem hung up) runs its own
  // pauses to their end, as the batch's does after a signal.
  bool stopMet = false;
  batch::Session session(platform, settings, AccessCodes{}, [&stop, &stopMet] {
    if (stopMet) return;
    if (const int signal = stop.Requested()) {
      stopMet = true;
      throw EndRequested{signal};
    }
  });
  auto finish = [&](LoggerResult& result) {
    result.seconds = static_cast<double>(platform.clock().Now() - began) / 1e6;
    return result;
  };
  int loggingTimerMode = 0;
  try {
    if (!session.Link(logger.modem)) {
      const batch::Outcome o = batch::RemoteLinkFailed();
      r.outcome = o.message;
      r.exitStatus = o.status;
      return finish(r);
    }
    const LoggerStatus& status = session.Status();
    loggingTimerMode = status.loggingTimerMode;
    r.serial = Trim(session.Serial());
    r.batteryPercent = status.batteryPercent;
    r.memoryUsedPercent = MemoryGaugeHeight(status.memoryPointer, session.Options().optExtendedMemory());
    if (status.loggingState == kLoggingStateLogging && status.statInterval > 0) {
      // Only a logging logger fills its memory.
      r.memoryFullDays = EstimateEndurance(status.batteryPercent, status.memoryPointer,
                                           session.Options().optExtendedMemory(), false, 0, status.statInterval)
                             .memoryDays;
    }
    r.clockOffsetS = ClockOffset(session);
    if (logger.setClockIfOffS && r.clockOffsetS && std::fabs(*r.clockOffsetS) > *logger.setClockIfOffS &&
        status.loggingState != kLoggingStateLogging) {
      // The console sends the seconds as 0: set at the turn of the minute,
      // the logger is then right to the second.
      for (int waited = 0; session.PcTime().second != 0 && waited < 1300; ++waited) session.Pause(50);
      session.SetLoggerClock(session.PcTime());
      session.ReadStatus();
      r.clockOffsetS = ClockOffset(session);
      r.clockSet = true;
    }
    if (catchUp) {
      const CatchUp got = catchUp(session, logger);
      r.newMeasurements = got.newMeasurements;
      r.newRecords = got.newRecords;
      r.caughtUp = true;
    }
    session.Unlink();
    r.answered = true;
    r.outcome = "ok";
  } catch (const PlatformError& e) {
    const bool lineLost = logger.modem &&
                          (e.code() == kLoggerNoAnswer || e.code() == kLoggerAsleep ||
                           e.code() == kDeviceTimeout) &&
                          session.LineLost();
    const batch::Outcome o = lineLost ? batch::LineLost() : batch::FailureOutcome(e.code(), loggingTimerMode);
    r.outcome = o.message;
    // The device's own words: which port, held by whom.
    if (!lineLost && !e.detail().empty()) r.outcome += " (" + e.detail() + ")";
    r.exitStatus = o.status;
    r.answered = false;
    try {
      session.Unlink();
    } catch (const PlatformError&) {
    } catch (const EndRequested&) {
    }
  } catch (const OlderModelRefused&) {
    r.outcome = "an older model, which this console does not link to";
    r.exitStatus = batch::kExitFailed;
  } catch (const EndRequested& end) {
    // Met in this logger's waits (its platform read the signal) or asked
    // by another's: every other logger ends at its next wait.
    stop.Request(end.signal);
    stopMet = true;
    try {
      session.Unlink();
    } catch (const PlatformError&) {
    } catch (const EndRequested&) {
    }
    r.outcome = "ended by signal " + std::to_string(end.signal);
    r.exitStatus = batch::kExitFailed;
    r.answered = false;
  } catch (const std::exception& e) {
    r.outcome = std::string("failed: ") + e.what();
    r.exitStatus = batch::kExitFailed;
    r.answered = false;
    try {
      session.Unlink();
    } catch (const PlatformError&) {
    } catch (const EndRequested&) {
    }
  }
  return finish(r);
}

}  // namespace kx410::fleet
