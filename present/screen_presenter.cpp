/*
 * Turns the events of the logger link into drawing on one Screen, mixing text placed by row and
 * column with gauges and boxes filled by pixel in its framebuffer. In the buffer panel,
 * PanelCleared draws the empty cells and their labels, then the heading, timer and statistics
 * calls fill the four text rows of a cell. PanelCleared has to come before those calls, since it
 * blanks the whole panel and resets the texts that the statistics line carries over.
 */
#include "present/screen_presenter.h"

#include "common/calendar.h"
#include "common/numbers.h"
#include "link/codec.h"
#include "platform/framebuffer.h"
#include "screen/screen.h"

namespace kx410 {

namespace {

// Text anchor of buffer cell k (1..8).
int CellRow(int k) { return 26 + 8 * ((k - 1) % 4); }
// Cells 1 to 4 run down the left half and 5 to 8 down the right, so cell 6 is at row 34, column
// 42.
int CellColumn(int k) { return k <= 4 ? 2 : 42; }

// Levels come in tenths: 653 is shown as 65.3. Dividing by 10.0 rather than 10 keeps the fraction.
std::string LevelText(int16_t level) { return FormatField(level / 10.0, 3, 1); }

}  // namespace

void ScreenPresenter::Message(const MessageLine& line) { screen_.ShowMessage(line.text, line.slot); }

void ScreenPresenter::Banner() { screen_.ShowBanner(); }

void ScreenPresenter::StatusWord(const LoggerStatus& status) {
  Screen& s = screen_;
  // The logging word is in fixed red, whatever the colour table says.
  const bool logging = status.loggingState == kLoggingStateLogging;
  s.PrintAt(24, 10, StatusWordText(status), logging ? 4 : s.Colour(8));
}

void ScreenPresenter::Weighting(char letter) {
  screen_.PrintAt(11, 48, std::string(1, letter), screen_.Colour(8));
}

// The gauge is 100 pixels tall with its foot at y 150, one pixel to a unit. Both zones are
// repainted first, which wipes the old mark; then b = 60 puts the new one at y 90 with edge lines
// at 89 and 91.
void ScreenPresenter::BatteryGauge(int b) {
  const Screen& s = screen_;
  Framebuffer& f = screen_.frame();
  f.FillBox(38, 150, 62, 50, s.Colour(5));
  f.FillBox(38, 150, 62, 125, s.Colour(2));
  f.Line(38, 150 - b, 62, 150 - b, s.Colour(1));
  f.Line(38, 149 - b, 62, 149 - b, 15);
  f.Line(38, 151 - b, 62, 151 - b, 15);
}

void ScreenPresenter::MemoryGauge(int height) {
  const Screen& s = screen_;
  Framebuffer& f = screen_.frame();
  f.FillBox(578, 150, 602, 50, s.Colour(5));
  f.FillBox(578, 150, 602, 150 - height, s.Colour(2));
}

void ScreenPresenter::SerialNumber(const std::string& serial) {
  // Printed in whatever colour the text is in by now, as the title line is.
  screen_.PrintAt(2, 73, serial, screen_.frame().TextColour());
}

void ScreenPresenter::Temperature(int16_t temperatureCode) {
  Screen& s = screen_;
  s.PrintAt(24, 32, TemperatureText(temperatureCode), s.Colour(8));
  // The literal is split because C is also a hex digit: written in one piece, the escape would
  // take it in.
  s.PrintAt(24, 37,
            "\xF8"
            "C",
            s.Colour(8));  // 248: the degree sign
}

void ScreenPresenter::PanelCleared() {
  Screen& s = screen_;
  Framebuffer& f = screen_.frame();
  f.FillBox(0, 195, 639, 451, 0);
  for (int k = 1; k <= kBufferCount; ++k) {
    // Neighbouring boxes share an edge: cell 6 spans x 320 to 639 and y 259 to 323, where cell 7
    // starts. The fourth row ends at 451, the foot of the area filled above.
    const int x = k <= 4 ? 0 : 320, y = 195 + 64 * ((k - 1) % 4);
    f.Box(x, y, x + 319, y + 64, s.Colour(0));
  }
  for (int k = 1; k <= kBufferCount; ++k) {
    std::string label = "B";
    label += std::to_string(k);
    label += ':';
    s.PrintAt(CellRow(k), CellColumn(k), label, s.Colour(2));
  }
  // Without this, the first cells of a new panel could show texts left from the old one.
  weighting_.clear();
  stl_.clear();
}

int ScreenPresenter::CellColour(bool running) const { return running ? screen_.Colour(9) : screen_.Colour(0); }

void ScreenPresenter::BufferHeading(int k, const BufferHeader& h, bool running) {
  const int row = CellRow(k), col = CellColumn(k), colour = CellColour(running);
  // The title starts after "B1:" and a blank. Cut to 34 characters, it ends at column 39 in the
  // left half, short of the right half at column 42.
  screen_.PrintAt(row, col + 4, h.bufferTitle.substr(0, 34), colour);
  screen_.PrintAt(row + 2, col,
                  h.bufferStartTime + ", " + ShortDate(h.bufferStartDate) + " - " + h.bufferStopTime + ", " +
                      ShortDate(h.bufferStopDate),
                  colour);
}

void ScreenPresenter::BufferTimerLine(int k, const std::string& text, bool running) {
  screen_.PrintAt(CellRow(k) + 1, CellColumn(k), text, CellColour(running));
}

void ScreenPresenter::BufferStatistics(int k, const BufferHeader& h, bool running) {
  if (h.bufferWeighting == 'A') weighting_ = "A-Wtd";
  else if (h.bufferWeighting == 'C') weighting_ = "C-Wtd";
  // 0 blanks the text and 1 to 15 show the number; a value such as 20 meets neither test and
  // leaves stl_ as it was.
  if (h.bufferStlInterval == 0) stl_ = "    ";
  else if (h.bufferStlInterval >= 1 && h.bufferStlInterval <= 15) stl_ = "STL:" + NumberText(h.bufferStlInterval);
  screen_.PrintAt(CellRow(k) + 3, CellColumn(k),
                  NumberDigits(h.bufferInterval) + " Min Stats " + weighting_ + " " + stl_, CellColour(running));
}

void ScreenPresenter::LevelFigure(int16_t level) {
  screen_.PrintAt(11, 38, LevelText(level), screen_.Colour(8));
  // Apart from moving the cursor here, this prints the same as DecaySample.
  screen_.frame().SetCursor(12, 1);
}

void ScreenPresenter::DecaySample(int16_t level) { screen_.PrintAt(11, 38, LevelText(level), screen_.Colour(8)); }

void ScreenPresenter::LevelBar(int16_t level) {
  Framebuffer& f = screen_.frame();
  const Screen& s = screen_;
  // Both bounds are exclusive: 250 already gives the empty bar and 1250 the overload bar.
  if (level > 250 && level < 1250) {
    const int width = LevelBarWidth(level);
    f.FillBox(120, 51, 120 + width, 64, s.Colour(11));
    // A full bar leaves no empty part; drawing one anyway would reach back
    // over the bar's last column and the level bar's inner outline.
    if (121 + width <= 520) f.FillBox(121 + width, 51, 520, 64, s.Colour(0));
  } else if (level <= 250) {
    f.FillBox(120, 51, 520, 64, s.Colour(0));
  } else {
    f.FillBox(120, 51, 520, 64, s.Colour(2));  // overload
  }
}

void ScreenPresenter::ScreenCleared() {
  screen_.ResetMenuPage();
  screen_.DrawScreenFrame();
}

void ScreenPresenter::MenuChanged() { screen_.DrawMenuBar(); }

}  // namespace kx410
