#pragma once
// Calendar arithmetic for the logger's real-time clock: dates as seconds
// since 1 January 1970 (no time zones, no leap seconds), as the instrument's
// clock chip counts them.

#include <cstdint>

#include "platform/clock.h"

namespace kx410::sim {

// Seconds since 1970-01-01 00:00:00 for a calendar date and time. The
// weekday field is ignored. Month is clamped to 1..12; a day beyond the
// month's length runs on into the next month.
int64_t ToEpochSeconds(const CalendarTime& t);

// The calendar date and time of an epoch second, weekday included
// (1 = Monday .. 7 = Sunday).
CalendarTime FromEpochSeconds(int64_t seconds);

// Weekday (1 = Monday .. 7 = Sunday) of an epoch second.
int WeekdayOf(int64_t seconds);

}  // namespace kx410::sim
