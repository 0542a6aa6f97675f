/*
 * Picks line settings by rate: the defaults except at 1200 baud.
 */
#include "platform/serial.h"

namespace kx410 {

LineSettings LoggerLineSettings(int baud) {
  LineSettings s;
  s.baud = baud;
  if (baud == 1200) {
    s.stopBits = 1;
    s.ctsHandshake = false;
  }
  return s;
}

}  // namespace kx410
