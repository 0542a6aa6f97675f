// The set-up dialogs, the tape and service page actions and the logger
// clock setting, through the whole console.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "answered_logger.h"
#include "common/numbers.h"
#include "measurement_support.h"
#include "rig/rig.h"
#include "runtime/unwind.h"
#include "shell/service.h"
#include "sim/logger.h"
#include "timers/codec.h"

namespace kx410::test {
namespace {

// Pushes one key per character, so a control character such as "\r" or "\x1b" inside the text
// counts as a key of its own. The whole text is queued before the dialog under test starts to
// read.
void Type(Rig& rig, const std::string& text) {
  for (char ch : text) rig.Keys().Push(std::string(1, ch));
}

// Starts the console with the file rewritten so a later write is visible.
struct DialogRig {
  Rig rig;
  DialogRig() {
    rig.Start();
    // Goes after Start, so that a file found later by Saved() can only have been written since
    // then.
    std::filesystem::remove(rig.Folder() / "KX410.DEF");
  }
  bool Saved() { return std::filesystem::exists(rig.Folder() / "KX410.DEF"); }
  // A reference to the console's settings in memory. Memory and disk can differ: a dialog left
  // with ESC may have changed the one without writing the other.
  Settings& settings() { return rig.console().settings; }
};

TEST(SetupDialog, DataPath) {
  {
    DialogRig d;
    // Four backspaces clear the starting path "data", so the long path is typed into an empty
    // field.
    for (int i = 0; i < 4; ++i) d.rig.Keys().Push(keys::kBackSpace);
    const std::string longPath = "C:\\MEASURE\\SITES\\2026\\NORTH\\BOUNDARY";  // 36 characters
    Type(d.rig, longPath + "\r");
    d.rig.console().setup.SetupDialog(1);
    // The field takes 32 characters: of the 36 typed, the last four are dropped and the path ends
    // in "\BOUN".
    EXPECT_EQ(d.settings().dataPath, longPath.substr(0, 32));
    EXPECT_TRUE(d.Saved());
  }
  {
    DialogRig d;
    d.rig.Keys().Push(keys::kEnter);  // ENTER keeps the path and still writes
    d.rig.console().setup.SetupDialog(1);
    EXPECT_EQ(TrimRight(d.settings().dataPath), "data");
    EXPECT_TRUE(d.Saved());
  }
  {
    DialogRig d;
    // Alters the field before ESC, so the test covers an edit that is dropped and not just an
    // untouched path.
    d.rig.Keys().Push(keys::kBackSpace);
    d.rig.Keys().Push(keys::kEsc);
    d.rig.console().setup.SetupDialog(1);
    EXPECT_EQ(TrimRight(d.settings().dataPath), "data");
    EXPECT_FALSE(d.Saved());
  }
}

// The definitions file keeps its texts in double quotes, so a path holding
// one would come back cut short: the dialog refuses it and asks again.
TEST(SetupDialog, DataPathWithADoubleQuoteIsRefused) {
  DialogRig d;
  WindowLog seen(d.rig);
  // The vector shares its name with the keys namespace. keys::kBackSpace still resolves, because a
  // name before :: is looked up among namespaces and types, not variables.
  std::vector<std::string> keys(4, keys::kBackSpace);
  for (char ch : std::string("data\"old\r")) keys.emplace_back(1, ch);
  // Four backspaces suffice only if the field is back at "data". Had it kept the refused text of
  // eight characters, they would leave "data" and the result would be "dataarchive".
  keys.insert(keys.end(), 4, keys::kBackSpace);
  for (char ch : std::string("archive\r")) keys.emplace_back(1, ch);
  Typist typist(d.rig, keys);
  d.rig.console().setup.SetupDialog(1);
  EXPECT_TRUE(typist.Done());
  EXPECT_TRUE(seen.Saw("A path cannot hold a double quote (\"); type it again"));
  EXPECT_EQ(TrimRight(d.settings().dataPath), "archive");
  EXPECT_TRUE(d.Saved());
  // Reads the path back from disk, which shows that the accepted text survives the quoting in the
  // definitions file.
  EXPECT_EQ(TrimRight(ReadDefinitionsFile(d.rig.platform().files()).dataPath), "archive");
}

TEST(SetupDialog, CommunicationSettings) {
  struct Case {
    const char* legend;
    std::string typed;
    bool saved;
    const char* port;
    int baud;
    // Path and protocol are five characters wide: "DIREC" is cut short and "TONE " carries a
    // blank, which the comparison needs.
    const char* path;
    const char* protocol;
  };
  // The port ends at one character, the speed at five and the path and protocol at three; a
  // shorter answer needs ENTER. So "2", "2400\r", "mod", "pul" answers four questions. With the
  // direct path the protocol is not asked, which is why three ENTERs keep everything.
  const Case cases[] = {
      {"everything kept", "\r\r\r", true, "COM1", 9600, "DIREC", "TONE "},
      {"modem and pulse, lower case",
       "2"
       "2400\r"
       "mod"
       "pul",
       true, "COM2", 2400, "MODEM", "PULSE"},
      {"port 3 and speed 14400 are asked again",
       "3"
       "2"
       "14400"
       "19200"
       "dir",
       true, "COM2", 19200, "DIREC", "TONE "},
      {"MO then ENTER asks again; ENTER at the protocol saves", "\r\rMO\rMOD\r", true, "COM1", 9600, "MODEM",
       "TONE "},
      {"ESC at the speed keeps COM2 in memory only", "2\x1b", false, "COM2", 9600, "DIREC", "TONE "},
  };
  for (const auto& k : cases) {
    DialogRig d;
    Type(d.rig, k.typed);
    d.rig.console().setup.SetupDialog(2);
    EXPECT_EQ(d.Saved(), k.saved) << k.legend;
    // Memory is checked even where nothing was saved: after "2" and ESC the port is already COM2
    // although no file was written.
    EXPECT_EQ(d.settings().comPortName, k.port) << k.legend;
    EXPECT_EQ(d.settings().pcBaudRate, k.baud) << k.legend;
    EXPECT_EQ(d.settings().commPath, k.path) << k.legend;
    EXPECT_EQ(d.settings().dialProtocol, k.protocol) << k.legend;
    // A key left over would mean that the dialog asked fewer questions than the script answers.
    EXPECT_EQ(d.rig.Keys().Waiting(), 0u) << k.legend;
  }
}

TEST(SetupDialog, PromptsShowTheCurrentValues) {
  DialogRig d;
  std::vector<std::string> prompts;
  d.rig.platform().onIdle = [&](Micros) -> Micros {
    const std::string line = Trim(d.rig.Text(15, 19, 43));
    // The hook can run many times while one prompt stands. Recording and answering just a changed
    // line gives one ENTER per prompt, so no question is skipped by a surplus key.
    if (prompts.empty() || prompts.back() != line) {
      prompts.push_back(line);
      d.rig.Keys().Push(keys::kEnter);
    }
    return -1;
  };
  d.rig.console().setup.SetupDialog(2);
  // Guards the indexing below. More than three entries are allowed, since the line may change
  // again after the last question.
  ASSERT_GE(prompts.size(), 3u);
  EXPECT_EQ(prompts[0], "Select the Serial Port (COM1)");
  EXPECT_EQ(prompts[1], "Select the PC Baud Rate ( 9600)");
  EXPECT_EQ(prompts[2], "Set Communication Path (DIREC)");
}

TEST(SetupDialog, ColourScheme) {
  // Only "m" picks monochrome; another letter and a bare ENTER both give the colour scheme.
  for (const std::string answer : {"m", "X", "\r"}) {
    DialogRig d;
    Type(d.rig, answer);
    d.rig.console().setup.SetupDialog(3);
    EXPECT_TRUE(d.Saved());
    const auto expected = answer == "m" ? kMonochromeScheme : kColourScheme;
    auto saved = ReadDefinitionsFile(d.rig.platform().files()).colourTable;
    // Works on a copy, because the screen check further down needs the scheme's own entries.
    auto want = expected;
    want[6] = want[7] = 14;  // the menu bar forces these
    EXPECT_EQ(saved, want) << answer;
    EXPECT_EQ(d.rig.screen().Pixel(300, 58), answer == "m" ? 7 : 7);
    EXPECT_EQ(d.rig.screen().Cell(2, 17).colour, expected[3]) << answer;  // redrawn
  }
  DialogRig d;
  d.rig.Keys().Push(keys::kEsc);
  d.rig.console().setup.SetupDialog(3);
  EXPECT_TRUE(d.Saved());  // cancelled: written with the colours unchanged
}

TEST(SetupDialog, LoggerSpeedSendsTheCodeAndRestarts) {
  // Declared before the rig, so it is destroyed after it: the rig's serial port holds a pointer to
  // this logger.
  sim::Logger logger{sim::LoggerConfig{}};
  Rig rig;
  rig.platform().peerSerial().Attach("COM1", &logger);
  rig.Press(keys::F(1)).WaitText(24, 10, "Standby").WaitText(15, 28, "TVN Environmental Loggers");
  rig.Run();
  rig.Detach();
  rig.platform().peerSerial().ClearTranscript();
  Type(rig,
       "14400"
       "9600\r");  // five characters end an answer
  // The dialog does not return here but leaves by the restart exception, so the checks below look
  // at what it had done by then.
  EXPECT_THROW(rig.console().setup.SetupDialog(4), RestartUnwind);
  EXPECT_TRUE(RowHas(rig, 14, "The Logging Timer has Shutdown .."));
  std::vector<LineByte> sent;
  // Drops the live level requests ('0') and the bytes 5 and 124, which would otherwise stand among
  // the command bytes. The last two left are then 'R' and the speed code.
  for (const auto& b : rig.platform().peerSerial().Transcript())
    if (b.fromHost && b.value != '0' && b.value != 5 && b.value != 124) sent.push_back(b);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2].value, 'R');
  EXPECT_EQ(sent.back().value, 8);
  // The times are in microseconds; the code must follow 'R' by 140 to 260 milliseconds.
  EXPECT_NEAR((sent.back().at - sent[sent.size() - 2].at) / 1000.0, 200, 60);
  EXPECT_EQ(rig.console().settings.pcBaudRate, 9600);
  EXPECT_TRUE(logger.Asleep());
}

