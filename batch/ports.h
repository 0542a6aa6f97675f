#pragma once
// Which device stands behind each COM port name of the definitions file.

#include <map>
#include <optional>
#include <string>

namespace kx410::batch {

// The devices behind "COM1" and "COM2": the console's defaults, with --port
// putting `port` behind the name the definitions file uses.
std::map<std::string, std::string> PortDevices(const std::string& comPortName,
                                               const std::optional<std::string>& port);

}  // namespace kx410::batch
