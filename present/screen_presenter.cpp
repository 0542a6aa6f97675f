#include "present/screen_presenter.h"

#include "screen/screen.h"

namespace kx410 {

void ScreenPresenter::Message(const MessageLine& line) { screen_.ShowMessage(line.text, line.slot); }

void ScreenPresenter::Banner() { screen_.ShowBanner(); }

}  // namespace kx410
