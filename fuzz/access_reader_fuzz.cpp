// ACCESS.DEF as any file can hold it: the reader always gives codes (an
// unusable file gives none), each empty or three characters, and no code
// matches an empty or blank service code; only a file larger than a
// settings file is refused.

#include "fuzz_support.h"
#include "platform/files.h"
#include "settings/access.h"
#include "settings/definitions.h"

using namespace kx410;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& folder = fuzz::Scratch();
  folder.Put(kAccessCodesFileName, fuzz::Bytes(data, size));
  DiskFiles files(folder.path());
  // A file larger than any settings file is refused, naming it.
  if (size > kSettingsFileLimit) {
    try {
      ReadAccessCodes(files);
      FUZZ_CHECK(false);
    } catch (const DefinitionsError& e) {
      FUZZ_CHECK(std::string(e.what()).find(kAccessCodesFileName) != std::string::npos);
    }
    return 0;
  }
  const AccessCodes codes = ReadAccessCodes(files);
  for (const std::string* code : {&codes.service, &codes.marker}) FUZZ_CHECK(code->empty() || code->size() == 3);
  FUZZ_CHECK(!codes.Service("") && !codes.Markers(""));
  // Items are trimmed before they are cut, so "   TVN" is "TVN", never
  // three blanks.
  FUZZ_CHECK(!codes.Service("   ") && !codes.Markers("   "));
  return 0;
}
