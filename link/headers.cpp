// The buffer header exchange: digit "1".."8" reads header k, the byte
// 56 + k writes its host-side part.

#include "link/codec.h"
#include "link/link.h"
#include "runtime/runtime.h"

namespace kx410 {

namespace {

constexpr int kHeaderBudget = 100;  // polls of 100 ms: about 11 s
constexpr int kHeaderPauseMs = 100;

}  // namespace

std::optional<std::string> Link::ReadTitle(int& budget) {
  // At most 42 characters are taken; a longer title leaves the rest to be
  // read as time bytes, the layout being positional. (A title of exactly 42
  // still has its 13 to come: ReadBufferHeader looks at that byte.)
  std::string title;
  while (title.size() < kTitleLength) {
    const auto b = ReadArriving(1, budget, kHeaderPauseMs);
    if (!b) return std::nullopt;
    if ((*b)[0] == 13) break;
    title += TextCharacter((*b)[0]);
  }
  return title;
}

void Link::Refresh() {
  ReadLoggerStatus();
  RefreshBuffers();
}

void Link::RefreshBuffers() {
  if (linkState == 0) return;
  for (int k = 1; k <= status.currentBuffer && k <= kBufferCount; ++k) ReadBufferHeader(k);
  ShowBufferPanel();
}

void Link::ReadBufferHeader(int k) {
  if (linkState == 0 || k < 1 || k > kBufferCount) return;
  DrainInput();
  SendCommand(ReadHeaderCommand(k));
  // Only the first 21 bytes are waited for; the rest is read as it arrives,
  // within a budget of its own, so a logger that falls silent in the middle
  // of a header leaves the old header in place instead of hanging.
  if (PollForReply(21, kHeaderBudget, kHeaderPauseMs, PollOrder::TestFirst) != 0) {
    int budget = kHeaderBudget;
    const bool stl = options.optStlHistory() != 0;
    if (std::optional<std::string> title = ReadTitle(budget)) {
      const size_t rest = kHeaderFixedPart + (stl ? kHeaderStlPart : 0);
      // After a full-length title a 13 that follows ends it; any other byte
      // is the first field of a title that ran longer.
      std::optional<std::vector<uint8_t>> bytes = std::vector<uint8_t>{};
      if (title->size() == kTitleLength) {
        bytes = ReadArriving(1, budget, kHeaderPauseMs);
        if (bytes && (*bytes)[0] == 13) bytes->clear();
      }
      const auto more = bytes ? ReadArriving(rest - bytes->size(), budget, kHeaderPauseMs) : std::nullopt;
      if (more) {
        bytes->insert(bytes->end(), more->begin(), more->end());
        if (auto header = DecodeHeaderFixedPart(*bytes, stl, std::move(*title))) headers[k] = std::move(*header);
      }
    }
  }
  ShowMessage("", 0);
}

void Link::WriteBufferHeader(int k, const BufferHeader& header) {
  if (k < 1 || k > kBufferCount) return;
  headers[static_cast<size_t>(k)] = header;
  WriteBufferHeader(k);
}

void Link::RollBackTo(int k) {
  status.currentBuffer = static_cast<int16_t>(k);
  BufferHeader& header = headers.at(static_cast<size_t>(k));
  status.memoryPointer = k == 1 ? 0 : header.bufferStartPtr;
  header.bufferEndPtr = status.memoryPointer;
  WriteLoggerStatus();
}

void Link::WriteBufferHeader(int k) {
  if (linkState == 0 || k < 1 || k > kBufferCount) return;
  const WireItems items = EncodeHeaderItems(k, headers[k], status);
  // The logger takes 200 ms to prepare after the command byte, then 5 ms
  // per item.
  SendItems(WireItems(items.begin(), items.begin() + 1), 200, true);
  SendItems(WireItems(items.begin() + 1, items.end()), 5, false);
  ShowMessage("", 0);
}

}  // namespace kx410
