// The 16-byte settings block of "h" and "i": a block of 16 or more bytes
// decodes, and encoding it gives its 16 bytes back; fewer bytes decode to
// nothing.

#include <vector>

#include "fuzz_support.h"
#include "link/codec.h"
#include "measurement/codec.h"

using namespace kx410;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes = fuzz::Bytes(data, size);
  const auto block = DecodeSettingsBlock(bytes);
  FUZZ_CHECK(block.has_value() == (size >= kSettingsBlockSize));
  if (!block) return 0;
  FUZZ_CHECK(EncodeSettingsBlock(*block) == std::vector<uint8_t>(bytes.begin(), bytes.begin() + kSettingsBlockSize));
  for (int16_t channel : block->analogChannel) FUZZ_CHECK(StatisticName(channel).size() == 4);
  return 0;
}
