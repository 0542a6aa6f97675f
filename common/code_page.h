#pragma once
// The logger's texts (titles, serial numbers) are in the PC character set,
// code page 850, the set the console's screen font draws. The console's
// own data files keep those bytes as they are; what is meant for other
// programs (the export, JSON) is UTF-8.

#include <string>
#include <string_view>

namespace kx410 {

// Code page 850 text as UTF-8: bytes 0..127 stay as they are, each byte
// 128..255 becomes its character (0x82 is "é", 0xF8 "°"). Never fails.
std::string Cp850ToUtf8(std::string_view text);

}  // namespace kx410
