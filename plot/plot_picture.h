#pragma once
// The plot screen of a data file as a picture, for a program with neither
// a screen anyone sees nor an operator: the console's main screen drawn
// into a framebuffer, then the Plot action's first draw over it, exactly
// as the console shows them. The screen and the prompts the Plot action is
// built on are the picture's own; nothing is asked.

#include <memory>

#include "plot/plot_file.h"

namespace kx410 {

class Framebuffer;
class Runtime;
struct Settings;

class PlotPicture {
 public:
  // Draws into `frame` with the colours of `definitions`, which must
  // outlive the picture.
  PlotPicture(Runtime& runtime, Framebuffer& frame, const Settings& definitions);
  ~PlotPicture();
  PlotPicture(const PlotPicture&) = delete;
  PlotPicture& operator=(const PlotPicture&) = delete;

  // The main screen, then the file `settings` name drawn over it. A file
  // that cannot be read, or ends too early, goes to the failure handling
  // as in the action.
  void Draw(const PlotSettings& settings);
  const Framebuffer& frame() const { return frame_; }

 private:
  struct Parts;
  Framebuffer& frame_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kx410
