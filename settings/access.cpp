#include "settings/access.h"

#include "common/failure.h"
#include "common/numbers.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

// Codes have the width of the definitions file's service code; blanks
// around one are no part of it (a hand edit), and a blank one is no code.
std::string Code(const std::string& item) {
  const std::string code = Trim(item);
  return code.empty() ? "" : FitText(code, 3);
}

}  // namespace

AccessCodes ReadAccessCodes(TextFiles& files) {
  std::unique_ptr<TextReader> in;
  try {
    in = files.OpenSettings(kAccessCodesFileName);
  } catch (const NotASettingsFile& e) {
    // Something that is no settings file at all is an administrator's
    // mistake, and is said.
    throw DefinitionsError(std::string(kAccessCodesFileName) + " cannot be used: " + e.detail());
  } catch (const PlatformError&) {
    // Missing, or not readable by this user (the site's codes are kept
    // from most users): no codes.
    return {};
  }
  try {
    AccessCodes codes;
    if (!in->AtEnd()) codes.service = Code(in->ReadItem());
    if (!in->AtEnd()) codes.marker = Code(in->ReadItem());
    return codes;
  } catch (const PlatformError&) {
    return {};
  }
}

}  // namespace kx410
