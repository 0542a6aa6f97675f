#pragma once
// A small JSON value and its text, for the reports monitoring scripts read
// (status --json). Members keep the order they were added in, so the output
// is stable from run to run.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kx410::batch {

class Json {
 public:
  using Members = std::vector<std::pair<std::string, Json>>;
  using Items = std::vector<Json>;

  Json() = default;  // null
  Json(bool b) : value_(b) {}
  Json(int v) : value_(static_cast<int64_t>(v)) {}
  Json(int64_t v) : value_(v) {}
  Json(double v) : value_(v) {}
  Json(const char* s) : value_(std::string(s)) {}
  Json(std::string s) : value_(std::move(s)) {}

  static Json Object() {
    Json j;
    j.value_ = Members{};
    return j;
  }
  static Json Array() {
    Json j;
    j.value_ = Items{};
    return j;
  }

  // Adds a member to an object; returns the object.
  Json& Add(std::string name, Json value);
  // Appends an item to an array.
  Json& Push(Json value);

  // Compact text on one line. Strings are written as UTF-8: UTF-8 as it
  // is, any other byte 128..255 as Latin-1 (the logger's texts are
  // converted from their code page before they get here), NUL and other
  // control bytes escaped. A number that is not finite is written as null.
  std::string Text() const;

 private:
  void Write(std::string& out) const;
  std::variant<std::monostate, bool, int64_t, double, std::string, Members, Items> value_;
};

// A string as JSON text, quotes included.
std::string JsonString(const std::string& text);

}  // namespace kx410::batch
