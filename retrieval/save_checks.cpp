#include "retrieval/save_checks.h"

#include "common/numbers.h"

namespace kx410 {

std::optional<SaveRefusal> BufferRefusal(int64_t buffer, const std::string& typed, const LoggerStatus& status,
                                         bool recycled) {
  if (buffer == 1 && recycled)
    return SaveRefusal{{{1, "Data in Buffer #1 has been Recycled"}, {3, "Use 'Dump ALL' to Retrieve Data"}}, 2000};
  // While logging, the buffer being filled holds data too. A current
  // buffer number beyond the eight buffers (the logger's values are not
  // range-checked) must not let a 9 through: there is no header 9, and
  // its command would be the one for all buffers.
  const int limit = status.currentBuffer + (status.loggingState == kLoggingStateLogging ? 1 : 0);
  if (buffer < 0 || buffer >= limit || buffer > kBufferCount)
    return SaveRefusal{{{2, "No Data in Buffer " + typed}}, 1000};
  return std::nullopt;
}

std::optional<SaveRefusal> FileNameRefusal(const std::string& name) {
  // Refused rather than cleaned up: a name with a separator, a dot or a
  // drive letter ("..\x", "/etc/x", "C:x") could reach outside the data
  // folder, and the operator should know the file is not where he typed.
  if (IsValidDataFileName(name)) return std::nullopt;
  return SaveRefusal{{{1, "Illegal Character in Filename"}, {2, "Use Alphanumeric Characters Only"}}, 3000};
}

int32_t RecordsHeld(int buffer, const LoggerStatus& status, const BufferHeaders& headers, int unitsPerRecord) {
  const auto held = [&](int k) {
    const auto span = static_cast<int16_t>(headers[static_cast<size_t>(k)].bufferEndPtr -
                                           headers[static_cast<size_t>(k)].bufferStartPtr);
    return span > 0 && unitsPerRecord > 0 ? span / unitsPerRecord : 0;
  };
  if (buffer >= 1 && buffer <= kBufferCount) return held(buffer);
  if (buffer != 0) return 0;
  // All the buffers that hold data: those before the current one, and the
  // current one too while it is being filled.
  const int limit = status.currentBuffer + (status.loggingState == kLoggingStateLogging ? 1 : 0);
  int32_t total = 0;
  for (int k = 1; k < limit && k <= kBufferCount; ++k) total += held(k);
  return total;
}

bool IsWhole(const DownloadTally& t) { return t.unreadable == 0 && t.saved >= t.expected; }

std::optional<std::string> ShortfallText(const DownloadTally& t) {
  if (IsWhole(t)) return std::nullopt;
  return "Download Incomplete - " + std::to_string(t.expected) + " Expected, " + std::to_string(t.saved) +
         " Saved, " + std::to_string(t.unreadable) + " Unreadable";
}

std::string SavedReport(int buffer, int32_t records) {
  return NumberText(records) + " Statistics from B" + NumberText(buffer) + " have been saved.";
}

}  // namespace kx410
