#include "platform/posix/ports_file.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "common/failure.h"
#include "platform/files.h"

#include "common/numbers.h"

namespace kx410 {

namespace {

// A device path is at most PATH_MAX long; a longer line is no line of this
// file.
constexpr size_t kLongestLine = 4096 + 64;

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::map<std::string, std::string> ParsePortsFile(std::istream& in, const std::string& name) {
  std::map<std::string, std::string> ports;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::string where = name + " line " + std::to_string(lineNo);
    if (line.size() > kLongestLine)
      throw PortsFileError(where + " is longer than " + std::to_string(kLongestLine) + " characters");
    // A '#' inside a quoted value belongs to the value.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == '#' && !quoted) {
        line.resize(i);
        break;
      }
    }
    line = Trim(line);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      throw PortsFileError(where + ": expected \"COM1 = /dev/...\", found \"" + VisibleText(line) + "\"");
    std::string key = Trim(line.substr(0, eq));
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (key != "COM1" && key != "COM2")
      throw PortsFileError(where + ": unknown key \"" + VisibleText(Trim(line.substr(0, eq))) +
                           "\" (the keys are COM1 and COM2)");
    if (value.empty()) throw PortsFileError(where + ": " + key + " needs a device path");
    ports[key] = value;
  }
  return ports;
}

std::vector<std::filesystem::path> PortsFileCandidates(const std::filesystem::path& workingFolder) {
  std::vector<std::filesystem::path> out{workingFolder / kPortsFileName};
  // The console's own settings come from KX410.DEF only, and it reads no
  // environment variables. This file is the platform's convenience for
  // naming devices, and finding a user's configuration folder needs
  // XDG_CONFIG_HOME or HOME: the one place these are read.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && *xdg == '/') out.push_back(std::filesystem::path(xdg) / "kx410" / kPortsFileName);
  else if (home != nullptr && *home != 0)
    out.push_back(std::filesystem::path(home) / ".config" / "kx410" / kPortsFileName);
  return out;
}

std::optional<PortsFile> FindPortsFile(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& path : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    // Read whole and bounded: a link to /dev/zero, a FIFO or a folder of
    // this name is refused, not read for ever, waited on or passed over.
    std::string text;
    try {
      text = ReadSettingsFile(path);
    } catch (const PlatformError& e) {
      if (e.code() == kFileNotFound) continue;  // gone since it was looked for
      throw PortsFileError(e.detail().find(path.string()) == 0 ? e.detail()
                                                               : path.string() + " cannot be read: " + e.detail());
    }
    std::istringstream in(text);
    return PortsFile{path, ParsePortsFile(in, path.string())};
  }
  return std::nullopt;
}

std::map<std::string, std::string> ResolvePortPaths(std::map<std::string, std::string> base,
                                                    const std::set<std::string>& givenOnCommandLine,
                                                    const std::optional<PortsFile>& file) {
  if (file) {
    for (const auto& [port, path] : file->ports)
      if (!givenOnCommandLine.contains(port)) base[port] = path;
  }
  return base;
}

}  // namespace kx410
