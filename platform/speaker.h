#pragma once

namespace kx410 {

class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds a tone of `hertz` for `ticks` PC clock steps (1/18.2 s each).
  // Returns at once; the back-end plays the tone in the background.
  virtual void Tone(int hertz, int ticks) = 0;
};

}  // namespace kx410
