// The JSON text of the reports: stable order, escapes, and text that a JSON
// reader takes as it is.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "batch/json.h"
#include "rig/rig.h"

namespace kx410::batch {
namespace {

// Builds one document of awkward values and checks its text twice: against an exact string, and
// with python3's json module. Both tests call Sample(), so a value added there also has to go into
// the expected string. Infinity has no JSON number and comes out as null, like the empty Json().
Json Sample() {
  Json buffers = Json::Array();
  // The NUL is joined on as a char because a literal holding it would end there when made into a
  // std::string.
  buffers.Push(
      Json::Object().Add("title", std::string("North \"gate\", 2\\3\r\n\t") + '\0' + "\x01").Add("records", 96));
  buffers.Push(Json::Object().Add("title", "caf\xe9 \xf8"));  // bytes of the logger's character set
  return Json::Object()
      .Add("serial", "415217")
      .Add("battery_percent", 96)
      .Add("temperature_c", 21.5)
      .Add("logging", false)
      .Add("memory_used_percent", Json())
      .Add("weird", 1.0 / 0.0)
      .Add("buffers", buffers);
}

TEST(BatchJson, TextInTheOrderBuilt) {
  EXPECT_EQ(Sample().Text(),
            "{\"serial\":\"415217\",\"battery_percent\":96,\"temperature_c\":21.5,\"logging\":false,"
            "\"memory_used_percent\":null,\"weird\":null,\"buffers\":[{\"title\":\"North \\\"gate\\\", "
            "2\\\\3\\r\\n\\t\\u0000\\u0001\",\"records\":96},{\"title\":\"caf\xc3\xa9 \xc3\xb8\"}]}");
  EXPECT_EQ(Json(-2.5).Text(), "-2.5");
  EXPECT_EQ(Json(0.1).Text(), "0.1");
  EXPECT_EQ(Json::Array().Text(), "[]");
}

TEST(BatchJson, AJsonReaderTakesIt) {
  const auto folder = test::MakeTempFolder();
  const auto file = folder / "sample.json";
  // The unnamed stream closes at the end of this statement, so the whole text is written before
  // python3 reads it.
  std::ofstream(file) << Sample().Text();
  const std::string command =
      "python3 -c 'import json,sys; d=json.load(sys.stdin); "
      "assert d[\"buffers\"][0][\"title\"].startswith(\"North \\\"gate\\\"\"); "
      "assert d[\"buffers\"][1][\"title\"] == \"caf\\u00e9 \\u00f8\"; "
      "assert d[\"memory_used_percent\"] is None' < " +
      file.string();
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kx410::batch
