#pragma once
// The records of a streamed download, found in the bytes as they come. The
// logger sends ">" and 19 bytes per record, back to back, then "<", and
// nothing else; there is no length, no check sum and no second chance. Line
// noise can add a byte, take one away or cut a record short, and both
// framing bytes can also stand inside a record's data (a level of 30 or 31
// dB is the byte "<" or ">"). So a record is taken where the stream shows
// its frame:
//
// - a ">" whose 19 bytes are followed by ">" or "<" is a record;
// - a ">" whose record is not so followed, while a ">" inside it starts a
//   record that is, was cut short: it is unreadable, and the record inside
//   is taken next (a cut record never merges with the one after it);
// - a ">" that is not followed by a frame and holds a ">" inside is
//   unreadable too: its length cannot be told;
// - otherwise (stray bytes after a whole record) the record is taken;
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
  };

  void Add(std::span<const uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  // The next thing the stream shows. `quiet`: the line has been quiet for
  // a while after the last byte, so a cut record before a final "<" is not
  // waited on any longer.
  Next Take(bool quiet);

  // When the logger has gone quiet for good: the record that stands whole
  // at the front, without the byte that would have confirmed it.
  std::optional<Record> Remaining();

  size_t Pending() const { return bytes_.size(); }
  bool EndsWithEndMark() const { return !bytes_.empty() && bytes_.back() == kDownloadEnd; }
  // Records cut, of unknown length, or lost among stray bytes, so far.
  int32_t unreadable() const { return unreadable_; }

 private:
  static constexpr size_t kFrame = 1 + kRecordSize;  // ">" and the record
  static bool IsMark(uint8_t b) { return b == kRecordLead || b == kDownloadEnd; }
  void Skip(size_t count);
  void EndStrayRun();
  Record RecordAtFront() const;

  std::deque<uint8_t> bytes_;
  size_t strayRun_ = 0;  // bytes passed over since the last frame
  int32_t unreadable_ = 0;
};

}  // namespace kx410