TEST(LoggerClock, TimeAndDateEntry) {
  struct Case {
    const char* legend;
    std::string typed;
    bool sent;
    LoggerClock after;
  };
  // Fields run second, minute, hour, weekday, day, month, year: 11:15:42 on weekday 2, 22 December
  // 2026. Seconds start at 42 so that their reset to 0 shows.
  const LoggerClock start{42, 15, 11, 2, 22, 12, 2026};
  // A time ends by itself at five characters and a date at twelve, as in "1:05:03:2027"; shorter
  // answers need ENTER. A refused date returns to the time, so "8:05:03:2027" is followed by two
  // ENTERs, one for each question.
  const Case cases[] = {
      {"five characters end the time",
       "09:30"
       "\r",
       true,
       {0, 30, 9, 2, 22, 12, 2026}},
      {"9:30 is refused, 23:59 accepted",
       "9:30\r"
       "23:59"
       "\r",
       true,
       {0, 59, 23, 2, 22, 12, 2026}},
      {"24:00 refused",
       "24:00"
       "\r\r",
       true,
       {0, 15, 11, 2, 22, 12, 2026}},
      {"ENTER twice sends the clock with seconds 0", "\r\r", true, {0, 15, 11, 2, 22, 12, 2026}},
      {"a whole date",
       "\r"
       "1:05:03:2027",
       true,
       {0, 15, 11, 1, 5, 3, 2027}},
      {"weekday 8 sends the operator back to the time",
       "\r"
       "8:05:03:2027"
       "\r\r",
       true,
       {0, 15, 11, 2, 22, 12, 2026}},
      {"zeros are accepted",
       "\r"
       "0:00:00:2027",
       true,
       {0, 15, 11, 0, 0, 0, 2027}},
      {"ESC at the date keeps the new time unsent",
       "10:00"
       "\x1b",
       false,
       {0, 0, 10, 2, 22, 12, 2026}},
  };
  for (const auto& k : cases) {
    sim::Logger logger{sim::LoggerConfig{}};
    Rig rig;
    rig.platform().peerSerial().Attach("COM1", &logger);
    rig.Press(keys::F(1)).WaitText(24, 10, "Standby").WaitText(15, 28, "TVN Environmental Loggers");
    rig.Run();
    rig.Detach();
    // Must follow the linking, in which the simulated logger may supply a clock of its own.
    AnsweredLogger(rig.console().link).Clock(start);  // the clock as the logger last gave it
    rig.platform().peerSerial().ClearTranscript();
    Type(rig, k.typed);
    rig.console().SetLoggerClock();
    rig.console().runtime.Delay(100, false);  // the last bytes reach the logger
    // The console's own copy is compared in every case, including the one where ESC keeps the new
    // time from being sent.
    const auto& c = rig.console().link.Clock();
    EXPECT_EQ(std::vector<int>({c.second, c.minute, c.hour, c.weekday, c.day, c.month, c.year}),
              std::vector<int>({k.after.second, k.after.minute, k.after.hour, k.after.weekday, k.after.day,
                                k.after.month, k.after.year}))
        << k.legend;
    const auto sent = rig.platform().peerSerial().SentBytes();
    const auto s = std::find(sent.begin(), sent.end(), 'S');
    EXPECT_EQ(s != sent.end(), k.sent) << k.legend;
    if (s != sent.end()) {
      // 'S' and a block of 16 bytes, with nothing sent after them.
      ASSERT_EQ(sent.end() - s, 17) << k.legend;
      const std::vector<uint8_t> block(s + 1, sent.end());
      EXPECT_EQ(block[0], 0);
      EXPECT_EQ(block[1], k.after.minute);
      EXPECT_EQ(block[2], k.after.hour);
      // The year goes low byte first: 2026 is sent as 234 and 7, and 7 * 256 + 234 gives 2026
      // again.
      EXPECT_EQ(block[6] | block[7] << 8, k.after.year) << k.legend;
      for (int i = 8; i < 16; ++i) EXPECT_EQ(block[i], 0);
    }
  }
}

