#include "plot/plot_picture.h"

#include "plot/plot.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "settings/definitions.h"

namespace kx410 {

struct PlotPicture::Parts {
  Parts(Runtime& runtime, Framebuffer& frame, const Settings& definitions)
      : colours(definitions.colourTable),
        screen(runtime, frame, colours),
        prompter(runtime, screen),
        plot(runtime, screen, prompter, definitions) {}
  // The menu bar sets two entries of the table as it draws, as on the
  // console: the picture's copy, not the caller's.
  ColourTable colours;
  Screen screen;
  Prompter prompter;
  Plot plot;
};

PlotPicture::PlotPicture(Runtime& runtime, Framebuffer& frame, const Settings& definitions)
    : frame_(frame), parts_(std::make_unique<Parts>(runtime, frame, definitions)) {}

PlotPicture::~PlotPicture() = default;

void PlotPicture::Draw(const PlotSettings& settings) {
  // The console's start-up draws its main screen before anything else.
  parts_->screen.DrawScreenFrame();
  parts_->plot.DrawFile(settings);
}

}  // namespace kx410
