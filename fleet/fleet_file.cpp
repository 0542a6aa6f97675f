/*
 * Turns the text of a fleet file into a checked Fleet, or into one exception that lists the
 * problems found. ParseFleet parses the TOML, then passes its tables to a single Reader, whose
 * typed getters return nullopt both for an absent key and for a bad value, but record a problem
 * only for the bad one. Parsing therefore goes on with defaults after a mistake, and the
 * half-filled Fleet is returned only if the problem list is still empty at the end. ChooseLoggers
 * later narrows the parsed fleet to the names asked for and reports unknown ones through the same
 * exception.
 */
#include "fleet/fleet_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include <toml++/toml.h>

namespace kx410::fleet {

namespace {

// Baud's refusal text spells these rates out again, so a change here needs the same change there.
constexpr std::array<int, 5> kRates = {1200, 2400, 4800, 9600, 19200};

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// Gathers the problems of one file while its tables are read.
class Reader {
 public:
  // Public because ParseFleet appends to it directly when a key is missing and there is no node to
  // take a line from.
  std::vector<FleetProblem> problems;

  void Problem(const toml::node& node, const std::string& key, const std::string& text) {
    problems.push_back({LineOf(node), key, text});
  }

  // Refuses every key of `table` not in `known`.
  void OnlyKeys(const toml::table& table, const std::string& prefix,
                std::initializer_list<std::string_view> known) {
    // The line comes from the key itself, since a value may start on a later line than its key, as
    // the elements of a table do.
    for (auto&& [key, node] : table) {
      bool found = false;
      for (std::string_view k : known) found = found || key.str() == k;
      if (!found)
        problems.push_back(
            {static_cast<int>(key.source().begin.line), prefix + std::string(key.str()), "unknown key"});
    }
  }

  // Both bounds are allowed. The value must be a TOML integer: 60.0 or "60" is refused rather than
  // converted.
  std::optional<int64_t> Integer(const toml::table& table, const std::string& prefix, const char* key, int64_t low,
                                 int64_t high) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    const auto v = node->value_exact<int64_t>();
    if (!v || *v < low || *v > high) {
      Problem(*node, prefix + key,
              "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
      return std::nullopt;
    }
    return v;
  }

  // A positive number, whole or not.
  std::optional<double> Positive(const toml::table& table, const std::string& prefix, const char* key) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    std::optional<double> v;
    // TOML keeps 3 and 3.0 as different types and value_exact does not convert, so both are tried.
    // TOML also allows inf and nan as floats, which the isfinite test below turns away.
    if (const auto i = node->value_exact<int64_t>()) v = static_cast<double>(*i);
    if (const auto d = node->value_exact<double>()) v = *d;
    if (!v || !std::isfinite(*v) || *v <= 0) {
      Problem(*node, prefix + key, "must be a number above 0");
      return std::nullopt;
    }
    return v;
  }

  // An empty text is returned as it is; callers that can't use one test for it themselves.
  std::optional<std::string> Text(const toml::table& table, const std::string& prefix, const char* key) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    const auto v = node->value_exact<std::string>();
    if (!v) {
      Problem(*node, prefix + key, "must be a text in quotes");
      return std::nullopt;
    }
    return v;
  }

  std::optional<bool> Flag(const toml::table& table, const std::string& prefix, const char* key) {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    const auto v = node->value_exact<bool>();
    if (!v) Problem(*node, prefix + key, "must be true or false");
    return v;
  }

  std::optional<int> Baud(const toml::table& table, const std::string& prefix) {
    const toml::node* node = table.get("baud");
    if (!node) return std::nullopt;
    const auto v = node->value_exact<int64_t>();
    // A value that is no integer leaves `v` empty, matches no rate and so ends in the same problem
    // as an unlisted rate such as 14400.
    for (int rate : kRates)
      if (v && *v == rate) return rate;
    Problem(*node, prefix + "baud", "must be 1200, 2400, 4800, 9600 or 19200");
    return std::nullopt;
  }

  // A table in the file's top level; nullptr (and a problem) when the key
  // holds something else.
  const toml::table* Table(const toml::table& top, const char* key) {
    const toml::node* node = top.get(key);
    if (!node) return nullptr;
    if (!node->is_table()) {
      Problem(*node, key, "must be a table ([" + std::string(key) + "])");
      return nullptr;
    }
    return node->as_table();
  }
};

