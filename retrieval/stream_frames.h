#pragma once
// The records of a streamed download, found in the bytes as they come. The
// logger sends ">" and 19 bytes per record, back to back, then "<", and
// nothing else; there is no length, no check sum and no second chance. Line
// noise can add a byte, take one away or cut a record short, and both
// framing bytes can also stand inside a record's data (a level of 30 or 31
// dB is the byte "<" or ">"). So a record is taken where the stream shows
// its frame:
//
// - a ">" whose record is followed by the next frame (a ">" with a frame
//   mark 20 bytes on, or the final "<") is a record;
// - a ">" whose record is not so followed, while a ">" inside it starts a
//   record that is, and reads as one, was cut short: it is unreadable, and
//   the record inside is taken next (a cut record does not merge with the
//   one after it);
// - a ">" whose last byte is the ">" of the next record is one byte short:
//   unreadable;
// - otherwise (stray bytes after a whole record) the record is taken: a
//   byte of noise inside a record cannot be told from one after it, and
//   only the record's own content can show it (IsPossibleRecord);
// - "<" is the end only as the last byte of the stream: a "<" with bytes
//   after it was noise;
// - bytes between frames are passed over; a run of them as long as a
//   record stands for a record lost.
//
// Pure: bytes in, records and counts out; the download does the waiting.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "retrieval/records.h"

namespace kx410 {

class StreamFrames {
 public:
  using Record = std::array<uint8_t, kRecordSize>;
  enum class Kind {
    NeedMore,  // nothing can be told before more bytes arrive
    Record,    // `record` holds the next record
    EndMark,   // "<" is the last byte so far: the end, unless more comes
  };
  struct Next {
    Kind kind = Kind::NeedMore;
    Record record{};
    size_t need = 1;  // NeedMore: the bytes that must be pending to tell
  };

  void Add(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  // The next thing the stream shows. `quiet`: the line has been quiet for
  // a while after the last byte, so what has not come will not. `due`: the
  // records the headers still promise, the one at the front included
  // (nullopt when not known): a "<" that is the last byte so far stands
  // for the end at once where it comes after that many records, else only
  // once the line is quiet (it may be a level of 30 dB).
  Next Take(bool quiet, std::optional<int32_t> due = std::nullopt);

  // When the logger has gone quiet for good: the record that stands whole
  // at the front, without the byte that would have confirmed it.
  std::optional<Record> Remaining();

  size_t Pending() const { return bytes_.size(); }
  bool EndsWithEndMark() const { return !bytes_.empty() && bytes_.back() == kDownloadEnd; }
  // Records cut, of unknown length, or lost among stray bytes, so far.
  int32_t unreadable() const { return unreadable_; }

 private:
  static constexpr size_t kFrame = 1 + kRecordSize;  // ">" and the record
  enum class Tell { Yes, No, Unknown };
  // Whether a frame starts at `at`: its ">" and, `depth` times over, the
  // frame mark of the next one 20 bytes on; or the "<" that ends the stream.
  // Whether the record of the frame at `at` (whole in the bytes) reads as
  // one the logger makes: an interval record it could have measured, or
  // short-term Leq values. A ">" among the levels, the same in record after
  // record on a quiet night, lines up like a frame; its "record" does not.
  bool Credible(size_t at) const;
  struct Ask {
    bool quiet = false;
    std::optional<int32_t> due;
  };
  // `before`: the frames between the front and `at`.
  Tell FrameAt(size_t at, int depth, int32_t before, const Ask& ask, size_t& need) const;
  void Skip(size_t count);
  void EndStrayRun();
  Record RecordAtFront() const;

  std::deque<uint8_t> bytes_;
  size_t strayRun_ = 0;  // bytes passed over since the last frame
  int32_t unreadable_ = 0;
};

}  // namespace kx410
