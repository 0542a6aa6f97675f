#pragma once
// The console's conventions for numbers and texts: how a number becomes a
// text, how a text is read as a number, fixed-width fields and rounding.
// Every screen text, data file line and dialog answer goes through here, so
// the instrument's figures look the same everywhere.

#include <cstdint>
#include <string>
#include <string_view>

namespace kx410 {

// Sign position (blank or "-"), then up to seven significant digits, no zero
// before the decimal point, no trailing zeros and no trailing blank:
// 21.375 -> " 21.375", -2.5 -> "-2.5", 0.0625 -> " .0625", 0 -> " 0".
// Numbers of 1e7 and beyond, or below 1e-7, use the exponent form
// " 1.234567E+07". The value is taken in single precision, so anything
// beyond about 3.4E+38 is an infinity: " INF" or "-INF"; NaN is " NAN".
// Never fails.
std::string NumberText(double value);

// The same digits without the sign position blank ("Logging to B3").
std::string NumberDigits(double value);

// A number printed straight onto the screen: NumberText plus one blank.
std::string PrintedNumber(double value);

// Reads a number from operator or file text: leading blanks are skipped,
// then an optional sign, digits and one decimal point; the rest is ignored.
// A text without a number reads as 0.
double ReadNumber(std::string_view text);

// A "#...#.#" field: intDigits positions before the point (the minus sign
// takes one of them), decimals after it. A value too wide for the field is
// written in full after a "%", as the formatted print of the PC did.
std::string FormatField(double value, int intDigits, int decimals);

// Real to integer: nearest integer, a half to the even neighbour.
int64_t RoundHalfEven(double value);

// Real to a 16-bit integer as the instrument's variables hold them; a value
// outside -32768..32767 throws PlatformError with the overflow code 6.
int16_t ToInt16(double value);

// Single-precision arithmetic where the instrument's figures ask for it.
inline float Single(double value) { return static_cast<float>(value); }

// A fixed-width text field: cut to width or filled with blanks.
std::string FitText(std::string_view text, size_t width);

std::string UpperCase(std::string_view text);
std::string TrimRight(std::string_view text);  // trailing blanks removed
std::string Trim(std::string_view text);       // blanks removed at both ends

// A data file name as the operator may type it: letters, digits and "_"
// only, so a name can never reach outside the data folder. An empty name
// passes (the prompts ask again for it).
bool IsValidDataFileName(std::string_view name);

// Decimal text of an integer with two digits at least ("07").
std::string TwoDigits(int value);

// Text read from a file (a line of ports.conf, a field of a data file, a
// device path) as it may go into a message for a terminal: a control
// character there would move the cursor, clear the screen or retitle the
// window, so tab, CR and LF show as \t, \r and \n, and every other
// control character (C1 included) and every byte that is no UTF-8 as \xHH.
// Printable ASCII and UTF-8 characters stay as they are.
std::string VisibleText(std::string_view text);

}  // namespace kx410
