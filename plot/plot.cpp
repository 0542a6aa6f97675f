#include "plot/plot.h"

#include <memory>

#include "common/numbers.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "plot/plot_graph.h"
#include "runtime/runtime.h"
#include "runtime/unwind.h"
#include "screen/prompter.h"
#include "screen/screen.h"
#include "settings/definitions.h"

namespace kx410 {

namespace {

// The messages of row 41 are all 60 characters, so each covers the last.
std::string PlotMessage(std::string_view text) { return FitText(text, 60); }

constexpr int kDataSetCursorColumn = 73;
constexpr int kScaleCursorColumn = 52;
// The entry of a scale value runs from column 54 to the end of the row.
constexpr size_t kEntryLength = 80 - kScaleValueColumn + 1;

}  // namespace

void Plot::PlotFile() {
  settings_ = PlotSettings{};
  plotShown_ = false;
  const std::optional<std::string> name = AskFileName();
  Screen& screen = screen_;
  if (!name) {
    screen.DrawScreenFrame();
    return;
  }
  screen.ShowMessage("", 0);
  const auto path = runtime_.Guarded(
      [&]() -> std::optional<std::string> { return PlotFilePath(definitions_.dataPath, *name); });
  if (!path) {
    screen.DrawScreenFrame();
    return;
  }
  settings_.filePath = *path;
  try {
    while (Draw())
      if (RunPlotKeys() == KeyResult::Exit) return;
  } catch (const MainLoopUnwind&) {
    // The failure handler gives up the action (a folder or file that could
    // not be read at a redraw): the main loop must not go on under the plot.
    if (plotShown_) screen.DrawScreenFrame();
    throw;
  }
  screen.DrawScreenFrame();
}

void Plot::DrawFile(const PlotSettings& settings) {
  settings_ = settings;
  plotShown_ = false;
  Draw();
}

std::optional<std::string> Plot::AskFileName() {
  Screen& screen = screen_;
  for (;;) {
    screen.ShowMessage("", 0);
    screen.ShowMessage("Enter Name File of File to Plot", 1);  // kept as the instrument shows it
    screen.ShowMessage("(Default Path is  " + TrimRight(definitions_.dataPath) + "\\ )", 2);
    std::optional<std::string> answer = prompter_.EditField(8).Answer();
    if (!answer) return std::nullopt;
    std::string name = std::move(*answer);
    // Letters, digits and the underscore only: no name can leave the data
    // folder ("..", "\" and "/" are refused here).
    if (!IsValidDataFileName(name)) {
      screen.ShowMessage("", 0);
      screen.ShowMessage("Illegal Character in Filename", 1);
      screen.ShowMessage("Use Alphanumeric Characters Only", 2);
      runtime_.Delay(3000, false);
      name.clear();
    }
    if (!name.empty()) return name;
  }
}

bool Plot::Draw() {
  // The file is opened before the screen changes, so a missing file is
  // reported over the main screen. It is then read line by line as the graph
  // is drawn, only as far as the graph needs, and closed before the
  // operator's keys are read.
  const std::unique_ptr<TextReader> reader = runtime_.Guarded(
      [&]() -> std::unique_ptr<TextReader> { return runtime_.platform().files().OpenRead(settings_.filePath); });
  if (!reader) return false;

  // A clock tick that fell due runs now; none runs while the plot is drawn
  // and its keys are read.
  runtime_.ResumeTick();
  runtime_.tick.Suspend();

  DrawPlotScreen(screen_, settings_);
  plotShown_ = true;
  ReadPlotBlock(*reader);
  return true;
}

void Plot::ReadPlotBlock(TextReader& reader) {
  // A failing read goes to the failure handler; should it let the action go
  // on, the file ends there.
  const PlotLineSource source = [&](std::string& line) {
    return runtime_.Guarded([&]() -> bool {
      if (reader.AtEnd()) return false;
      line = reader.ReadLine();
      return true;
    });
  };
  Screen& screen = screen_;
  const int c = kPlotValueColour;
  const auto drawLine = [&](const PlotLine& line) {
    const std::string when = line.time + " on " + line.date;
    screen.PrintAt(kPlotMessageRow, 2, std::string(50, ' '), c);
    screen.PrintAt(kPlotMessageRow, 2, "Reading Line No." + PrintedNumber(line.shownLineNumber) + " " + when, c);
    if (line.plottedCount == 0) return;
    if (line.plottedCount == 1) screen.PrintAt(34, 2, when, c);
    else if (line.plottedCount == settings_.intervalCount) screen.PrintAt(34, 64, when, c);
    for (int i = 0; i < kPlotDataSetCount; ++i) {
      const auto k = static_cast<size_t>(i);
      if (settings_.dataSetEnabled[k] == 1)
        DrawSegment(screen_, settings_, i, line.plottedCount, line.from[k], line.to[k]);
    }
  };
  const PlotBlockEnd end = ReadPlotBlockLines(
      source, settings_, [&](const PlotHeader& header) { PrintPlotHeader(screen_, header, settings_); }, drawLine);
  if (end == PlotBlockEnd::PastEnd) {
    // No banner, a header cut short, or too few data lines: the failure
    // handler reports reading past the end of the file.
    runtime_.Guarded(
        []() -> void { throw PlatformError(kInputPastEnd, "the data file ends before its block is complete"); });
    // Should the handler let the action go on, what was read stays drawn.
  }
  screen.PrintAt(kPlotMessageRow, 2, std::string(50, ' '), c);
}

Plot::KeyResult Plot::RunPlotKeys() {
  // Keys typed while the graph was drawn are thrown away.
  for (int i = 0; i < 10; ++i) runtime_.ReadKey();
  for (;;) {
    switch (ExtendedCode(prompter_.NextKey())) {
      case kKeyF1: EditDataSets(); break;
      case kKeyF2: EditScales(); break;
      case kKeyF5: return KeyResult::Redraw;
      case kKeyF8: screen_.DrawScreenFrame(); return KeyResult::Exit;
      default:  // F3, F4, F6, F7, F10 to F12, ESC and the rest do nothing
        break;
    }
  }
}

void Plot::EditDataSets() {
  Screen& screen = screen_;
  const int c = kPlotValueColour;
  screen.PrintAt(kPlotMessageRow, 2, PlotMessage("Move Cursor: SpaceBar to Toggle Data Sets: <ENTER> when Done"),
                 c);
  int index = 0;
  const auto rowOf = [](int i) { return kLegendFirstRow + 2 * i; };
  screen.PrintAt(rowOf(index), kDataSetCursorColumn, ">", c);
  for (;;) {
    const std::string key = prompter_.NextKey();
    if (key == keys::kEnter) break;
    const int code = ExtendedCode(key);
    if ((code == kKeyUp && index > 0) || (code == kKeyDown && index < kPlotLegendCount - 1)) {
      screen.PrintAt(rowOf(index), kDataSetCursorColumn, " ", c);
      index += code == kKeyUp ? -1 : 1;
      screen.PrintAt(rowOf(index), kDataSetCursorColumn, ">", c);
    } else if (key == " ") {
      int16_t& flag = settings_.dataSetEnabled[static_cast<size_t>(index)];
      flag = flag == 1 ? 0 : 1;
      PrintLegendEntry(screen_, index, flag == 1);
    }
  }
  for (int i = 0; i < kPlotLegendCount; ++i) screen.PrintAt(rowOf(i), kDataSetCursorColumn, " ", c);
  screen.PrintAt(kPlotMessageRow, 2, PlotMessage("Data Set Changes Implemented .. F5 to Redraw"), c);
}

void Plot::EditScales() {
  Screen& screen = screen_;
  const int c = kPlotValueColour;
  screen.PrintAt(kPlotMessageRow, 2, PlotMessage("Move Cursor: SpaceBar to Change Value: <ENTER> when Done"), c);
  int row = kScaleFirstRow;
  screen.PrintAt(row, kScaleCursorColumn, ">", c);
  for (;;) {
    const std::string key = prompter_.NextKey();
    if (key == keys::kEnter) break;
    const int code = ExtendedCode(key);
    if ((code == kKeyUp && row > kScaleMaxRow) || (code == kKeyDown && row < kStartLineRow)) {
      screen.PrintAt(row, kScaleCursorColumn, " ", c);
      row += code == kKeyUp ? -1 : 1;
      screen.PrintAt(row, kScaleCursorColumn, ">", c);
    } else if (key == " ") {
      EditScaleValue(row);
    }
  }
  for (int r = kScaleMaxRow; r <= kStartLineRow; ++r) screen.PrintAt(r, kScaleCursorColumn, " ", c);
  settings_.scaleRange = settings_.scaleMax - settings_.scaleMin;
  screen.PrintAt(kPlotMessageRow, 2, PlotMessage("Scale Change Implemented .. F5 to Redraw"), c);
}

void Plot::EditScaleValue(int row) {
  Screen& screen = screen_;
  const int c = kPlotValueColour;
  const std::string blankEntry(2 + kEntryLength, ' ');
  screen.PrintAt(row, kScaleCursorColumn, std::string(8, ' '), c);
  std::optional<double> value;
  bool keep = false;
  while (!value && !keep) {
    screen.PrintAt(row, kScaleCursorColumn, blankEntry, c);
    screen.PrintAt(row, kScaleCursorColumn, "? ", c);
    std::string text;
    for (;;) {
      const std::string key = prompter_.NextKey();
      const int k = KeyCode(key);
      if (k == kKeyEnter) break;
      if (k == kKeyEsc) {  // the entry is given up; the value stays
        keep = true;
        break;
      }
      if (k == kKeyBackSpace && !text.empty()) {
        text.pop_back();
        screen.PrintAt(row, kScaleValueColumn + static_cast<int>(text.size()), " ", c);
      } else if (k >= 32 && k <= 126 && text.size() < kEntryLength) {
        screen.PrintAt(row, kScaleValueColumn + static_cast<int>(text.size()), key.substr(0, 1), c);
        text += key[0];
      }
    }
    if (keep) break;
    // Enter alone keeps the value; an entry that is not a number, or does
    // not fit its field, is asked for again.
    if (Trim(text).empty()) keep = true;
    else value = ScaleEntryValue(row, text);
  }
  if (value) {
    switch (row) {
      case kScaleMaxRow: settings_.scaleMax = static_cast<float>(*value); break;
      case kScaleMinRow: settings_.scaleMin = static_cast<float>(*value); break;
      case kIntervalCountRow: settings_.intervalCount = static_cast<int16_t>(*value); break;
      case kStartLineRow: settings_.startLine = static_cast<int16_t>(*value); break;
      default: break;
    }
  }
  screen.PrintAt(row, kScaleCursorColumn, blankEntry, c);
  screen.PrintAt(row, kScaleCursorColumn, ">", c);
  const bool level = row == kScaleMaxRow || row == kScaleMinRow;
  const float shown = row == kScaleMaxRow        ? settings_.scaleMax
                      : row == kScaleMinRow      ? settings_.scaleMin
                      : row == kIntervalCountRow ? settings_.intervalCount
                                                 : settings_.startLine;
  screen.PrintAt(row, kScaleValueColumn, level ? ScaleText(shown) : CountText(static_cast<int>(shown)), c);
}

}  // namespace kx410
