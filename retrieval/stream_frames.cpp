#include "retrieval/stream_frames.h"

#include <algorithm>

namespace kx410 {

void StreamFrames::Skip(size_t count) {
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
  strayRun_ += count;
}

void StreamFrames::EndStrayRun() {
  unreadable_ += static_cast<int32_t>(strayRun_ / kFrame);
  strayRun_ = 0;
}

StreamFrames::Record StreamFrames::RecordAtFront() const {
  Record r{};
  std::copy_n(bytes_.begin() + 1, kRecordSize, r.begin());
  return r;
}

StreamFrames::Next StreamFrames::Take(bool quiet) {
  for (;;) {
    while (!bytes_.empty() && !IsMark(bytes_.front())) Skip(1);
    if (bytes_.empty()) return {};
    if (bytes_.front() == kDownloadEnd) {
      // The logger sends nothing after its end marker.
      if (bytes_.size() > 1) {
        Skip(1);
        continue;
      }
      EndStrayRun();
      return {Kind::EndMark, {}};
    }
    if (bytes_.size() < kFrame + 1) {
      if (quiet && bytes_.size() > 1 && bytes_.back() == kDownloadEnd) {
        // Cut short just before the end marker.
        EndStrayRun();
        ++unreadable_;
        bytes_.erase(bytes_.begin(), bytes_.end() - 1);
        continue;
      }
      return {};
    }
    if (IsMark(bytes_[kFrame])) {
      EndStrayRun();
      Next next{Kind::Record, RecordAtFront()};
      bytes_.erase(bytes_.begin(), bytes_.begin() + kFrame);
      return next;
    }
    // Not followed by a frame: a cut record, or a whole one with stray
    // bytes after it. A lead byte inside tells which.
    size_t inner = 0;
    size_t cut = 0;
    for (size_t p = 1; p < kFrame && cut == 0; ++p) {
      if (bytes_[p] != kRecordLead) continue;
      if (inner == 0) inner = p;
      if (bytes_.size() < p + kFrame + 1) {
        // The stream has ended before this frame could be whole.
        if (quiet && bytes_.back() == kDownloadEnd) continue;
        return {};
      }
      if (IsMark(bytes_[p + kFrame])) cut = p;
    }
    EndStrayRun();
    if (cut != 0 || inner != 0) {
      ++unreadable_;
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(cut != 0 ? cut : inner));
      continue;
    }
    Next next{Kind::Record, RecordAtFront()};
    bytes_.erase(bytes_.begin(), bytes_.begin() + kFrame);
    return next;
  }
}

std::optional<StreamFrames::Record> StreamFrames::Remaining() {
  while (!bytes_.empty() && bytes_.front() != kRecordLead) Skip(1);
  if (bytes_.size() < kFrame) return std::nullopt;
  EndStrayRun();
  const Record r = RecordAtFront();
  bytes_.erase(bytes_.begin(), bytes_.begin() + kFrame);
  return r;
}

}  // namespace kx410
