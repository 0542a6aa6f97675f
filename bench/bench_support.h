#pragma once
// What the download benchmarks share: a working folder copied from work/
// with the console's rate set, process CPU time, and a small script of
// waits and key presses run from the console's idle steps.

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/framebuffer.h"
#include "platform/posix/launch.h"
#include "settings/definitions.h"

namespace kx410::bench {

// Thrown from an idle step to stop the console where it stands.
struct Finished {};

inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline std::filesystem::path FindWorkFolder() {
  namespace fs = std::filesystem;
  for (fs::path p = ProgramFolder(); !p.empty(); p = p.parent_path()) {
    if (fs::exists(p / "work" / kDefinitionsFileName)) return p / "work";
    if (p == p.parent_path()) break;
  }
  if (fs::exists(fs::path("work") / kDefinitionsFileName)) return fs::absolute("work");
  throw std::runtime_error("cannot find work/KX410.DEF above " + ProgramFolder());
}

// A copy of work/ in the temporary folder with the console's rate set to
// `baud` and an empty data folder.
inline std::filesystem::path PrepareFolder(const std::string& name, int baud) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::copy(FindWorkFolder(), folder, fs::copy_options::recursive);
  fs::remove_all(folder / "data");
  fs::create_directories(folder / "data");
  DiskFiles files(folder);
  Settings s = ReadDefinitionsFile(files);
  s.pcBaudRate = static_cast<int16_t>(baud);
  WriteDefinitionsFile(files, s);
  return folder;
}

inline bool RowHas(const Framebuffer& f, int row, const std::string& text) {
  return f.TextAt(row, 1, kTextColumns).find(text) != std::string::npos;
}

// Steps in order: each waits for its condition, then runs its action in
// the same idle step and the next step is tried at once.
class Script {
 public:
  Script& When(std::string what, std::function<bool()> condition, std::function<void()> action = {}) {
    steps_.push_back({std::move(what), std::move(condition), std::move(action)});
    return *this;
  }
  // Runs what is due; true when every step has run.
  bool Step() {
    while (next_ < steps_.size()) {
      if (!steps_[next_].condition()) return false;
      if (steps_[next_].action) steps_[next_].action();
      ++next_;
    }
    return true;
  }
  // The step being waited for, for a message when the run gets stuck.
  std::string Waiting() const { return next_ < steps_.size() ? steps_[next_].what : "nothing"; }

 private:
  struct Entry {
    std::string what;
    std::function<bool()> condition;
    std::function<void()> action;
  };
  std::vector<Entry> steps_;
  size_t next_ = 0;
};

// Counts the records a saved .csv file holds: its lines after the 16 of
// the header block.
inline long CsvRecords(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return -1;
  long lines = 0;
  for (char c; in.get(c);) lines += c == '\n';
  return lines - 16;
}

}  // namespace kx410::bench