// ---- tape page and service page -------------------------------------------

struct LinkedRig {
  // Member order matters: the logger is built before the rig and destroyed after it, so the
  // pointer given to the serial port stays valid for the rig's whole life.
  sim::Logger logger;
  Rig rig;
  explicit LinkedRig(sim::LoggerConfig config = {}) : logger(config) {
    rig.platform().peerSerial().Attach("COM1", &logger);
    rig.Press(keys::F(1)).WaitText(24, 10, "Standby").WaitText(15, 28, "TVN Environmental Loggers");
    rig.Run();
    rig.Detach();
    // Linking sends bytes too; clearing them here lets Sent() compare against exactly what an
    // action sent.
    rig.platform().peerSerial().ClearTranscript();
  }
  // Command bytes sent since linking, without the live level requests.
  std::string Sent() {
    rig.console().runtime.Delay(100, false);  // the last bytes reach the logger
    std::string out;
    for (uint8_t b : rig.platform().peerSerial().SentBytes())
      if (b != '0') out += static_cast<char>(b);
    return out;
  }
};

TEST(ServicePage, PowerCommands) {
  struct Case {
    void (Service::*action)();
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {&Service::TapePowerOff, "b", "Tape Power is OFF"},
      {&Service::AuxPowerOn, "c", "Auxiliary Power is ON"},
      {&Service::AuxPowerOff, "d", "Auxiliary Power is OFF"},
  };
  for (const auto& k : cases) {
    LinkedRig l;
    std::string seen;
    // Catches the message while the action is still idling, because the page may be redrawn by the
    // time the action returns.
    l.rig.platform().onIdle = [&](Micros) -> Micros {
      if (seen.empty() && RowHas(l.rig, 16, k.message)) seen = k.message;
      return -1;
    };
    (l.rig.console().service.*k.action)();
    EXPECT_EQ(seen, k.message);
    EXPECT_EQ(l.Sent(), k.command);
    EXPECT_TRUE(RowHas(l.rig, 15, "TVN Environmental Loggers"));
  }
}

