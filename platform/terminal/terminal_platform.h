#pragma once
// The console in a text terminal (ncurses): the 80 x 60 text grid drawn
// cell for cell, screen row r on terminal line r and column c on column c.
// Cells without text show the framebuffer's pixels coarsely as upper-half
// blocks, two pixels per cell, so gauges, the level bar and plot lines stay
// visible. A locale without UTF-8 has no half blocks: there the frames'
// lines are drawn in the terminal's own line-drawing characters (its
// alternate character set), areas as coloured cells, the degree sign as
// "o", and the console says once at start-up which setting would show the
// screen as intended. A terminal smaller than 80 x 60 gets a message
// instead, and keys wait until it is large enough (ESC and the quit answer
// excepted).
//
// Keys: F1-F12, ESC, ENTER, BackSpace, cursor keys and printable
// characters. F10 or Ctrl-P saves a screenshot (a PNG in the data folder).

#include <memory>
#include <string>
#include <vector>

#include "platform/posix/real_platform.h"

namespace kx410 {

class TerminalPlatform : public RealPlatform {
 public:
  // Takes over the terminal on standard input and output. Throws
  // std::runtime_error when there is no usable terminal.
  TerminalPlatform(Font font, const RealPlatformOptions& options);
  // Gives the terminal back, then prints fatal reports and advice kept
  // while the screen was in use.
  ~TerminalPlatform() override;

  Speaker& speaker() override;
  void ReportFatal(const std::string& message) override;
  void QuitQuestionOpen(bool open) override;

 protected:
  void Present() override;
  void PumpInput() override;
  void AddInputFds(std::vector<pollfd>& fds) override;
  // Every key comes through standard input, which the terminal library
  // reads only when asked.
  bool InputShowsOnFds() const override { return true; }
  void ShowNotice(const std::string& text) override;
  void Diagnostic(const std::string& text) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx410
