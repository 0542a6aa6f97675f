#include "batch/ports.h"

#include "common/numbers.h"
#include "platform/posix/launch.h"

namespace kx410::batch {

std::map<std::string, std::string> PortDevices(const std::string& comPortName,
                                               const std::optional<std::string>& port) {
  std::map<std::string, std::string> devices = LaunchOptions{}.ports;
  if (port) devices[UpperCase(Trim(comPortName))] = *port;
  return devices;
}

}  // namespace kx410::batch
