/*
 * Builds the report's page as one string, appended from top to bottom: head and style, the terms,
 * the fleet table, then a section per logger. The small helpers turn optional values and periods
 * into text, and Td escapes such text and wraps it in a table cell, so its callers hand it plain
 * text. Levels arrive already computed and paired with their limits; here they are laid out five
 * to a date and marked where Exceeds says so. Nothing is read or written, so the caller must put
 * the images beside the page under the names given in the sections.
 */
#include "report/html.h"

#include <cstdio>

namespace kx410::report {

namespace {

// The mark of a level that is not given (below the coverage threshold).
const char* const kNoLevel = "–";

// The text is escaped here, so text that has already been through HtmlText would show its entities
// to the reader. cls goes in unescaped and must be a plain literal; null leaves the attribute out.
std::string Td(const std::string& text, const char* cls = nullptr) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + HtmlText(text) + "</td>";
}

std::string Percent(const std::optional<long long>& v) { return v ? std::to_string(*v) : ""; }

// An absent offset gives an empty cell, which keeps it distinct from a measured 0.0.
std::string Seconds(const std::optional<double>& v) {
  if (!v) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", *v);
  return text;
}

std::string Period(const indicators::Period& p) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d", p.start, p.end);
  return text;
}

// Names the limits that were given, in the column order of the daily table. With day and night
// alone the text has the form "Ld ... dB, Ln ... dB".
std::string LimitsText(const Limits& l) {
  std::string text;
  const auto add = [&](const char* name, const std::optional<double>& v) {
    if (!v) return;
    text += (text.empty() ? "" : ", ") + std::string(name) + " " + LimitText(*v) + " dB";
  };
  add("Ld", l.day);
  add("Le", l.evening);
  add("Ln", l.night);
  add("Lden", l.lden);
  add("Ldn", l.ldn);
  return text.empty() ? "none" : text;
}

}  // namespace

// Works in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Single quotes pass through unchanged, so an attribute filled from here must stand in
// double quotes.
std::string HtmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string IndexHtml(const Options& o, const std::string& timeZone, const std::vector<FleetRow>& fleet,
                      const std::vector<LoggerSection>& loggers) {
  const std::string range = DateText(o.from) + " to " + DateText(o.to);
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>Noise report " + HtmlText(range) + "</title>\n";
  h += "<style>\n"
       "body{font-family:'DejaVu Sans',sans-serif;margin:1.5em;color:#222}\n"
       "table{border-collapse:collapse;margin:.5em 0 1.5em}\n"
       "th,td{border:1px solid #bbb;padding:.2em .6em;text-align:right}\n"
       "th:first-child,td:first-child{text-align:left}\n"
       "th{background:#eee}\n"
       "td.exceeds{background:#fbd;font-weight:bold}\n"
       "img{display:block;max-width:100%;height:auto;border:1px solid #ddd}\n"
       "section.logger{margin-top:2em;border-top:2px solid #888}\n"
       "</style>\n</head>\n<body>\n";
  h += "<h1>Noise report, " + HtmlText(range) + "</h1>\n";
  h += "<p class=\"terms\">Local time " + HtmlText(timeZone) + "; day " + Period(o.periods.day) + ", evening " +
       Period(o.periods.evening) + ", night " + Period(o.periods.night) +
       "; levels are energy means of the interval Leq, given where data cover at least " +
       HtmlText(LimitText(o.coverage)) + " of the period; limits: " + HtmlText(LimitsText(o.limits)) + ".</p>\n";

  h +=
      "<h2>Fleet</h2>\n<table class=\"fleet\">\n<tr><th>Logger</th><th>Serial</th><th>Last contact (UTC)</th>"
      "<th>Outcome</th><th>Battery %</th><th>Memory used %</th><th>Clock offset s</th><th>Open alerts</th></tr>\n";
  for (const FleetRow& f : fleet) {
    std::string alerts;
    for (const auto& a : f.openAlerts) alerts += (alerts.empty() ? "" : "; ") + a;
    h += "<tr>" + Td(f.name) + Td(f.serial) + Td(f.lastContactUtc) + Td(f.lastOutcome) +
         Td(Percent(f.batteryPercent)) + Td(Percent(f.memoryUsedPercent)) + Td(Seconds(f.clockOffsetS)) +
         Td(alerts.empty() ? "none" : alerts) + "</tr>\n";
  }
  h += "</table>\n";

  for (size_t n = 0; n < loggers.size(); ++n) {
    const LoggerSection& s = loggers[n];
    // Counted from 1 by position, as WriteHtml counts the image files, so the second section and
    // its images share the number 2.
    const std::string id = "logger-" + std::to_string(n + 1);
    h += "<section class=\"logger\" id=\"" + id + "\">\n<h2>" + HtmlText(s.name) + "</h2>\n";
    h += "<p>" + std::to_string(s.records) + " interval records in the period.</p>\n";
    h += "<h3>Time history</h3>\n<img src=\"" + HtmlText(s.historyImage) + "\" alt=\"Interval Leq and L90 of " +
         HtmlText(s.name) + "\" width=\"960\" height=\"320\">\n";
    h += "<h3>Daily levels</h3>\n<img src=\"" + HtmlText(s.dailyImage) + "\" alt=\"Daily levels of " +
         HtmlText(s.name) + "\" width=\"960\" height=\"320\">\n";
    h +=
        "<table class=\"daily\">\n<tr><th>Date</th><th>Ld</th><th>Le</th><th>Ln</th><th>Lden</th><th>Ldn</th></tr>\n";
    // Five rows per date, in the order DailyRows gives them.
    for (size_t i = 0; i + 4 < s.rows.size(); i += 5) {
      // The bound i + 4 keeps rows[i + k] in range and, unlike size() - 4, does not wrap round on
      // an empty list. With 12 rows, i takes the values 0 and 5, and the last two rows get no
      // line.
      h += "<tr>" + Td(DateText(s.rows[i].date));
      for (size_t k = 0; k < 5; ++k) {
        const TableRow& r = s.rows[i + k];
        const auto exceeds = Exceeds(r);
        h += Td(r.level.db ? LevelText(*r.level.db) : kNoLevel, exceeds && *exceeds ? "exceeds" : nullptr);
      }
      h += "</tr>\n";
    }
    h += "</table>\n<h3>Exceedances</h3>\n";
    std::string table;
    // The level and the limit are dereferenced without a check of their own, which relies on
    // Exceeds answering true only for a row that has both. The rows are gathered apart from the
    // page so that an empty result can become a sentence instead of a bare header.
    for (const TableRow& r : s.rows)
      if (const auto e = Exceeds(r); e && *e)
        table += "<tr>" + Td(DateText(r.date)) + Td(r.indicator) + Td(LevelText(*r.level.db)) +
                 Td(LimitText(*r.limit)) + "</tr>\n";
    if (table.empty()) h += "<p class=\"no-exceedances\">No level above its limit.</p>\n";
    else
      h +=
          "<table class=\"exceedances\">\n<tr><th>Date</th><th>Indicator</th><th>Level dB</th><th>Limit dB</th></tr>\n" +
          table + "</table>\n";
    h += "</section>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace kx410::report
