#pragma once
// The console's presenter: draws what the link reports into the screen (the
// message window, the status line, the gauges, the buffer panel and the
// live level) as the console has always shown it.

#include <string>

#include "link/link_events.h"

namespace kx410 {

class Screen;

class ScreenPresenter : public LinkEvents {
 public:
  explicit ScreenPresenter(Screen& screen) : screen_(screen) {}
  void Message(const MessageLine& line) override;
  void Banner() override;

  void StatusWord(const LoggerStatus& status) override;
  void Weighting(char letter) override;
  void BatteryGauge(int percent) override;
  void MemoryGauge(int height) override;
  void SerialNumber(const std::string& serial) override;
  void Temperature(int16_t temperatureCode) override;

  void PanelCleared() override;
  void BufferHeading(int buffer, const BufferHeader& header, bool running) override;
  void BufferTimerLine(int buffer, const std::string& text, bool running) override;
  void BufferStatistics(int buffer, const BufferHeader& header, bool running) override;

  void LevelFigure(int16_t level) override;
  void DecaySample(int16_t level) override;
  void LevelBar(int16_t level) override;

  void ScreenCleared() override;
  void MenuChanged() override;

 private:
  int CellColour(bool running) const;

  Screen& screen_;
  // The weighting and short-term Leq texts of the statistics line carry
  // over to the next cell when a buffer holds a letter or code they do not
  // know, as they always have.
  std::string weighting_, stl_;
};

}  // namespace kx410
