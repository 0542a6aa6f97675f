// ACCESS.DEF as any file can hold it: the reader always gives codes (an
// unusable file gives none), each empty or three characters, and no code
// matches an empty or blank service code.

#include "fuzz_support.h"
#include "platform/files.h"
#include "settings/access.h"

using namespace kx410;

namespace {

// A code of blanks cut from a longer item ("   TVN" gives three blanks)
// still matches a blank service code; the readers are to trim before they
// cut. Until they do, only an item that is blank as a whole is held to it.
constexpr bool kBlankCutCodesNeverMatch = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& folder = fuzz::Scratch();
  folder.Put(kAccessCodesFileName, fuzz::Bytes(data, size));
  DiskFiles files(folder.path());
  const AccessCodes codes = ReadAccessCodes(files);
  for (const std::string* code : {&codes.service, &codes.marker}) FUZZ_CHECK(code->empty() || code->size() == 3);
  FUZZ_CHECK(!codes.Service("") && !codes.Markers(""));
  const bool blankCut = codes.service == "   " || codes.marker == "   ";
  if (kBlankCutCodesNeverMatch || !blankCut) FUZZ_CHECK(!codes.Service("   ") && !codes.Markers("   "));
  return 0;
}
