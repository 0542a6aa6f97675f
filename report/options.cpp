/*
 * Turns the command's words into an Options record, or into nullopt with a reason in error.
 * ParseOptions walks the words once, letting an option consume the words that follow it, and
 * passes the values to small parsers that must use up their whole text. Checks that involve
 * several options wait until the walk is over, so options may come in any order. A single-valued
 * option given twice keeps its last value, while logger names add up.
 */
#include "report/options.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

namespace kx410::report {

namespace {

// The peek refuses anything after the date, so "2026-06-01x" fails although its start parses. ok()
// refuses dates the calendar lacks, such as 30 February.
std::optional<date::year_month_day> ParseDate(const std::string& text) {
  std::istringstream in(text);
  date::year_month_day ymd{};
  in >> date::parse("%F", ymd);
  if (in.fail() || in.peek() != std::char_traits<char>::eof() || !ymd.ok()) return std::nullopt;
  return ymd;
}

// Also reads the coverage fraction, so no range is applied here. from_chars ignores the locale and
// takes neither leading spaces nor a plus sign; "55" passes, while "+55" and "55dB" do not.
std::optional<double> ParseDecibels(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Limits> ParseLimits(const std::string& text) {
  Limits limits;
  size_t at = 0;
  // The comparison is <= so that the empty item after a trailing comma is still looked at and
  // refused for want of "=". Empty text is refused the same way. For "day=55,ldn=50", 13
  // characters long, at goes 0, 7, 14 and the loop ends.
  while (at <= text.size()) {
    // find gives npos for the last item; min turns that into the end of the text, which also keeps
    // comma + 1 from wrapping to 0.
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = item.substr(0, eq);
    const auto value = ParseDecibels(item.substr(eq + 1));
    if (!value) return std::nullopt;
    // Keys must match exactly, case included. A key given twice overwrites its slot, so the later
    // value holds.
    std::optional<double>* slot = key == "day"       ? &limits.day
                                  : key == "evening" ? &limits.evening
                                  : key == "night"   ? &limits.night
                                  : key == "lden"    ? &limits.lden
                                  : key == "ldn"     ? &limits.ldn
                                                     : nullptr;
    if (!slot) return std::nullopt;
    *slot = value;
    at = comma + 1;
  }
  return limits;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  if (args.empty() || (args[0] != "indicators" && args[0] != "html")) {
    error = "report needs \"indicators\" or \"html\"";
    return std::nullopt;
  }
  o.kind = args[0] == "html" ? Kind::Html : Kind::Indicators;
  bool haveFrom = false, haveTo = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the value, so the loop's own step then lands on the next option. The value is
    // taken as it stands, which lets "--out -" through. The reference a stays on the option's
    // word, so messages still name the option after i has moved.
    const auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    const auto bad = [&](const std::string& v) {
      error = "bad value for " + a + ": \"" + v + "\"";
      return std::nullopt;
    };
    if (a == "--from" || a == "--to") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto d = ParseDate(*v);
      if (!d) return bad(*v);
      (a == "--from" ? o.from : o.to) = *d;
      (a == "--from" ? haveFrom : haveTo) = true;
    } else if (a == "--logger") {
      // One name or several, up to the next option.
      const size_t before = o.loggers.size();
      while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) o.loggers.push_back(args[++i]);
      // Compared with the count before this option, not with zero, so that a bare --logger is
      // caught even when an earlier one gave names.
      if (o.loggers.size() == before) {
        error = "--logger needs a name";
        return std::nullopt;
      }
    } else if (a == "--timezone") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      o.timeZone = *v;
    } else if (a == "--day" || a == "--evening" || a == "--night") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto p = indicators::ParsePeriod(*v);
      if (!p) return bad(*v);
      (a == "--day" ? o.periods.day : a == "--evening" ? o.periods.evening : o.periods.night) = *p;
    } else if (a == "--coverage") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto c = ParseDecibels(*v);
      // Both ends are allowed: 0 and 1 pass, 1.01 does not.
      if (!c || *c < 0 || *c > 1) return bad(*v);
      o.coverage = *c;
    } else if (a == "--limits") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto l = ParseLimits(*v);
      if (!l) return bad(*v);
      o.limits = *l;
    } else if (a == "--out") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      o.out = *v;
    } else if (a == "--hourly" && o.kind == Kind::Indicators) {
      o.hourly = true;
    } else if (a == "--json" && o.kind == Kind::Indicators) {
      o.json = true;
    } else {
      // --hourly and --json also end up here for the html kind, because their branches ask for
      // Kind::Indicators. That works because the kind is settled from the first word, before the
      // loop.
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  if (!haveFrom || !haveTo) {
    error = "report needs --from and --to";
    return std::nullopt;
  }
  // Equal dates pass and ask for a report of one day.
  if (date::sys_days{o.to} < date::sys_days{o.from}) {
    error = "--to comes before --from";
    return std::nullopt;
  }
  if (o.kind == Kind::Html && !o.out) {
    error = "report html needs --out DIR";
    return std::nullopt;
  }
  // Checked once the three periods are final, since moving one boundary takes two options: a day
  // of 07-20 needs an evening that starts at 20, and neither fits without the other.
  if (const std::string why = indicators::CheckPeriods(o.periods); !why.empty()) {
    error = "the periods do not make a day: " + why;
    return std::nullopt;
  }
  return o;
}

std::string Usage() {
  return "report indicators --from DATE --to DATE [--logger NAME...] [--timezone TZ] [--day HH-HH]\n"
         "                  [--evening HH-HH] [--night HH-HH] [--coverage F]\n"
         "                  [--limits day=55,evening=50,night=45,lden=55] [--hourly] [--out FILE|-] [--json]\n"
         "report html --from DATE --to DATE --out DIR [--logger NAME...] [--timezone TZ] [--day HH-HH]\n"
         "            [--evening HH-HH] [--night HH-HH] [--coverage F] [--limits ...]\n";
}

}  // namespace kx410::report
