#pragma once
// The "Plot" action: a ".csv" data file of the data folder shown as a graph
// of its statistical levels over time, with the data sets, the level scale
// and the window of lines under the operator's control. It needs no logger.

#include <optional>
#include <string>
#include <vector>

#include "plot/plot_file.h"

namespace kx410 {

class Prompter;
class Runtime;
class Screen;
struct Settings;
class TextReader;

class Plot {
 public:
  Plot(Runtime& runtime, Screen& screen, Prompter& prompter, const Settings& definitions)
      : runtime_(runtime), screen_(screen), prompter_(prompter), definitions_(definitions) {}

  // Asks for a file name, draws the file's first block and runs the plot's
  // keys until F8; the main screen is drawn again before it returns. A
  // missing file or folder goes to the failure handler before the screen
  // changes; a file that ends too early goes there after what could be drawn.
  void PlotFile();

  // One draw of the file `settings` name, without the prompt and the keys:
  // the plot screen as the first draw of the action shows it (for a picture
  // of it). A file that cannot be read, or ends too early, goes to the
  // failure handler as in the action.
  void DrawFile(const PlotSettings& settings);

  // The settings of the action in progress (or of the last one).
  const PlotSettings& settings() const { return settings_; }

 private:
  enum class KeyResult { Redraw, Exit };

  std::optional<std::string> AskFileName();
  // One draw; false when there is nothing to go on with (the failure
  // handler let the action continue after the file could not be read).
  bool Draw();
  void ReadPlotBlock(TextReader& reader);
  KeyResult RunPlotKeys();
  void EditDataSets();
  void EditScales();
  // Reads the value of a scale row with an input line "? " at its cursor.
  void EditScaleValue(int row);

  Runtime& runtime_;
  Screen& screen_;
  Prompter& prompter_;
  const Settings& definitions_;
  PlotSettings settings_;
  bool plotShown_ = false;
};

}  // namespace kx410
