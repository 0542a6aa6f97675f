#pragma once
// Bounds-checked readers and writers for the logger's binary blocks.
// Bytes are unsigned; a word is two bytes, low byte first, read as a signed
// 16-bit value; an unsigned pair is lo + 256 * hi.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kx410 {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // Each read returns 0 (or an empty text) once the block is used up and
  // marks the reader short; a decoder checks Short() once at the end.
  uint8_t Byte() { return pos_ < bytes_.size() ? bytes_[pos_++] : Overrun(); }
  char Character() { return static_cast<char>(Byte()); }
  int16_t Word() {
    const uint8_t lo = Byte(), hi = Byte();
    return static_cast<int16_t>(static_cast<uint16_t>(lo | hi << 8));
  }
  int32_t UnsignedPair() {
    const uint8_t lo = Byte(), hi = Byte();
    return lo + 256 * hi;
  }
  void Skip(size_t n) {
    while (n-- > 0) Byte();
  }
  bool Short() const { return short_; }

 private:
  uint8_t Overrun() {
    short_ = true;
    return 0;
  }
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool short_ = false;
};

class ByteWriter {
 public:
  ByteWriter& Byte(int v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  ByteWriter& Character(char c) { return Byte(static_cast<uint8_t>(c)); }
  ByteWriter& Word(int v) {
    const auto u = static_cast<uint16_t>(v);
    return Byte(u & 0xFF).Byte(u >> 8);
  }
  ByteWriter& UnsignedPair(int32_t v) { return Byte(v % 256).Byte(v / 256 % 256); }
  ByteWriter& Text(const std::string& s) {
    for (char c : s) Character(c);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace kx410
