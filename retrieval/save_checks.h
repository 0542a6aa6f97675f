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
#include "screen/message_line.h"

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

// The report after a download of `records` interval records from buffer
// `buffer` (0 for all).
std::string SavedReport(int buffer, int32_t records);

}  // namespace kx410
