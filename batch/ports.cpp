/*
 * Works out the device behind each port name from built-in defaults, a ports.conf and --port, once
 * for commands that link and once for the listing, which also tells where each device came from.
 * Both start from the defaults, record the names set by --port and leave the merging to
 * ResolvePortPaths, so a change to the precedence has to be made in both.
 */
#include "batch/ports.h"

#include "batch/outcome.h"
#include "batch/run.h"
#include "common/numbers.h"
#include "platform/posix/launch.h"
#include "platform/posix/port_list.h"
#include "platform/posix/ports_file.h"

namespace kx410::batch {

std::map<std::string, std::string> PortDevices(const std::string& comPortName,
                                               const std::optional<std::string>& port,
                                               const std::filesystem::path& definitionsFolder) {
  std::map<std::string, std::string> devices = LaunchOptions{}.ports;
  std::set<std::string> given;
  if (port) {
    // Trimmed and in capitals, " com2 " replaces the COM2 entry instead of adding a second one
    // beside it.
    const std::string name = UpperCase(Trim(comPortName));
    devices[name] = *port;
    given.insert(name);
  }
  return ResolvePortPaths(devices, given, FindPortsFile(PortsFileCandidates(definitionsFolder)));
}

int RunListPorts(const ListPortsCommand&, Run& run) {
  // Without a definitions file the list still helps to write one: --port
  // then stands behind COM1, the console's first port.
  const auto settings = run.ReadSettings(/*required=*/run.line.options.definitionsPath.has_value());
  const std::string comPort = settings ? UpperCase(Trim(settings->comPortName)) : "COM1";
  std::optional<PortsFile> file;
  try {
    file = FindPortsFile(PortsFileCandidates(run.DefinitionsFolder()));
  } catch (const PortsFileError& e) {
    // Rethrown as a settings problem, as the linked commands do with the same error.
    throw SettingsProblem{e.what()};
  }
  std::map<std::string, std::string> devices = LaunchOptions{}.ports;
  std::set<std::string> given;
  if (run.line.options.port) {
    devices[comPort] = *run.line.options.port;
    given.insert(comPort);
  }
  devices = ResolvePortPaths(devices, given, file);
  std::map<std::string, std::string> sourceOf;
  for (const auto& [name, path] : devices) {
    // Tested in order of precedence: a name set by --port and also in ports.conf is shown as
    // "--port".
    if (given.contains(name)) sourceOf[name] = "--port";
    else if (file && file->ports.contains(name)) sourceOf[name] = file->path.string();
    else sourceOf[name] = "default";
  }
  if (run.env.serialDevices) run.env.out << "Serial devices:\n" << run.env.serialDevices();
  run.env.out << "The ports (" << (settings ? "KX410.DEF links on " + comPort : std::string("no KX410.DEF"))
              << "):\n"
              << FormatPortChoices(devices, sourceOf);
  return kExitDone;
}

}  // namespace kx410::batch
