#pragma once
// The benchmarks' numeric options, `--name N`, read from the command line.

#include <cstdlib>
#include <string>

namespace kx410::bench {

// The number after `name`, or `fallback` when it is not given.
inline int IntOption(int argc, char** argv, const std::string& name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace kx410::bench