TEST(ServicePage, GainAndSignalAnswers) {
  // A code is the gain in steps of 10 dB, with 3 standing for 0 dB: 10 gives 4 and -20 gives 1. An
  // answer that is not a listed gain gives 0.
  EXPECT_EQ(GainCode("10"), 4);
  EXPECT_EQ(GainCode("+10"), 4);
  EXPECT_EQ(GainCode("0"), 3);
  EXPECT_EQ(GainCode("-20"), 1);
  EXPECT_EQ(GainCode("+5"), 0);
  EXPECT_EQ(GainCode(""), 0);
  EXPECT_EQ(GainText(7), "+40 dB");
  EXPECT_EQ(GainText(9), "X dB");
  EXPECT_EQ(SignalText(0), "60dB(C)");
  EXPECT_EQ(SignalText(8), "X");
}

// The gain or signal code the logger is given, from the operator's answers
// (several when the first are asked again).
TEST(ServicePage, TapeGainOrSignalSetsTheLoggersCode) {
  struct Case {
    const char* legend;
    int recorderType;  // 3: the signal reference of a DAT recorder
    const char* typed;
    // Signals are typed from 1 but sent from 0, so "8" becomes 7. Gains are sent as GainCode
    // returns them.
    int code;
  };
  const Case cases[] = {
      {"gain 10", 0, "10\r", 4},
      {"gain +10 ends at three characters", 0, "+10", 4},
      {"gain 0", 0, "0\r", 3},
      {"gain +5 asked again, then -20", 0, "+5\r-20", 1},
      {"signal 1 is the first code", 3, "1", 0},
      {"signal 8 is the last", 3, "8", 7},
      {"signal 9 asked again, then 3", 3, "93", 2},
  };
  for (const auto& k : cases) {
    sim::LoggerConfig config;
    // This option byte decides which of the two questions the page asks.
    config.options.optionByte[6] = static_cast<uint8_t>(k.recorderType);
    LinkedRig l(config);
    Type(l.rig, k.typed);
    l.rig.console().service.TapeGainOrSignal();
    // Code 0 is a real byte in the expected text: appending a char keeps it, where a string
    // literal would end at it.
    EXPECT_EQ(l.Sent(), std::string("Ug") + static_cast<char>(k.code)) << k.legend;
    EXPECT_EQ(l.logger.Recorder().tapeGain, k.code) << k.legend;
  }
}

