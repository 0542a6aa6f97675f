#pragma once
// Measurement control: starting and stopping a measurement, the microphone
// reference checks, the system calibration, clearing the newest buffer and
// initialising the logger, the settings block of the short Leq history and
// analog statistics options, and the analog output display.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "link/records.h"
#include "measurement/codec.h"
#include "screen/prompter.h"

namespace kx410 {

class Link;
class Prompter;
class Runtime;
class Screen;
class Timers;

// The steps of the start dialogue, and what the operator's answer to one
// means: accepted (ENTER, a valid entry, "S"), refused (an entry that is not
// valid), BackSpace, or ESC (also a step whose dialogue was cancelled).
enum class StartStep {
  Title,
  Timers,
  SettingsBlock,
  Interval,
  IntervalCheck,
  Summary,
  Reference,
  Ready,
  Start,
  Done,
  StartAgain
};
enum class StartAnswer { Accept, Refuse, BackSpace, Escape };
struct StartTransition {
  StartStep next;
  const char* message = nullptr;  // shown alone in the window on the way out
  bool clearModes = false;        // the timer modes chosen so far are dropped
};
// Where an answer at a step leads. The settings block step comes only with
// the short Leq history or analog statistics option. Done ends the
// dialogue, StartAgain begins it anew from the title.
StartTransition NextStartStep(StartStep step, StartAnswer answer, bool settingsBlockOption);

class Measurement {
 public:
  // A start asks for the timers, so measurement control is built on the
  // timers as well as on the link.
  Measurement(Runtime& runtime, Screen& screen, Prompter& prompter, Link& link, Timers& timers)
      : runtime_(runtime), screen_(screen), prompter_(prompter), link_(link), timers_(timers) {}

  // The Start key: title, timers, short-term Leq, interval, summary and the
  // pre-measurement reference, then the status and the new header go to the
  // logger and "C" starts it. Raises 77 when the status read fails and 78
  // when a logger started under its logging timer does not answer.
  void StartLogging();
  // The Stop key: "C" after a confirmation, then the post-measurement
  // reference, stored in the finished buffer's header in the logger.
  void StopLogging();
  // The reference dialogue: five live level samples averaged on the
  // amplitude scale. The accepted reference in tenths of a dB; nullopt
  // after ESC (the header then takes 0).
  std::optional<int16_t> MeasureReferenceLevel();
  // The SysCal key: temperature and 94 dB references sent with "Z".
  void CalibrateLogger();
  // The Clear key: rolls the logger back to the start of its newest
  // measurement, given the current buffer (changed when it is cleared).
  void ClearNewestBuffer();
  // Sends the reset byte after a confirmation and ends the link. Expects the
  // port to be open.
  void InitialiseLogger();
  // The settings block dialogue of a start: re-cycling, short-term Leq and
  // the analog outputs, then "i". Cancelled makes the start abort: an ESC
  // at a question the dialogue goes on from (it counts as No, or takes what
  // was typed) still lets the block be written first.
  DialogueResult SetUpShortTermLeq();
  // Reads the settings block and shows what each analog output carries.
  void ShowAnalogOutputs();

 private:
  // "h": the block as the logger sends it, one byte at a time with a pause
  // of 1 ms after each. Raises 77 when it does not come within the budget of
  // a header read.
  SettingsBlock ReadSettingsBlock();
  // The closing messages of every path out of a start.
  void ShowActivatedTimers();
  // How one pass of the start dialogue ended: for good, or with the
  // BackSpace of the summary, which starts it again from the top.
  enum class DialogueEnd { Done, StartAgain };
  DialogueEnd StartDialogue();
  // The last step of a start: status and header to the logger, "C", and
  // for a start under the logging timer the check that the logger is awake.
  void SendStart(int buffer, BufferHeader header);

  Runtime& runtime_;
  Screen& screen_;
  Prompter& prompter_;
  Link& link_;
  Timers& timers_;
};

}  // namespace kx410
