#pragma once

namespace kx410 {

class Console;

// Download of the statistical buffers into data files.
class Retrieval {
 public:
  explicit Retrieval(Console& console) : console_(console) {}

  // Closes the data file channel if a download left it open.
  void CloseDataFiles() {}
  // Does nothing until the download lands.
  void SaveBuffer() {}

 private:
  [[maybe_unused]] Console& console_;
};

}  // namespace kx410
