// The timer records ("P"/"Q" 64 bytes, "W"/"X" 96 bytes), the recorder
// status frame ("U"/"V" 16 bytes) and the run variables ("Y"): decoding and
// encoding again gives the bytes back (byte 7 of the recorder frame goes
// back as 0), and the displays built from any such records are drawn.

#include <vector>

#include "fuzz_support.h"
#include "link/codec.h"
#include "timers/codec.h"

using namespace kx410;

namespace {

std::vector<uint8_t> First(std::span<const uint8_t> bytes, size_t n) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)};
}

const std::array<std::string, 8> kWeekdayName = {"          ", "Monday    ", "Tuesday   ", "Wednesday ",
                                                 "Thursday  ", "Friday    ", "Saturday  ", "Sunday    "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes = fuzz::Bytes(data, size);

  const LoggingTimer logging = DecodeLoggingTimer(bytes);
  if (size >= kLoggingTimerSize) FUZZ_CHECK(EncodeTimerRecords(logging) == First(bytes, kLoggingTimerSize));

  const TapeAuxTimers tapeAux = DecodeTapeAuxTimers(bytes);
  if (size >= kTapeAuxTimersSize) FUZZ_CHECK(EncodeTimerRecords(tapeAux) == First(bytes, kTapeAuxTimersSize));

  const RecorderStatus recorder = DecodeRecorderStatus(bytes);
  if (size >= kRecorderStatusSize) {
    std::vector<uint8_t> expected = First(bytes, kRecorderStatusSize);
    expected[7] = 0;
    FUZZ_CHECK(EncodeRecorderStatus(recorder) == expected);
  }
  const RecorderRunVariables run = DecodeRunVariables(bytes);

  // The displays of whatever the logger sent.
  const int mode = size > 0 ? bytes[0] % 6 : 0;
  const std::string line = TimerLineText(mode, logging, kWeekdayName);
  FUZZ_CHECK(line.empty() == (mode < 1 || mode > 4));
  for (TimerTarget target : {TimerTarget::Logging, TimerTarget::Tape, TimerTarget::Aux})
    TimerStatusLines(target, mode, recorder, logging, tapeAux, kWeekdayName);
  FUZZ_CHECK(RecorderVariableCells(recorder, run).size() == 16);
  VoltageText(recorder.recorderVoltage);
  TriggerLevelText(recorder.triggerLevel);
  return 0;
}
