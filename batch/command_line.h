#pragma once
// The command line of kx410-batch: the options that stand in for the
// definitions file, and one command with its own arguments. Pure: words in,
// a record (or the reason it is not one) out.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kx410::batch {

// Options, before or after the command; each one left out defaults to what
// the definitions file says.
struct LinkOptions {
  std::optional<std::string> definitionsPath;  // --def
  std::optional<std::string> port;             // --port: device behind the file's COM port
  std::optional<int> baud;                     // --baud
  std::optional<std::string> modemNumber;      // --modem: dial through the modem
  bool pulse = false;                          // --pulse: pulse dialling
  std::optional<std::string> folder;           // --folder: the data path
  std::optional<std::string> log;              // --log: every byte both ways
  bool quiet = false;                          // --quiet: no progress line
  bool dryRun = false;                         // --dry-run: open and close the port, send nothing

  bool operator==(const LinkOptions&) const = default;
};

struct StatusCommand {
  bool json = false;
  bool operator==(const StatusCommand&) const = default;
};

struct ClockCommand {
  bool set = false;
  bool operator==(const ClockCommand&) const = default;
};

struct DownloadCommand {
  int buffer = 0;  // 1..8; 0 for all buffers ("Dump ALL")
  std::string name;
  bool operator==(const DownloadCommand&) const = default;
};

struct ExportCommand {
  std::string dataFile;
  std::optional<std::string> out;  // standard output when absent (or given as "-")
  bool operator==(const ExportCommand&) const = default;
};

// What the plot keys would set; absent values keep the plot's own start
// settings.
struct PlotCommand {
  std::string dataFile;
  std::string png;
  std::optional<int16_t> startLine;
  std::optional<int16_t> intervalCount;
  std::optional<float> scaleMin;
  std::optional<float> scaleMax;
  bool operator==(const PlotCommand&) const = default;
};

// export --store: the store's records instead of a data file's, only the
// rows asked for.
struct StoreExportCommand {
  std::string store;
  std::optional<std::string> serial;
  std::optional<std::string> from;  // UTC, ISO 8601
  std::optional<std::string> to;
  std::optional<std::string> out;
  bool operator==(const StoreExportCommand&) const = default;
};

// Catches the store up on the logger.
struct SyncCommand {
  std::string store = "kx410.sqlite";
  std::optional<int> setClockIfOff;  // seconds
  bool json = false;
  bool files = false;
  bool operator==(const SyncCommand&) const = default;
};

// The serial devices of this machine and the ones behind COM1 and COM2.
struct ListPortsCommand {
  bool operator==(const ListPortsCommand&) const = default;
};

using Command = std::variant<StatusCommand, ClockCommand, DownloadCommand, ExportCommand, PlotCommand,
                             ListPortsCommand, SyncCommand, StoreExportCommand>;

struct CommandLine {
  LinkOptions options;
  bool help = false;
  bool version = false;
  Command command;  // meaningless with help or version
};

// The arguments after the program name. nullopt and the reason in `error`
// for anything the grammar does not allow.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& error);

// The grammar and the options, for --help and after a usage error.
std::string Usage();

}  // namespace kx410::batch
