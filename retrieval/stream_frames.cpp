/*
 * Splits the logger's byte stream into records by looking ahead for the next frame before
 * accepting the one at the front. Take drives this: it drops stray bytes, asks FrameAt what
 * follows, and then hands out the front record or discards a cut one. An undecided answer removes
 * no frame bytes, so a later call judges the same frame again with more input.
 */
#include "retrieval/stream_frames.h"

#include <algorithm>

namespace kx410 {

void StreamFrames::Skip(size_t count) {
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(count));
  strayRun_ += count;
}

void StreamFrames::EndStrayRun() {
  // Whole record lengths only: a run of 45 stray bytes counts as 2 lost records, and the 5 left
  // over are dropped.
  unreadable_ += static_cast<int32_t>(strayRun_ / kFrame);
  strayRun_ = 0;
}

StreamFrames::Record StreamFrames::RecordAtFront() const {
  Record r{};
  std::copy_n(bytes_.begin() + 1, kRecordSize, r.begin());
  return r;
}

bool StreamFrames::Credible(size_t at) const {
  Record r{};
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at) + 1, kRecordSize, r.begin());
  if (IsIntervalRecord(r)) return IsPossibleRecord(DecodeStatRecord(r, false));
  return StlValues(r).has_value();
}

StreamFrames::Tell StreamFrames::FrameAt(size_t at, int depth, int32_t before, const Ask& ask,
                                         size_t& need) const {
  if (at >= bytes_.size()) {
    need = at + 1;
    return ask.quiet ? Tell::No : Tell::Unknown;
  }
  const uint8_t b = bytes_[at];
  if (b == kDownloadEnd) {
    // The end marker is the last byte the logger sends.
    if (at + 1 < bytes_.size()) return Tell::No;
    if (ask.quiet || !ask.due || before >= *ask.due) return Tell::Yes;
    // One byte beyond the "<" settles it: if that byte arrives, the "<" was not the end.
    need = at + 2;
    return Tell::Unknown;
  }
  if (b != kRecordLead) return Tell::No;
  return depth == 0 ? Tell::Yes : FrameAt(at + kFrame, depth - 1, before + 1, ask, need);
}

StreamFrames::Next StreamFrames::Take(bool quiet, std::optional<int32_t> due) {
  const Ask ask{quiet, due};
  for (;;) {
    while (!bytes_.empty() && bytes_.front() != kRecordLead && bytes_.front() != kDownloadEnd) Skip(1);
    if (bytes_.empty()) return {};
    if (bytes_.front() == kDownloadEnd) {
      if (bytes_.size() > 1) {
        Skip(1);  // bytes after it: noise
        continue;
      }
      EndStrayRun();
      return {Kind::EndMark, {}, 1};
    }
    if (bytes_.size() < kFrame + 1) {
      if (quiet && bytes_.size() > 1 && bytes_.back() == kDownloadEnd) {
        // Cut short just before the end marker.
        EndStrayRun();
        ++unreadable_;
        // Keeps only the "<", so the next pass reports the end mark.
        bytes_.erase(bytes_.begin(), bytes_.end() - 1);
        continue;
      }
      return {Kind::NeedMore, {}, kFrame + 1};
    }
    size_t need = 0;
    // With ">" at offsets 0 and 20, the check goes on to offset 40, so 41 bytes must be pending
    // unless the line is quiet.
    const Tell followed = FrameAt(kFrame, 1, 1, ask, need);
    if (followed == Tell::Unknown) return {Kind::NeedMore, {}, need};
    size_t cut = 0;
    if (followed == Tell::No) {
      // A lead byte inside that starts a run of frames shows where the
      // record was cut.
      for (size_t p = 1; p < kFrame && cut == 0; ++p) {
        if (bytes_[p] != kRecordLead) continue;
        const Tell inside = FrameAt(p, 1, 0, ask, need);
        if (inside == Tell::Unknown) return {Kind::NeedMore, {}, need};
        // Credible copies 19 bytes without a bounds check; a Yes from FrameAt first proves that
        // the byte after them is present.
        if (inside == Tell::Yes && Credible(p)) cut = p;
      }
      // One byte short: its last byte is the next record's lead.
      if (cut == 0 && bytes_[kFrame - 1] == kRecordLead) cut = kFrame - 1;
    }
    EndStrayRun();
    if (cut != 0) {
      ++unreadable_;
      // Erased directly, not through Skip, or the cut bytes would also count towards a stray run.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(cut));
      continue;
    }
    Next next{Kind::Record, RecordAtFront(), 1};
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
