#pragma once
// The access codes: the service engineer's code that unlocks the service
// and tape data pages, and the maker's code that shows marker lines in data
// files. The operator's definitions file holds the code in use
// (`serviceCode`); the codes it is compared with are settings of their own,
// kept in ACCESS.DEF beside the definitions file, never built into the
// program. Without that file nothing is unlocked.

#include <string>

#include "platform/files.h"

namespace kx410 {

inline constexpr const char* kAccessCodesFileName = "ACCESS.DEF";

struct AccessCodes {
  std::string service;  // empty: no service access
  std::string marker;   // empty: no marker lines

  // Whether an operator's service code unlocks each; an empty or blank
  // code never matches.
  bool Service(const std::string& code) const { return Matches(service, code); }
  bool Markers(const std::string& code) const { return Service(code) || Matches(marker, code); }

 private:
  static bool Matches(const std::string& mine, const std::string& code) {
    return mine.find_first_not_of(' ') != std::string::npos && code == mine;
  }
};

// Two lines, each a quoted text of three characters: the service code, then
// the marker code. A missing or unreadable file gives no codes; one that is
// no settings file (a folder, a FIFO, a device, far too large) throws
// DefinitionsError naming it.
AccessCodes ReadAccessCodes(TextFiles& files);

}  // namespace kx410
