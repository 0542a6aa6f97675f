#pragma once
// The answers the Save dialog refuses, and what it says about them. Pure:
// the dialog shows these messages, and a program that chooses the buffer
// and the name without the dialog refuses the same answers in the same
// words.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/records.h"
#include "common/message_line.h"

namespace kx410 {

// A refusal as the dialog shows it: the window is cleared, the lines are
// shown and left up for `pauseMs` before the question is asked again.
struct SaveRefusal {
  std::vector<MessageLine> lines;
  int pauseMs = 0;
};

// Buffer `buffer` (1..8, 0 for all), as read from the operator's `typed`
// text, checked against the logger's status and whether its buffer 1 has
// been re-cycled (the settings block's flag): nullopt when it may be saved.
std::optional<SaveRefusal> BufferRefusal(int64_t buffer, const std::string& typed, const LoggerStatus& status,
                                         bool recycled);

// A file name that holds anything but letters, digits and the underscore.
// An empty name is not refused here: the dialog simply asks again.
std::optional<SaveRefusal> FileNameRefusal(const std::string& name);

// How many records the logger's headers say buffer `buffer` holds (1..8),
// or all the buffers that hold data (0): the memory each spans over the
// memory units per record, markers and short-term Leq records included. A
// header that spans no memory, or a negative span, adds nothing: 0 means
// the count is not known.
int32_t RecordsHeld(int buffer, const LoggerStatus& status, const BufferHeaders& headers, int unitsPerRecord);

// What a download got of what the buffer holds.
struct DownloadTally {
  int32_t expected = 0;    // RecordsHeld; 0 when not known
  int32_t saved = 0;       // records received whole and readable, of every kind
  int32_t unreadable = 0;  // records cut, out of step or impossible
  bool operator==(const DownloadTally&) const = default;
};

// True when every record the headers promise came whole: nothing cut,
// garbled or missing.
bool IsWhole(const DownloadTally& tally);

// The line the Save report adds for a download that is not whole; nullopt
// for one that is.
std::optional<std::string> ShortfallText(const DownloadTally& tally);

// The report after a download of `records` interval records from buffer
// `buffer` (0 for all).
std::string SavedReport(int buffer, int32_t records);

}  // namespace kx410
