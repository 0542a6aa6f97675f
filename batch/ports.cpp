#include "batch/ports.h"

#include "common/numbers.h"
#include "platform/posix/launch.h"
#include "platform/posix/ports_file.h"

namespace kx410::batch {

std::map<std::string, std::string> PortDevices(const std::string& comPortName,
                                               const std::optional<std::string>& port,
                                               const std::filesystem::path& workingFolder) {
  std::map<std::string, std::string> devices = LaunchOptions{}.ports;
  std::set<std::string> given;
  if (port) {
    const std::string name = UpperCase(Trim(comPortName));
    devices[name] = *port;
    given.insert(name);
  }
  return ResolvePortPaths(devices, given, FindPortsFile(PortsFileCandidates(workingFolder)));
}

}  // namespace kx410::batch
