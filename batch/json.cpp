/*
 * Builds a tree of JSON values and writes it as compact text, without blanks or line ends. Add and
 * Push grow an object or an array and return it, so calls can be chained. Text starts an empty
 * string, and Write appends to it recursively, passing member names and texts through JsonString,
 * whose output is valid UTF-8 whatever bytes go in.
 */
#include "batch/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kx410::batch {

// The value must already be an object, or std::get throws std::bad_variant_access. Names are not
// compared, so one added twice is written twice.
Json& Json::Add(std::string name, Json value) {
  std::get<Members>(value_).emplace_back(std::move(name), std::move(value));
  return *this;
}

// Needs an array in the same way.
Json& Json::Push(Json value) {
  std::get<Items>(value_).push_back(std::move(value));
  return *this;
}

namespace {

// The length of the UTF-8 sequence that starts at `at`; 0 when the bytes
// there are no whole, shortest-form sequence of a character.
size_t Utf8Length(const std::string& text, size_t at) {
  // Past the end this reads as 0, which fails the range checks below, so a sequence cut short by
  // the end of the text gives 0.
  const auto byte = [&text](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
  const unsigned lead = byte(at);
  size_t n = 0;
  unsigned low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    // Below 0xa0 the character would fit in two bytes, so it is not the shortest form; 0x90 after
    // 0xf0 is the same rule for three. The 0x8f after 0xf4 stops at U+10FFFF.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(at + k) < 0x80 || byte(at + k) > 0xbf) return 0;
  return n;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else if (c >= 0x80) {
      const size_t n = Utf8Length(text, i);
      if (n > 0) {
        out.append(text, i, n);
        // The loop's own ++i steps over the last byte.
        i += n - 1;
      } else {
        // A byte that is not part of valid UTF-8 is taken as the code point of the same number:
        // 0xe9 becomes 0xc3 0xa9.
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
      }
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

void Json::Write(std::string& out) const {
  if (std::holds_alternative<std::monostate>(value_)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&value_)) {
    out += *b ? "true" : "false";
  } else if (const int64_t* i = std::get_if<int64_t>(&value_)) {
    out += std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&value_)) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(*d)) {
      out += "null";
    } else {
      char text[32];
      // Writes the shortest digits that read back as the same double, with a "." in any locale. No
      // NUL is added, so r.ptr marks the end.
      const auto r = std::to_chars(text, text + sizeof text, *d);
      out.append(text, r.ptr);
    }
  } else if (const std::string* s = std::get_if<std::string>(&value_)) {
    out += JsonString(*s);
  } else if (const Members* m = std::get_if<Members>(&value_)) {
    out += '{';
    for (size_t k = 0; k < m->size(); ++k) {
      if (k) out += ',';
      out += JsonString((*m)[k].first);
      out += ':';
      (*m)[k].second.Write(out);
    }
    out += '}';
  } else if (const Items* a = std::get_if<Items>(&value_)) {
    out += '[';
    for (size_t k = 0; k < a->size(); ++k) {
      if (k) out += ',';
      (*a)[k].Write(out);
    }
    out += ']';
  }
}

std::string Json::Text() const {
  std::string out;
  Write(out);
  return out;
}

}  // namespace kx410::batch
