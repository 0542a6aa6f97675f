#pragma once
// Running kx410-batch in-process: its environment over a folder of the
// test's own, with the output and error streams kept for the test.

#include <sstream>
#include <string>
#include <vector>

#include "batch/program.h"
#include "platform/headless/headless.h"

namespace kx410::test {

struct BatchResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Plot and export run here as they do in the program: the plot on the
// headless back-end over the working folder.
inline BatchResult RunBatchIn(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  batch::Environment env(out, err);
  env.workingFolder = folder;
  env.drawingPlatform = [folder]() -> std::unique_ptr<Platform> {
    HeadlessPlatform::Options options;
    options.workingFolder = folder;
    return std::make_unique<HeadlessPlatform>(options);
  };
  BatchResult r;
  r.status = batch::RunBatch(args, env);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace kx410::test
