#include "settings/access.h"

#include "common/failure.h"
#include "common/numbers.h"

namespace kx410 {

namespace {

// Codes have the width of the definitions file's service code; a blank one
// is no code at all.
std::string Code(const std::string& item) { return Trim(item).empty() ? "" : FitText(item, 3); }

}  // namespace

AccessCodes ReadAccessCodes(TextFiles& files) {
  try {
    auto in = files.OpenRead(kAccessCodesFileName);
    AccessCodes codes;
    if (!in->AtEnd()) codes.service = Code(in->ReadItem());
    if (!in->AtEnd()) codes.marker = Code(in->ReadItem());
    return codes;
  } catch (const PlatformError&) {
    return {};
  }
}

}  // namespace kx410
