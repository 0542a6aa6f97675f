// The frames of a streamed download. The first byte chooses how the line
// cuts the stream into reads and what the rest is: even, the rest is a run
// of whole records, framed as the logger sends them, which must come back
// record for record with nothing unreadable; odd, the rest is any stream at
// all, whose records must each be 19 bytes that follow a ">" in it, and
// whose bytes are all used up once the line has gone quiet.

#include <algorithm>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "retrieval/stream_frames.h"

using namespace kx410;

namespace {

// Whether `record` stands in `stream` right after a ">".
bool FollowsALead(const std::vector<uint8_t>& stream, const StreamFrames::Record& record) {
  for (size_t at = 0; at + 1 + kRecordSize <= stream.size(); ++at)
    if (stream[at] == kRecordLead && std::equal(record.begin(), record.end(), stream.begin() + 1 + at))
      return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes = fuzz::Bytes(data, size);
  if (bytes.empty()) return 0;
  const uint8_t mode = bytes[0];
  const auto rest = bytes.subspan(1);
  const bool whole = mode % 2 == 0;
  const size_t chunk = 1 + mode / 2 % 41;

  std::vector<uint8_t> stream;
  std::vector<StreamFrames::Record> sent;
  if (whole) {
    for (size_t at = 0; at + kRecordSize <= rest.size(); at += kRecordSize) {
      StreamFrames::Record r{};
      std::copy_n(rest.begin() + static_cast<std::ptrdiff_t>(at), kRecordSize, r.begin());
      sent.push_back(r);
      stream.push_back(kRecordLead);
      stream.insert(stream.end(), r.begin(), r.end());
    }
    stream.push_back(kDownloadEnd);
  } else {
    stream.assign(rest.begin(), rest.end());
  }

  StreamFrames frames;
  std::vector<StreamFrames::Record> got;
  const auto drain = [&](bool quiet) {
    for (;;) {
      const auto due = whole ? std::optional<int32_t>(static_cast<int32_t>(sent.size() - got.size()))
                             : std::nullopt;
      const StreamFrames::Next next = frames.Take(quiet, due);
      if (next.kind != StreamFrames::Kind::Record) return next.kind;
      got.push_back(next.record);
    }
  };
  StreamFrames::Kind last = StreamFrames::Kind::NeedMore;
  for (size_t at = 0; at < stream.size(); at += chunk) {
    frames.Add(std::span<const uint8_t>(stream).subspan(at, std::min(chunk, stream.size() - at)));
    last = drain(false);
  }
  if (whole) {
    FUZZ_CHECK(got == sent);
    FUZZ_CHECK(last == StreamFrames::Kind::EndMark);
    FUZZ_CHECK(frames.unreadable() == 0);
    return 0;
  }
  last = drain(true);
  while (frames.Remaining()) {
  }
  for (const auto& r : got) FUZZ_CHECK(FollowsALead(stream, r));
  // Quiet, nothing is left but what could never be a record.
  FUZZ_CHECK(frames.Pending() <= 1 + kRecordSize);
  FUZZ_CHECK(frames.unreadable() >= 0);
  return 0;
}
