#pragma once
// Pure decoders and encoders of the logger's blocks, and the small
// calculations behind the status screen. Nothing here touches the port or
// the screen, so every byte-level case can be tested as a table.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/records.h"

namespace kx410 {

inline constexpr size_t kStatusBlockSize = 16;
inline constexpr size_t kClockBlockSize = 16;
inline constexpr size_t kOptionsBlockSize = 16;
inline constexpr size_t kLoggingTimerSize = 64;
inline constexpr size_t kSettingsBlockSize = 16;
// Sixteen time bytes, four words, five bytes: what follows the title.
inline constexpr size_t kHeaderFixedPart = 16 + 8 + 5;
// With the short Leq history option: three unused bytes and the code.
inline constexpr size_t kHeaderStlPart = 4;

// One write on the line; an exchange sends its items with the pauses it
// prescribes between them.
using WireItems = std::vector<std::vector<uint8_t>>;

// ---- status, clock, options ------------------------------------------------
// These decoders, and those of the timer records, need not check for a short
// block: the link reads a block only once all its bytes are waiting (or the
// wait has raised 77). Fewer come only from a read the failure handler
// passed over; the reader then gives 0 for the missing fields and never
// reads past the block.
LoggerStatus DecodeStatus(std::span<const uint8_t> bytes);
// Why a status reply cannot have come from the logger, in a few words for
// the error stream; nullopt when every field is one the logger can report:
// a statistical interval it offers (or 0, the manually sampled mode's),
// weighting "A" or "C", logging timer mode 0..4, battery 0..100 % and a
// temperature its thermometer can give (the one byte of a record's
// temperature: -40.0 to +87.5 degrees C). The current buffer is not among
// them: one outside 1..8 is for the actions that use it to refuse.
std::optional<std::string> ImpossibleStatus(const LoggerStatus& status);
void DecodeClock(std::span<const uint8_t> bytes, LoggerClock& clock);
// The 16 bytes after "S": second, minute, hour, weekday, day, month, the
// year as a word, and eight bytes 0.
std::vector<uint8_t> EncodeClock(const LoggerClock& clock);
// The clock a second later, as the host moves its copy on between two
// readings: the logger's calendar there has no leap years, and a weekday
// outside 1..7 becomes 0.
LoggerClock NextSecond(const LoggerClock& clock);
LoggerOptions DecodeOptions(std::span<const uint8_t> bytes);
// The 16 status bytes as the 13 writes of "B" (the memory pointer, the
// temperature and statusWord10 go as one two-byte write each, statusWord6 as
// two single bytes). The command and the end byte are not included.
WireItems EncodeStatusItems(const LoggerStatus& status);

// ---- settings block ---------------------------------------------------------
// nullopt when fewer than 16 bytes are given.
std::optional<SettingsBlock> DecodeSettingsBlock(std::span<const uint8_t> bytes);
// The 16 bytes after "i".
std::vector<uint8_t> EncodeSettingsBlock(const SettingsBlock& block);

// ---- buffer headers ----------------------------------------------------------
// A character of a text the logger sends, as the console keeps it: a
// control character (a line feed in a title, say) becomes a blank, so it can
// break neither a data file's lines nor the screen.
char TextCharacter(uint8_t byte);
// Start or stop time "h:mm:ss" from second, minute, hour, not padded.
std::string HeaderTime(int second, int minute, int hour);
// The two dates of a header; the century comes from the start year and is
// used for both (the window runs from 1991 to 2090).
struct HeaderDates {
  std::string start;
  std::string stop;
};
HeaderDates HeaderDateTexts(int startDay, int startMonth, int startYear, int stopDay, int stopMonth, int stopYear);
// Fills every field after the title from the bytes that follow it (the
// sixteen time bytes, the four words, the interval and the four settings,
// and with `stlHistory` the three unused bytes and the short-term Leq code).
// nullopt when the bytes are fewer than that.
std::optional<BufferHeader> DecodeHeaderFixedPart(std::span<const uint8_t> bytes, bool stlHistory,
                                                  std::string title);
// The writes of a header write for buffer k: the byte 56 + k, each title
// character, 13, the four words, the interval and the four settings taken
// from the present status.
WireItems EncodeHeaderItems(int buffer, const BufferHeader& header, const LoggerStatus& status);

// ---- timer records -----------------------------------------------------------
// Eight bytes per record, element k as byte k, in record order; the logging
// timer's eight records and the tape and auxiliary timers' twelve alike.
void DecodeTimerRecords(std::span<const uint8_t> bytes, std::span<TimerRecord> records);
std::vector<uint8_t> EncodeTimerRecords(std::span<const TimerRecord> records);
LoggingTimer DecodeLoggingTimer(std::span<const uint8_t> bytes);

// ---- status screen ---------------------------------------------------------
// "05": the decimal digits with a leading "0" below 10.
std::string SerialGroup(int value);
// The status word of row 24, "Standby      " or "Logging to B3 ".
std::string StatusWordText(const LoggerStatus& status);
// The temperature of row 24 in the "###.#" field.
// Degrees C of a temperature code (degrees x 2 + 80).
double TemperatureCelsius(int16_t temperatureCode);
// The names of option bytes 0 to 5, as the console announces them on linking.
const std::array<const char*, 6>& OptionNames();
std::string TemperatureText(int16_t temperatureCode);
// Height in pixels of the used part of the memory gauge, or nullopt when
// the pointer lies beyond the scale and no gauge is drawn.
std::optional<int> MemoryGaugeHeight(int16_t memoryPointer, int extendedMemory);
// The timer line of the buffer being filled, or empty when the mode is not
// 1..4 ("Timer Mode 1: 8:05 14/3 - 9:00 15/3").
std::string TimerLineText(int mode, const LoggingTimer& timer, const std::array<std::string, 8>& weekdayName);
// The panel's short date: d/m/yyyy as d/m/yy, without the field's padding.
std::string ShortDate(const std::string& date);

// ---- live level ----------------------------------------------------------
// The mean of two samples, halves to even.
int16_t AverageLevel(int16_t first, int16_t second);
// Width of the level bar for 250 < level < 1250: level / 2.5 - 100 rounded.
int LevelBarWidth(int level);

// ---- endurance -------------------------------------------------------------
struct Endurance {
  double batteryHours = 0;
  float batteryDays = 0;
  double memoryHours = 0;
  float memoryDays = 0;
  std::string text;  // the line of slot 2
};
Endurance EstimateEndurance(int batteryPercent, int16_t memoryPointer, int extendedMemory, bool stlHistory,
                            int stlSeconds, int statInterval);

// ---- modem -------------------------------------------------------------------
// What the modem's last result line said.
enum class ModemResult { Ok, Connect, Ring, NoCarrier, Error };
// The classification of a result line: the new result, or the previous one
// for a line that is not recognised.
ModemResult ClassifyModemLine(const std::string& line, ModemResult previous);

}  // namespace kx410
