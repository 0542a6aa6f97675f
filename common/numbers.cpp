#include "common/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/failure.h"

namespace kx410 {

namespace {

// Seven significant digits of a single-precision value, as the instrument's
// host software always printed them.
std::string SevenDigits(double magnitude) {
  const float f = static_cast<float>(magnitude);
  if (f == 0) return "0";
  if (std::isnan(f)) return "NAN";
  if (std::isinf(f)) return "INF";
  // Whole and half values below a million, which %.7g prints plainly, are
  // written here without the formatting library: they are most of what a
  // download writes (levels in half decibels, temperatures, counts), a
  // dozen to each record.
  if (f < 1e6f && f * 2 == std::floor(f * 2)) {
    const auto halves = static_cast<uint32_t>(f * 2);
    std::string s = halves >= 2 ? std::to_string(halves / 2) : std::string();
    if (halves % 2 != 0) s += ".5";
    return s;
  }
  if (f >= 1e7f || f < 1e-7f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6E", static_cast<double>(f));
    // Mantissa without trailing zeros.
    std::string s = buf;
    const size_t e = s.find('E');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e);
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
    return mant + exp;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(f));
  std::string s = buf;
  if (s.find('e') != std::string::npos) {
    // %g chose the exponent form for a small fraction: write it plainly.
    const int exponent = static_cast<int>(std::floor(std::log10(static_cast<double>(f))));
    std::snprintf(buf, sizeof buf, "%.*f", 6 - exponent, static_cast<double>(f));
    s = buf;
  }
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s.size() > 1 && s[0] == '0' && s[1] == '.') s.erase(0, 1);
  return s;
}

}  // namespace

std::string NumberText(double value) {
  // A value too small for single precision is 0 and has no sign.
  const bool negative = static_cast<float>(value) < 0;
  std::string text(1, negative ? '-' : ' ');
  text += SevenDigits(std::fabs(value));
  return text;
}

std::string NumberDigits(double value) {
  const std::string s = NumberText(value);
  return s[0] == ' ' ? s.substr(1) : s;
}

std::string PrintedNumber(double value) { return NumberText(value) + " "; }

double ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string digits;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) digits += text[i++];
  bool point = false;
  bool any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
    } else if (c == '.' && !point) {
      digits += c;
      point = true;
    } else {
      break;
    }
  }
  if (!any) return 0;
  return std::strtod(digits.c_str(), nullptr);
}

std::string FormatField(double value, int intDigits, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", intDigits + (decimals > 0 ? decimals + 1 : 0), decimals, value);
  std::string s = buf;
  const size_t width = static_cast<size_t>(intDigits + (decimals > 0 ? decimals + 1 : 0));
  if (s.size() > width) return "%" + s;
  return s;
}

int64_t RoundHalfEven(double value) {
  // nearbyint follows the current rounding mode, which is round-to-nearest-
  // even unless someone changed it; rint's behaviour is the same.
  return static_cast<int64_t>(std::nearbyint(value));
}

int16_t ToInt16(double value) {
  const double r = std::nearbyint(value);
  if (!(r >= -32768.0 && r <= 32767.0)) throw PlatformError(kOverflow);
  return static_cast<int16_t>(r);
}

std::string FitText(std::string_view text, size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

std::string UpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && text[b] == ' ') ++b;
  return TrimRight(text.substr(b));
}

bool IsValidDataFileName(std::string_view name) {
  for (const char ch : name) {
    const bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
    if (!ok) return false;
  }
  return true;
}

std::string TwoDigits(int value) {
  std::string s = std::to_string(value);
  return s.size() == 1 ? "0" + s : s;
}

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&out](unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c == '\t' || c == '\r' || c == '\n') {
      out += c == '\t' ? "\\t" : c == '\r' ? "\\r" : "\\n";
      ++i;
      continue;
    }
    // A whole UTF-8 sequence of a character from U+00A0 on (the C1 controls
    // U+0080..U+009F are controls too), shortest form only.
    const size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool whole = length > 0 && i + length <= text.size();
    uint32_t code = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t least = length == 2 ? 0xA0 : length == 3 ? 0x800 : 0x10000;
    whole = whole && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!whole) {
      escape(c);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace kx410
