/*
 * Turns one set of readings from the logger into two forms of the same report, aligned text lines
 * and a JSON object. Both take their buffers from FinishedBuffers, their interval counts from
 * IntervalCount and their clock text from LoggerClockText, so they agree on these. They differ in
 * how they show a missing value: words or a question mark in the text, null in the JSON. Nothing
 * here talks to the logger; the readings must already be in the LoggerReport.
 */
#include "batch/status_report.h"

#include <array>
#include <cstdio>

#include "batch/export.h"
#include "common/calendar.h"
#include "common/code_page.h"
#include "common/numbers.h"
#include "link/codec.h"
#include "retrieval/records.h"

namespace kx410::batch {

namespace {

// Puts a date and time on one running scale, so that differences hold across midnight and month
// ends: 23:59:50 to 00:00:10 the next day is 20. No time zone is applied.
long long Seconds(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil({year, month, day}) * 86400 + hour * 3600 + minute * 60 + second;
}

// Takes the time first, while IsoTimeStamp wants the date first; keep the swap. Callers check for
// an empty result.
std::string Header(const std::string& time, const std::string& date) { return IsoTimeStamp(date, time); }

Json TextOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

// The value is stored in tenths, so 937 becomes 93.7.
std::optional<double> Reference(int16_t tenths) {
  if (tenths == 0) return std::nullopt;  // none was measured
  return tenths / 10.0;
}

// The stable names of option bytes 0 to 5 in the JSON report.
const std::array<const char*, 6> kOptionKeys = {"tape_aux",       "short_leq_history", "analog_statistics",
                                                "bk2155_logging", "extended_memory",   "barometric_pressure"};

std::string Fixed1(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

}  // namespace

std::vector<int> FinishedBuffers(const LoggerStatus& status) {
  std::vector<int> buffers;
  // The current buffer is left out, being the one in use or next to be used. A current buffer of 4
  // gives 1, 2 and 3, and 1 gives none; past the last buffer, the second bound stops the list at
  // kBufferCount.
  for (int k = 1; k < status.currentBuffer && k <= kBufferCount; ++k) buffers.push_back(k);
  return buffers;
}

int IntervalCount(const BufferHeader& header, const LoggerOptions& options) {
  // The cast keeps the low 16 bits of the difference, so a span that crosses the sign change still
  // counts: from 32000 to -32000 is 1536 units.
  const int16_t span = static_cast<int16_t>(header.bufferEndPtr - header.bufferStartPtr);
  // Whole division, so an interval that is only partly there is not counted.
  return span / MemoryUnitsPerInterval(options.optExtendedMemory());
}

std::string LoggerClockText(const LoggerClock& c) {
  return IsoTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Positive when the logger is ahead: 12:00:05 against a PC at 12:00:00 gives 5. Both times are
// compared as they stand, so `pc` has to be in the zone the logger's clock keeps. A logger clock
// that gives no valid text has no difference.
std::optional<long long> ClockDifference(const LoggerClock& logger, const CalendarTime& pc) {
  if (LoggerClockText(logger).empty()) return std::nullopt;
  return Seconds(logger.year, logger.month, logger.day, logger.hour, logger.minute, logger.second) -
         Seconds(pc.year, pc.month, pc.day, pc.hour, pc.minute, pc.second);
}

std::vector<std::string> StatusLines(const LoggerReport& r) {
  const LoggerStatus& s = r.status;
  std::vector<std::string> lines;
  const auto add = [&lines](const std::string& label, const std::string& value) {
    lines.push_back(FitText(label, 16) + value);
  };
  add("serial number", Trim(r.serial));
  const std::string clock = LoggerClockText(r.clock);
  // 0 stands for no weekday. The range check also keeps a bad reading from indexing outside the
  // names.
  const int weekday = r.clock.weekday >= 1 && r.clock.weekday <= 7 ? r.clock.weekday : 0;
  add("logger clock", (clock.empty() ? "no date" : clock) +
                          (weekday ? std::string(" ") + Trim(WeekdayNames()[static_cast<size_t>(weekday)]) : ""));
  add("battery", std::to_string(s.batteryPercent) + " %");
  add("temperature", Fixed1(TemperatureCelsius(s.temperatureCode)) + " C");
  // Empty when the pointer has no place on the gauge; the raw pointer is printed either way.
  const auto used = MemoryGaugeHeight(s.memoryPointer, r.options.optExtendedMemory());
  add("memory", (used ? std::to_string(*used) + " % used" : std::string("beyond the gauge")) + " (pointer " +
                    std::to_string(s.memoryPointer) + ")");
  // Logging is tested first, so a buffer number past the last means that all are used only when
  // the logger is in standby.
  if (s.loggingState == kLoggingStateLogging) add("state", "logging to buffer " + std::to_string(s.currentBuffer));
  else if (s.currentBuffer > kBufferCount) add("state", "standby, all eight buffers used");
  else add("state", "standby, the next measurement goes to buffer " + std::to_string(s.currentBuffer));
  add("logging timer", s.loggingTimerMode == 0 ? "none" : "mode " + std::to_string(s.loggingTimerMode));
  add("baud rate", std::to_string(r.baud));
  std::string options;
  // Name i belongs to option byte i, so the two must stay in the same order.
  for (size_t i = 0; i < OptionNames().size(); ++i)
    if (r.options.optionByte[i] != 0) options += (options.empty() ? "" : ", ") + std::string(OptionNames()[i]);
  add("options", options.empty() ? "none" : options);
  add("download", r.options.optAckDownload() == 1 ? "acknowledged" : "streamed");
  for (const int k : FinishedBuffers(s)) {
    // Indexed by the buffer number itself, not by the number less one, so the headers must reach
    // index kBufferCount.
    const BufferHeader& h = r.headers[static_cast<size_t>(k)];
    const std::string start = Header(h.bufferStartTime, h.bufferStartDate);
    const std::string stop = Header(h.bufferStopTime, h.bufferStopDate);
    add("buffer " + std::to_string(k), "\"" + h.bufferTitle + "\", " + (start.empty() ? "?" : start) + " to " +
                                           (stop.empty() ? "?" : stop) + ", " + std::to_string(h.bufferInterval) +
                                           " min, " + std::string(1, h.bufferWeighting) + "-weighted, " +
                                           std::to_string(IntervalCount(h, r.options)) + " intervals");
  }
  return lines;
}

// Builds the report for programs to read: a value that is not known becomes null and its key
// stays, so the shape does not depend on the readings.
Json StatusJson(const LoggerReport& r) {
  const LoggerStatus& s = r.status;
  const auto used = MemoryGaugeHeight(s.memoryPointer, r.options.optExtendedMemory());
  Json options = Json::Object();
  for (size_t i = 0; i < kOptionKeys.size(); ++i) options.Add(kOptionKeys[i], r.options.optionByte[i] != 0);
  // The keys above say only whether an option is set; this keeps the value of the code itself.
  options.Add("extended_memory_code", static_cast<int>(r.options.optExtendedMemory()));
  options.Add("recorder_type", static_cast<int>(r.options.recorderType()));
  options.Add("acknowledged_download", r.options.optAckDownload() == 1);
  Json buffers = Json::Array();
  for (const int k : FinishedBuffers(s)) {
    const BufferHeader& h = r.headers[static_cast<size_t>(k)];
    const auto pre = Reference(h.bufferPreRef), post = Reference(h.bufferPostRef);
    // The logger's text is in code page 850 and JSON needs UTF-8, so the title and even the single
    // letters are converted.
    buffers.Push(Json::Object()
                     .Add("buffer", k)
                     .Add("title", Cp850ToUtf8(h.bufferTitle))
                     .Add("start", TextOrNull(Header(h.bufferStartTime, h.bufferStartDate)))
                     .Add("stop", TextOrNull(Header(h.bufferStopTime, h.bufferStopDate)))
                     .Add("interval_min", static_cast<int>(h.bufferInterval))
                     .Add("weighting", Cp850ToUtf8(std::string(1, h.bufferWeighting)))
                     .Add("response", Cp850ToUtf8(std::string(1, h.bufferResponse)))
                     .Add("intervals", IntervalCount(h, r.options))
                     .Add("pre_reference_db", pre ? Json(*pre) : Json())
                     .Add("post_reference_db", post ? Json(*post) : Json()));
  }
  return Json::Object()
      .Add("serial", Cp850ToUtf8(Trim(r.serial)))
      .Add("logger_clock", TextOrNull(LoggerClockText(r.clock)))
      .Add("logger_weekday", static_cast<int>(r.clock.weekday))
      .Add("battery_percent", static_cast<int>(s.batteryPercent))
      .Add("temperature_c", TemperatureCelsius(s.temperatureCode))
      .Add("memory_used_percent", used ? Json(*used) : Json())
      .Add("memory_pointer", static_cast<int>(s.memoryPointer))
      .Add("logging", s.loggingState == kLoggingStateLogging)
      .Add("current_buffer", static_cast<int>(s.currentBuffer))
      .Add("logging_timer_mode", static_cast<int>(s.loggingTimerMode))
      .Add("weighting", Cp850ToUtf8(std::string(1, s.frequencyWeighting)))
      .Add("stat_interval_min", static_cast<int>(s.statInterval))
      .Add("baud", r.baud)
      .Add("options", options)
      .Add("buffers", buffers);
}

}  // namespace kx410::batch
