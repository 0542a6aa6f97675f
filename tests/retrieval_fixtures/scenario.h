#pragma once
// A download scenario: what a logger holds for one download (options,
// serial number, settings block, the buffer's header and its records) and
// what the operator chooses (buffer, file name, service code). Beside each
// NAME.scenario lie the NAME.csv and, with the short Leq history option,
// NAME.dat that the download must produce, byte for byte.
//
// One item per line, "#" starts a comment line:
//   buffer N            the buffer asked for, 0 = Dump ALL
//   name TEXT           the file name typed
//   options B0 .. B9    option bytes 0..9
//   serial A B C        serial number groups
//   service TEXT        the service code of the definitions file
//   settings S1 .. S16  the settings block
//   title TEXT          rest of the line, may be empty
//   start Y M D h m s   and stop: the header's times as the logger holds them
//   pointers START END, references PRE POST, interval MIN
//   weighting C, response C
//   record H1 .. H19    one record, 19 bytes in hexadecimal, in download order
// The header items describe buffer N, or buffer 1 for Dump ALL (whose file
// header does not use them).

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace kx410::test {

struct ScenarioTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct Scenario {
  std::string id;  // the file's name without extension
  int buffer = 0;
  std::string name;
  std::array<uint8_t, 10> options{};
  std::array<int, 3> serial{};
  std::string service = "000";
  std::array<uint8_t, 16> settings{};
  std::string title;
  ScenarioTime start, stop;
  int16_t startPtr = 0, endPtr = 0, preRef = 0, postRef = 0;
  int interval = 0;
  char weighting = ' ', response = ' ';
  std::vector<std::array<uint8_t, 19>> records;
};

inline std::filesystem::path FixtureFolder() {
  return std::filesystem::path(KX410_SOURCE_DIR) / "tests" / "retrieval_fixtures";
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline Scenario LoadScenario(const std::string& id) {
  Scenario sc;
  sc.id = id;
  std::istringstream in(ReadFileBytes(FixtureFolder() / (id + ".scenario")));
  std::string line;
  const auto fail = [&](const std::string& why) {
    throw std::runtime_error(id + ".scenario: " + why + ": " + line);
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::istringstream items(rest);
    const auto numbers = [&](auto& out, bool hex) {
      for (auto& v : out) {
        int x = 0;
        if (!(items >> (hex ? std::hex : std::dec) >> x)) fail("too few numbers");
        v = static_cast<std::remove_reference_t<decltype(v)>>(x);
      }
    };
    const auto time = [&](ScenarioTime& t) {
      if (!(items >> t.year >> t.month >> t.day >> t.hour >> t.minute >> t.second)) fail("bad time");
    };
    if (key == "buffer") items >> sc.buffer;
    else if (key == "name") sc.name = rest;
    else if (key == "options") numbers(sc.options, false);
    else if (key == "serial") numbers(sc.serial, false);
    else if (key == "service") sc.service = rest;
    else if (key == "settings") numbers(sc.settings, false);
    else if (key == "title") sc.title = rest;
    else if (key == "start") time(sc.start);
    else if (key == "stop") time(sc.stop);
    else if (key == "pointers") items >> sc.startPtr >> sc.endPtr;
    else if (key == "references") items >> sc.preRef >> sc.postRef;
    else if (key == "interval") items >> sc.interval;
    else if (key == "weighting") sc.weighting = rest.empty() ? ' ' : rest[0];
    else if (key == "response") sc.response = rest.empty() ? ' ' : rest[0];
    else if (key == "record") numbers(sc.records.emplace_back(), true);
    else fail("unknown item");
  }
  return sc;
}

}  // namespace kx410::test
