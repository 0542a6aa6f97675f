#pragma once
// The device paths behind COM1 and COM2 kept in a small file of their own,
// so a USB adapter's long /dev/serial/by-id name need not be typed at every
// start. KX410.DEF names the port (COM1 or COM2); this file says which
// device that is on this machine. Lines are "key = value": keys COM1 and
// COM2 (any case), '#' starts a comment, blank lines are skipped, a value
// may stand in double quotes.

#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx410 {

inline constexpr const char* kPortsFileName = "ports.conf";

class PortsFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PortsFile {
  std::filesystem::path path;
  std::map<std::string, std::string> ports;  // "COM1" / "COM2" -> device path
};

// Reads the file's text; `name` is for the messages. Throws PortsFileError
// naming the line of an unknown key, a line without '=', an empty value or
// a line too long for a device path.
std::map<std::string, std::string> ParsePortsFile(std::istream& in, const std::string& name);

// Where the file may be, in order: beside KX410.DEF in the working folder,
// then the user's configuration folder ($XDG_CONFIG_HOME/kx410, else
// ~/.config/kx410).
std::vector<std::filesystem::path> PortsFileCandidates(const std::filesystem::path& workingFolder);

// The first candidate that exists, read whole (the files are not merged:
// the one found is the one that counts), a UTF-8 byte-order mark at its
// start skipped. Nullopt when there is none. Throws PortsFileError for a
// file that exists but is unreadable or wrong, and for one that is no
// settings file: a folder, a FIFO, a device (or a link to one), or one
// larger than a settings file can be.
std::optional<PortsFile> FindPortsFile(const std::vector<std::filesystem::path>& candidates);

// The device path of each port: `base` (the built-in defaults with the
// command line's choices applied), where the file names a port the command
// line did not (`givenOnCommandLine`), the file's path instead.
std::map<std::string, std::string> ResolvePortPaths(std::map<std::string, std::string> base,
                                                    const std::set<std::string>& givenOnCommandLine,
                                                    const std::optional<PortsFile>& file);

}  // namespace kx410
