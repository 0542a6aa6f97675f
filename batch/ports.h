#pragma once
// Which device stands behind each COM port name of the definitions file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kx410::batch {

// The devices behind "COM1" and "COM2" as the console finds them: its
// defaults, the ports.conf it reads (beside the definitions file in use, in
// `definitionsFolder`, or the user's), and --port putting `port` behind the name the definitions
// file uses, over both. Throws PortsFileError for a ports.conf that is wrong.
std::map<std::string, std::string> PortDevices(const std::string& comPortName,
                                               const std::optional<std::string>& port,
                                               const std::filesystem::path& definitionsFolder);

}  // namespace kx410::batch
