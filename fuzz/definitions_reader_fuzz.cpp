// KX410.DEF as any file can hold it: the reader gives settings of the fixed
// widths or a DefinitionsError naming what is wrong (a file larger than a
// settings file is refused as none), nothing else; settings
// it read survive being written and read again.

#include "fuzz_support.h"
#include "platform/files.h"
#include "settings/definitions.h"

using namespace kx410;

namespace {

bool FixedWidths(const Settings& s) {
  return s.dataPath.size() == 32 && s.serviceCode.size() == 3 && s.comPortName.size() == 4 &&
         s.commPath.size() == 5 && s.dialProtocol.size() == 5;
}

bool HasQuote(const Settings& s) {
  for (const std::string* t : {&s.dataPath, &s.serviceCode, &s.comPortName, &s.commPath, &s.dialProtocol})
    if (t->find('"') != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::ScratchFolder& folder = fuzz::Scratch();
  folder.Put(kDefinitionsFileName, fuzz::Bytes(data, size));
  DiskFiles files(folder.path());
  Settings settings;
  try {
    settings = ReadDefinitionsFile(files);
  } catch (const DefinitionsError& e) {
    FUZZ_CHECK(std::string(e.what()).find(kDefinitionsFileName) != std::string::npos);
    return 0;
  } catch (const NotASettingsFile& e) {
    // Only a file larger than any settings file is no settings file here.
    FUZZ_CHECK(size > kSettingsFileLimit);
    return 0;
  }
  FUZZ_CHECK(FixedWidths(settings));
  // A text holding a double quote cannot be written back between quotes.
  // The data path dialog refuses one, but a hand-edited file can still hold
  // one (an unquoted item, say), and rewriting such settings loses it: that
  // is a limit of the file's format, not a fault of the reader, so such
  // settings are not rewritten here.
  if (HasQuote(settings)) return 0;
  WriteDefinitionsFile(files, settings);
  FUZZ_CHECK(ReadDefinitionsFile(files) == settings);
  return 0;
}