TEST(ServicePage, CalibrationPeakHoldAndDecayArming) {
  LinkedRig l;
  Service& s = l.rig.console().service;
  s.CalibrationOn();
  l.rig.console().runtime.Delay(100, false);  // the code reaches the logger
  EXPECT_TRUE(l.logger.CalibrationMode());
  s.CalibrationOff();
  // The literal is split because "\x01f" would be read as one longer hex escape. Sent() also waits
  // for the last bytes, so the logger's mode can be checked right after it.
  EXPECT_EQ(l.Sent(), std::string("f\x01"
                                  "f\x02"));
  EXPECT_FALSE(l.logger.CalibrationMode());
  s.TogglePeakHold();
  EXPECT_EQ(l.rig.Text(11, 35, 1), "p");
  s.TogglePeakHold();
  EXPECT_EQ(l.rig.console().link.Live().peakHold, 0);
  EXPECT_EQ(l.rig.Text(11, 35, 1), " ");
  // Levels are in tenths of a decibel: 653 shows as 65.3, and the stop level lies 10 dB lower at
  // 55.3.
  AnsweredLogger(l.rig.console().link).LiveLevel(653);
  s.ArmDecay();
  EXPECT_TRUE(RowHas(l.rig, 14, "Decay Time Measurement Facility"));
  EXPECT_TRUE(RowHas(l.rig, 16, "Start Level =  65.3  Stop Level =  55.3"));
  EXPECT_EQ(l.rig.console().link.Live().decayArmed, 1);
}

TEST(ServicePage, ManuallySampledStatistics) {
  LinkedRig l;
  Console& c = l.rig.console();
  // The operator's keys, each pressed once the one before has been taken;
  // "n" waits for the quit question, and the keys after it for the end of
  // its "Continuing.." pause, during which the dispatcher would take them.
  const std::vector<std::string> script = {" ", " ", " ", "x", keys::kEsc, "n", " ", " ", keys::F(5)};
  size_t next = 0;
  bool quitAsked = false;
  Micros resumeAt = 0;
  // Two minutes of virtual time, after which the hook throws, so a mode that ignores F5 fails the
  // test and does not hang it.
  const Micros limit = l.rig.platform().virtualClock().Now() + 120'000'000;
  l.rig.platform().onIdle = [&](Micros now) -> Micros {
    if (now > limit) throw std::runtime_error("manual mode did not end");
    // Offers a key only when the queue is empty, so the console takes them singly and in order.
    if (l.rig.Keys().Waiting() > 0 || next == script.size() || now < resumeAt) return -1;
    // Keys pressed before the mode's prompt would go to the status read.
    if (next == 0 && !RowHas(l.rig, 18, "Use <Spacebar> to sample, F5 when done")) return -1;
    if (script[next] == "n") {
      if (!RowHas(l.rig, 16, "Quit Program (Y/N)?")) return -1;
      quitAsked = true;
      resumeAt = now + 1'500'000;
    }
    l.rig.Keys().Push(script[next++]);
    return -1;
  };
  c.service.ManualStatistics();
  EXPECT_TRUE(quitAsked);
  EXPECT_EQ(next, script.size());
  const std::string sent = l.Sent();
  // Five spaces, three before the quit question and two after it, give five samples; "x" and the
  // answered ESC add none.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '{'), 5);
  ASSERT_NE(sent.find('z'), std::string::npos);
  // 'z' has to come before the first sample, and a '|' after the last one.
  EXPECT_LT(sent.find('z'), sent.find('{'));
  EXPECT_GT(sent.rfind('|'), sent.rfind('{'));
  EXPECT_EQ(l.rig.Text(11, 35, 1), " ");
  EXPECT_EQ(c.link.Headers()[1].bufferTitle, "Manually Sampled Stats");
  // The title must reach the logger's own header as well as the console's copy.
  EXPECT_EQ(l.logger.Header(1).title, "Manually Sampled Stats");
}

}  // namespace
}  // namespace kx410::test