// Plain ASCII ranges, so the locale has no say and the bytes of an accented letter are refused.
// The sync builds log file names from logger names, so '/' must stay out.
bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// What a modem is sent to dial: digits and the dialling characters.
bool DialCharacter(char c) {
  return (c >= '0' && c <= '9') || std::string_view(" ,-()#*+WwPpTt").find(c) != std::string_view::npos;
}

}  // namespace

FleetFileError::FleetFileError(const std::filesystem::path& file, std::vector<FleetProblem> problems)
    : std::runtime_error([&] {
        std::string text;
        for (const FleetProblem& p : problems) {
          if (!text.empty()) text += '\n';
          text += file.string();
          if (p.line > 0) text += ":" + std::to_string(p.line);
          text += ": ";
          if (!p.key.empty()) text += p.key + ": ";
          text += p.text;
        }
        return text;
      }()),
      problems_(std::move(problems)) {}

// Any '=' marks the key=value form of a connection string, so a file path containing one is taken
// for a server too.
bool IsConnectionString(const std::string& store) {
  return store.starts_with("postgresql://") || store.starts_with("postgres://") ||
         store.find('=') != std::string::npos;
}

Fleet ParseFleet(std::string_view text, const std::filesystem::path& file) {
  toml::table top;
  try {
    // The parser stops at its first syntax error, so that problem is reported alone.
    top = toml::parse(text, file.string());
  } catch (const toml::parse_error& e) {
    throw FleetFileError(file, {{static_cast<int>(e.source().begin.line), "", std::string(e.description())}});
  }
  Reader r;
  Fleet fleet;
  fleet.file = file;
  r.OnlyKeys(top, "", {"store", "defaults", "alerts", "logger"});

  const std::string store = r.Text(top, "", "store").value_or("kx410.sqlite");
  // The node exists here: the fallback name isn't empty, so an empty text can only have come from
  // the file.
  if (store.empty()) r.Problem(*top.get("store"), "store", "must not be empty");
  // A relative store is taken from the fleet file's folder, not the working folder:
  // "../data/a.sqlite" in /etc/kx/fleet.toml becomes /etc/data/a.sqlite. An absolute path replaces
  // the folder when joined.
  if (IsConnectionString(store)) fleet.store = store;
  else fleet.store = (std::filesystem::absolute(file).parent_path() / store).lexically_normal().string();

  // Filled before any logger is read, wherever [defaults] stands in the file, because each logger
  // starts as a copy of it.
  LoggerEntry defaults;
  if (const toml::table* t = r.Table(top, "defaults")) {
    r.OnlyKeys(*t, "defaults.", {"baud", "set_clock_if_off_s", "pulse"});
    if (auto baud = r.Baud(*t, "defaults.")) defaults.baud = *baud;
    if (auto s = r.Integer(*t, "defaults.", "set_clock_if_off_s", 1, 86400))
      defaults.setClockIfOffS = static_cast<int>(*s);
    if (auto p = r.Flag(*t, "defaults.", "pulse")) defaults.pulse = *p;
  }

  if (const toml::table* t = r.Table(top, "alerts")) {
    AlertLimits& a = fleet.alerts;
    r.OnlyKeys(*t, "alerts.",
               {"battery_below_percent", "memory_full_within_days", "clock_off_s", "no_contact_hours", "command"});
    if (auto v = r.Integer(*t, "alerts.", "battery_below_percent", 1, 100))
      a.batteryBelowPercent = static_cast<int>(*v);
    a.memoryFullWithinDays = r.Positive(*t, "alerts.", "memory_full_within_days");
    a.clockOffS = r.Positive(*t, "alerts.", "clock_off_s");
    a.noContactHours = r.Positive(*t, "alerts.", "no_contact_hours");
    if (const toml::node* node = t->get("command")) {
      const toml::array* words = node->as_array();
      // Once one word is bad or empty, `good` stays false, so the list gives one problem however
      // many words are wrong.
      bool good = words && !words->empty();
      if (good)
        for (const toml::node& w : *words) {
          const auto s = w.value_exact<std::string>();
          good = good && s && !s->empty();
          if (good) a.command.push_back(*s);
        }
      if (!good) {
        a.command.clear();
        r.Problem(*node, "alerts.command",
                  "must be a list of texts, the program first: [\"/path/to/program\", ...]");
      }
    }
  }

  std::set<std::string> names;
  if (const toml::node* node = top.get("logger")) {
    const toml::array* list = node->as_array();
    if (!list || !list->is_array_of_tables()) {
      r.Problem(*node, "logger", "must be tables ([[logger]])");
      list = nullptr;
    }
    // A null list skips the loop. The as_table() result can be dereferenced because the check
    // above let through only arrays made up of tables.
    for (size_t i = 0; list && i < list->size(); ++i) {
      const toml::table& t = *list->get(i)->as_table();
      // Counted from 1 for the reader: the second table's keys are reported as "logger[2].name"
      // and so on.
      const std::string prefix = "logger[" + std::to_string(i + 1) + "].";
      r.OnlyKeys(t, prefix, {"name", "port", "modem", "pulse", "baud", "set_clock_if_off_s", "worker"});
      LoggerEntry e = defaults;
      e.line = LineOf(t);
      const auto name = r.Text(t, prefix, "name");
      // Text gives nullopt for a missing name and for one of the wrong type; asking the table
      // again keeps the second from being reported as missing too.
      if (!t.get("name")) {
        r.problems.push_back({e.line, prefix + "name", "is missing"});
      } else if (name) {
        // The size counts bytes. Only a well-formed name reaches the set below, so a malformed one
        // repeated isn't also called a duplicate.
        bool good = !name->empty() && name->size() <= 64;
        for (char c : *name) good = good && NameCharacter(c);
        if (!good) r.Problem(*t.get("name"), prefix + "name", "must be 1 to 64 letters, digits, '-', '_' or '.'");
        else if (!names.insert(*name).second)
          r.Problem(*t.get("name"), prefix + "name", "\"" + *name + "\" names another logger too");
        e.name = *name;
      }
      const auto port = r.Text(t, prefix, "port");
      if (!t.get("port")) r.problems.push_back({e.line, prefix + "port", "is missing"});
      else if (port && port->empty()) r.Problem(*t.get("port"), prefix + "port", "must not be empty");
      e.port = port.value_or("");
      if (auto modem = r.Text(t, prefix, "modem")) {
        bool good = !modem->empty();
        for (char c : *modem) good = good && DialCharacter(c);
        if (!good)
          r.Problem(*t.get("modem"), prefix + "modem", "must be a number to dial (digits, spaces, , - W P T)");
        e.modem = modem;
      }
      if (auto p = r.Flag(t, prefix, "pulse")) e.pulse = *p;
      // Only the logger's own pulse = true is refused without a modem. One inherited from
      // [defaults] is let pass, so a fleet can mix dialled and directly wired loggers.
      if (e.pulse && !e.modem && t.get("pulse"))
        r.Problem(*t.get("pulse"), prefix + "pulse", "dials with modem only");
      if (auto baud = r.Baud(t, prefix)) e.baud = *baud;
      if (auto s = r.Integer(t, prefix, "set_clock_if_off_s", 1, 86400)) e.setClockIfOffS = static_cast<int>(*s);
      e.worker = r.Text(t, prefix, "worker").value_or("");
      fleet.loggers.push_back(std::move(e));
    }
  }
  // Added only when nothing else is wrong, as a malformed logger entry already has its own
  // problem.
  if (fleet.loggers.empty() && r.problems.empty()) r.problems.push_back({0, "logger", "the file names no logger"});
  // The sort is stable, so problems on the same line keep the order in which they were found.
  if (!r.problems.empty()) {
    // In the file's order, as a person fixes them.
    std::stable_sort(r.problems.begin(), r.problems.end(),
                     [](const FleetProblem& a, const FleetProblem& b) { return a.line < b.line; });
    throw FleetFileError(file, std::move(r.problems));
  }
  return fleet;
}

// Unknown names are gathered first and thrown together, before anything is chosen.
std::vector<LoggerEntry> ChooseLoggers(const Fleet& fleet, const std::vector<std::string>& names) {
  if (names.empty()) return fleet.loggers;
  std::vector<FleetProblem> missing;
  for (const std::string& n : names) {
    bool found = false;
    for (const LoggerEntry& e : fleet.loggers) found = found || e.name == n;
    if (!found) missing.push_back({0, "", "no logger is called \"" + n + "\""});
  }
  if (!missing.empty()) throw FleetFileError(fleet.file, std::move(missing));
  std::vector<LoggerEntry> chosen;
  // The outer loop gives the file's order and the break keeps a repeated name from choosing a
  // logger twice: names b, a, b from a file listing a, b, c give a, b.
  for (const LoggerEntry& e : fleet.loggers)
    for (const std::string& n : names)
      if (e.name == n) {
        chosen.push_back(e);
        break;
      }
  return chosen;
}

}  // namespace kx410::fleet
