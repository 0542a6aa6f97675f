#pragma once
// Misbehaviour the simulator can be told to show, for the console's
// reliability tests. All off by default; they can be changed at any time.

#include <cstdint>
#include <set>

namespace kx410::sim {

struct Faults {
  bool silent = false;                // hears everything, answers nothing, does nothing
  std::set<uint8_t> ignoredCommands;  // these commands (and their payloads) are dropped
  // Fixed-length answers ("A", "T", "D", "0", "1".."8", "h", "P", "W", "U",
  // "Y"): negative cuts that many bytes off the end, positive adds that
  // many stray bytes after it.
  int replyLengthChange = 0;
  std::set<uint8_t> replyFaultCommands;  // answers the two faults above and below apply to; empty = all
  int garbageBeforeReply = 0;            // stray bytes sent ahead of each answer
  bool corruptReplies = false;           // every byte of an answer replaced by a stray one
  bool halveReplies = false;             // only the first half of an answer goes out
  // The logger answers this many of those commands, then none of them (0 =
  // no limit), as an instrument whose battery gives out.
  int stopAnsweringAfter = 0;
  // Download: every n-th record (counted from 1 in each download) goes out
  // once with a wrong lead byte, or cut after a few bytes. A repeat
  // requested with "{" comes out clean.
  int corruptRecordEvery = 0;
  int truncateRecordEvery = 0;
  int stopDownloadAfter = 0;  // the logger goes quiet after this many records (0 = never)
  // Line noise in a download: one byte `noiseByte` added to every n-th
  // record (counted from 1), after its byte `noiseAt` (0: before its lead
  // byte, 20: after its last byte). A "<" is the noise that looks like the
  // end of the download.
  int noiseEvery = 0;
  size_t noiseAt = 20;
  uint8_t noiseByte = '<';
  // The download's records take the answer faults above too (length change,
  // garbage, halving) when the download command is among the commands they
  // apply to; with none named they are left alone.

  bool operator==(const Faults&) const = default;
};

}  // namespace kx410::sim
