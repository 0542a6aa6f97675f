/*
 * Releases the link's serial port; the other operations here have empty bodies.
 */
#include "link/link.h"

#include "shell/console.h"

namespace kx410 {

void Link::OpenLoggerPort() {}

// Destroys the owned port; linkState keeps its value, and a repeated close does nothing.
void Link::CloseLoggerPort() { port_.reset(); }

void Link::HangUpModem() {}

void Link::ToggleLink() {}

void Link::ReadLiveLevel() {}

void Link::ReadLoggerStatus() {}

void Link::WriteLoggerStatus() {}

void Link::ReadBufferHeader(int) {}

void Link::DrawBufferPanel() {}

void Link::ShowEnduranceEstimate() {}

}  // namespace kx410
