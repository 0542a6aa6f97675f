// The logger's status, clock, options and buffer header replies, as any
// bytes the line can bring: every decoder returns, the status block comes
// back byte for byte through its encoder, and the header texts keep their
// fixed widths.

#include <array>
#include <vector>

#include "fuzz_support.h"
#include "link/codec.h"

using namespace kx410;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes = fuzz::Bytes(data, size);

  const LoggerStatus status = DecodeStatus(bytes);
  if (size >= kStatusBlockSize) {
    std::vector<uint8_t> wire;
    for (const auto& item : EncodeStatusItems(status)) wire.insert(wire.end(), item.begin(), item.end());
    FUZZ_CHECK(wire == std::vector<uint8_t>(bytes.begin(), bytes.begin() + kStatusBlockSize));
  }
  FUZZ_CHECK(StatusWordText(status).size() >= 13);
  // "###.#", or "%" and the wider figure, as the PC printed a number too
  // wide for its field.
  const std::string temperature = TemperatureText(status.temperatureCode);
  FUZZ_CHECK(temperature.size() == 5 || (temperature.size() > 5 && temperature[0] == '%'));

  LoggerClock clock;
  DecodeClock(bytes, clock);

  const LoggerOptions options = DecodeOptions(bytes);
  for (int group : {options.serialPart1, options.serialPart2, options.serialPart3})
    FUZZ_CHECK(SerialGroup(group).size() >= 2);
  if (const auto height = MemoryGaugeHeight(status.memoryPointer, options.optExtendedMemory()))
    FUZZ_CHECK(*height >= 0 && *height <= 100);
  const Endurance e = EstimateEndurance(status.batteryPercent, status.memoryPointer,
                                        options.optExtendedMemory(), options.optStlHistory() != 0,
                                        size > 16 ? bytes[16] : 0, status.statInterval);
  FUZZ_CHECK(!e.text.empty());

  // A header reply: the title up to the byte 13 (at most 42 characters are
  // taken, as the link reads it), then the fixed part.
  size_t titleEnd = 0;
  std::string title;
  while (titleEnd < size && title.size() < kTitleLength) {
    const uint8_t b = bytes[titleEnd++];
    if (b == 13) break;
    title += static_cast<char>(b);
  }
  for (bool stl : {false, true}) {
    const auto rest = bytes.subspan(titleEnd);
    const auto header = DecodeHeaderFixedPart(rest, stl, title);
    const size_t needed = kHeaderFixedPart + (stl ? kHeaderStlPart : 0);
    FUZZ_CHECK(header.has_value() == (rest.size() >= needed));
    if (!header) continue;
    FUZZ_CHECK(header->bufferTitle == title);
    FUZZ_CHECK(header->bufferStartTime.size() == 8 && header->bufferStopTime.size() == 8);
    FUZZ_CHECK(header->bufferStartDate.size() == 10 && header->bufferStopDate.size() == 10);
    FUZZ_CHECK(ShortDate(header->bufferStartDate).size() <= 10);
    // The write of the same header: the buffer byte, each title character,
    // 13, four words and five bytes.
    const WireItems items = EncodeHeaderItems(1, *header, status);
    FUZZ_CHECK(items.size() == 1 + title.size() + 1 + 4 + 5);
    for (size_t i = 0; i < title.size(); ++i)
      FUZZ_CHECK(items[1 + i] == std::vector<uint8_t>{static_cast<uint8_t>(title[i])});
  }
  return 0;
}
