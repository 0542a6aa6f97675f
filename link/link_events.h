#pragma once
// What the link reports while it works, for whoever presents it: the
// console draws it into its screen, a script's program prints it. The link
// says what happened and what the logger's records now say, never where on
// a screen it goes.
//
// The events come in the order the console has always drawn its screen in:
// a presenter that draws each as it comes draws what the console draws.
// Only the message lines and the banner must be handled; the rest is for a
// presenter that shows the logger's records, and does nothing otherwise.

#include <cstdint>
#include <string>

#include "common/message_line.h"
#include "link/records.h"

namespace kx410 {

class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  // One line of the message window; an empty text clears its slot.
  virtual void Message(const MessageLine& line) = 0;
  // The message window cleared, showing the maker's name and slogan.
  virtual void Banner() = 0;

  // ---- the status line and the gauges, from a status just read ----------
  // The logging word of the status line.
  virtual void StatusWord(const LoggerStatus& /*status*/) {}
  // The frequency weighting letter beside the live level.
  virtual void Weighting(char /*letter*/) {}
  // The battery gauge at `percent` (0..100; outside that none is drawn).
  virtual void BatteryGauge(int /*percent*/) {}
  // The memory gauge, `height` of its 100 pixels in use.
  virtual void MemoryGauge(int /*height*/) {}
  // The logger's serial number in the title line, in whatever colour the
  // text last shown was in.
  virtual void SerialNumber(const std::string& /*serial*/) {}
  // The logger's temperature on the status line.
  virtual void Temperature(int16_t /*temperatureCode*/) {}

  // ---- the panel of the eight buffers -------------------------------------
  // The panel cleared, its cells outlined and labelled.
  virtual void PanelCleared() {}
  // Buffer k (1..8) holds a measurement: its title and its times.
  // `running` for the one being logged now.
  virtual void BufferHeading(int /*buffer*/, const BufferHeader& /*header*/, bool /*running*/) {}
  // The logging timer's line under the current buffer's heading.
  virtual void BufferTimerLine(int /*buffer*/, const std::string& /*text*/, bool /*running*/) {}
  // Buffer k's interval, weighting and short-term Leq interval.
  virtual void BufferStatistics(int /*buffer*/, const BufferHeader& /*header*/, bool /*running*/) {}

  // ---- the live level --------------------------------------------------------
  // The figure of a reading, in tenths of a decibel.
  virtual void LevelFigure(int16_t /*level*/) {}
  // The figure of one sample of a decay measurement.
  virtual void DecaySample(int16_t /*level*/) {}
  // The level bar of a reading.
  virtual void LevelBar(int16_t /*level*/) {}

  // ---- a download ------------------------------------------------------------
  // `saved` records of the `expected` the headers promise (0 when they
  // promise none) are in the data file: once as the download's command has
  // gone out, with none, then after each record kept.
  virtual void DownloadProgress(int /*saved*/, int /*expected*/) {}
  // The download's files are closed, whether it came to its end or not.
  virtual void DownloadClosed() {}

  // ---- the link itself -------------------------------------------------------
  // The link was undone: the console's main screen of an unlinked console
  // (the main menu page, the gauges and panel empty); the banner follows.
  virtual void ScreenCleared() {}
  // Linked or unlinked: what the keys do now has changed.
  virtual void MenuChanged() {}
};

}  // namespace kx410
