/*
 * Turns the program's words into a FleetCommandLine in two passes. The loop over the words fills
 * the options and sets aside the command, its operands and the options that belong to certain
 * commands only. Once the command is known, the second part checks that those fit it and builds
 * its record. Whatever the grammar refuses is thrown as a Failure and ends in the one handler at
 * the bottom, which turns it into nullopt and the reason.
 */
#include "fleet/command_line.h"

#include <charconv>

namespace kx410::fleet {

namespace {

// Stays inside the parser: thrown from any depth, the lambdas included, and caught before it
// returns.
struct Failure {
  std::string text;
};

}  // namespace

std::optional<FleetCommandLine> ParseFleetCommandLine(const std::vector<std::string>& args, std::string& error) {
  FleetCommandLine line;
  std::optional<std::string> command;
  std::vector<std::string> operands;
  // Held here and not in a command's record because options may stand before the command, as in
  // "--json sync", when it is not yet known whether they fit.
  bool json = false, all = false;
  std::optional<std::string> prometheus;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& w = args[i];
      // Takes the next word whatever it looks like and moves i past it, so the loop does not read
      // it again: "--fleet --json" names a fleet file "--json" and does not ask for JSON.
      auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) throw Failure{w + " needs a value"};
        return args[++i];
      };
      if (w == "--help" || w == "-h") line.help = true;
      else if (w == "--version") line.version = true;
      else if (w == "--fleet") line.options.fleetFile = value();
      else if (w == "--jobs") {
        const std::string v = value();
        int n = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // The end check refuses trailing characters: "4x" parses as 4 but stops before the x. A
        // number too large for int comes back as an error in ec. 0 is refused too, so "one per
        // port" is had only by leaving the option out.
        if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 1000)
          throw Failure{"--jobs must be a number from 1 to 1000, not \"" + v + "\""};
        line.options.jobs = n;
      } else if (w == "--quiet") line.options.quiet = true;
      else if (w == "--log-dir") line.options.logDir = value();
      else if (w == "--no-wait") line.options.noWait = true;
      else if (w == "--worker") {
        const std::string v = value();
        if (v.empty() || v.size() > 64) throw Failure{"--worker must be a name of 1 to 64 characters"};
        line.options.worker = v;
      } else if (w == "--lease") {
        const std::string v = value();
        int n = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 86400)
          throw Failure{"--lease must be a number of seconds from 1 to 86400, not \"" + v + "\""};
        line.options.leaseS = n;
      } else if (w == "--json") json = true;
      else if (w == "--all") all = true;
      else if (w == "--prometheus") prometheus = value();
      else if (w.starts_with("-")) throw Failure{"unknown option " + w};
      else if (!command) command = w;
      else operands.push_back(w);
    }
    // Before the command check, so "--help" alone is enough. The words were all read first, so an
    // unknown option beside it still fails. The command is then the variant's default,
    // CheckCommand, even if another was typed: look at help and version before command.
    if (line.help || line.version) return line;
    if (!command) throw Failure{"no command given"};
    // An option the command has no use for is an error and is not silently dropped.
    auto refuse = [&](bool given, const char* option) {
      if (given) throw Failure{std::string(option) + " does not go with " + *command};
    };
    if (*command == "check") {
      refuse(json, "--json");
      refuse(all, "--all");
      refuse(prometheus.has_value(), "--prometheus");
      if (!operands.empty()) throw Failure{"check takes no names"};
      line.command = CheckCommand{};
    } else if (*command == "sync") {
      refuse(all, "--all");
      refuse(prometheus.has_value(), "--prometheus");
      // The names go on unchecked against the fleet, and an empty list stands for every logger.
      line.command = SyncCommand{operands, json};
    } else if (*command == "status") {
      refuse(all, "--all");
      if (!operands.empty()) throw Failure{"status takes no names"};
      line.command = StatusCommand{json, prometheus};
    } else if (*command == "alerts") {
      refuse(json, "--json");
      refuse(prometheus.has_value(), "--prometheus");
      if (!operands.empty()) throw Failure{"alerts takes no names"};
      line.command = AlertsCommand{all};
    } else {
      throw Failure{"unknown command \"" + *command + "\""};
    }
  } catch (const Failure& f) {
    error = f.text;
    return std::nullopt;
  }
  return line;
}

// The defaults quoted in this text, fleet.toml and 600 seconds, are written out by hand and must
// follow FleetOptions when it changes.
std::string FleetUsage() {
  return "Usage: kx410-fleet [--fleet FILE] [--jobs N] [--quiet] [--log-dir DIR] [--no-wait]\n"
         "                   [--worker NAME [--lease SECONDS]] COMMAND\n"
         "  kx410-fleet check                  read and check the fleet file and the store; dial nothing\n"
         "  kx410-fleet sync [--json] [NAME...] sync every logger (or the named ones) into the store\n"
         "  kx410-fleet status [--json] [--prometheus FILE]\n"
         "                                     the fleet as the store last saw it, without dialling\n"
         "  kx410-fleet alerts [--all]         open alerts (with --all, cleared ones too)\n"
         "Options:\n"
         "  --fleet FILE     the fleet file (default fleet.toml in the current folder)\n"
         "  --jobs N         loggers linked at once, at most (default: one per port)\n"
         "  --quiet          no line on the error stream as each logger ends\n"
         "  --log-dir DIR    each logger's traffic into a file of its own in DIR\n"
         "  --no-wait        end at once (4) when another sync of the fleet holds the store's lock\n"
         "  --worker NAME    this host among several sharing the fleet through a shared store: a logger\n"
         "                   is polled only under its lease, one another worker holds is skipped\n"
         "  --lease SECONDS  how long a taken logger stays this worker's, renewed while it runs (600)\n"
         "  --json           one JSON document instead of the table\n"
         "  --prometheus F   also write the node exporter's text file F (replaced whole)\n"
         "  --all            cleared alerts too\n"
         "  --help, --version\n"
         "Exit status: 0 done (every logger answered), 1 a logger failed, 2 usage or fleet file,\n"
         "  4 the store's fleet lock is held (--no-wait), 5 the store cannot be read or written.\n";
}

}  // namespace kx410::fleet
