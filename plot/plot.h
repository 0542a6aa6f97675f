#pragma once

namespace kx410 {

class Console;

// The plot of a saved data file. Does nothing until its subsystem lands.
class Plot {
 public:
  explicit Plot(Console& console) : console_(console) {}

  void PlotFile() {}

 private:
  [[maybe_unused]] Console& console_;
};

}  // namespace kx410
