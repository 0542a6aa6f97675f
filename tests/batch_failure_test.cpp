// kx410-batch when things go wrong: each failure's exit status and message,
// a stop signal in the middle of a download, a modem that connects or not,
// and a console left waiting for an operator.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "batch/session.h"
#include "batch_support.h"
#include "common/numbers.h"
#include "sim/logger.h"
#include "sim/modem.h"

namespace kx410::test {
namespace {

// Drives whole kx410-batch runs against a simulated logger, alone or behind a simulated modem, and
// checks what a caller sees: exit status, error text, standard output and the CSV file left
// behind. A test configures the logger, adds a fault to it, to the modem or to the serial port,
// hands the device to LinkedBatch::Run and then reads the port's transcript through
// batch.platform. The stopSignal callback, polled during a run, serves both to deliver a signal
// and to break the port at a chosen byte count. The platform pointer can be null until a run has
// made it, so helpers that look at the port come after Run. One test works a batch::Session
// directly, because it must go on using the link after an exception.
sim::LoggerConfig OneBuffer(double hours = 2.0) {
  sim::LoggerConfig c;
  sim::PrefilledBuffer b;
  b.hours = hours;
  // One record a minute, with a record at both ends of the period: 2 hours give 2 * 60 + 1 = 121
  // records, 8 hours give 481. The counts and bounds in the tests below rest on this.
  b.statInterval = 1;
  c.prefill.push_back(b);
  return c;
}

// Shipped settings switched to the modem path. They carry no telephone number, so a run with them
// must also get --modem or it ends with status 2.
Settings WithModem(const char* protocol = "TONE ") {
  Settings s = ShippedSettings();
  s.commPath = "MODEM";
  s.dialProtocol = protocol;
  return s;
}

// Needs a run that got as far as making the platform, since the pointer is followed unchecked. A
// string lets the tests compare the first and last bytes sent with plain literals.
std::string Sent(const LinkedBatch& batch) {
  const auto b = batch.platform->peerSerial().SentBytes();
  return std::string(b.begin(), b.end());
}

// Counts what came in from the far end, whatever sent it: behind a modem, the modem's own replies
// count along with the logger's. Thresholds built on it are therefore rough positions in a
// download, not exact record numbers.
size_t FromLogger(HeadlessPlatform& p) {
  const auto& t = p.peerSerial().Transcript();
  return static_cast<size_t>(std::count_if(t.begin(), t.end(), [](const LineByte& b) { return !b.fromHost; }));
}

TEST(BatchFailure, ExitStatusAndMessageOfEachFailure) {
  sim::LoggerConfig silent = OneBuffer();
  silent.faults.silent = true;
  Settings noFolder = ShippedSettings();
  noFolder.dataPath = FitText("nowhere", 32);
  const struct {
    const char* what;
    bool plugged;
    sim::LoggerConfig config;
    std::optional<Settings> settings;
    std::vector<std::string> args;
    // The statuses tell a script where the trouble lies: 2 is a command line that cannot be
    // carried out, 3 a logger that does not answer, 4 the port or the telephone line, 5 a file or
    // folder.
    int status;
    const char* message;
  } cases[] = {
      {"no device behind the port",
       false,
       OneBuffer(),
       {},
       {"status"},
       4,
       "kx410-batch: Device Unavailable (Error 68): Ensure correct Serial Port number is chosen."},
      {"a logger that does not answer at any rate",
       true,
       silent,
       {},
       {"status"},
       3,
       "kx410-batch: the logger did not answer (Error 77): Check Baud Rate & press Wake-up Button"},
      {"a data folder that is not there",
       true,
       OneBuffer(),
       noFolder,
       {"download", "1", "A"},
       5,
       "kx410-batch: The Default Path cannot be found (Error 76)"},
      {"the modem path without a number",
       true,
       OneBuffer(),
       WithModem(),
       {"status"},
       2,
       "kx410-batch: the definitions file reaches the logger by modem: give the number with --modem NUMBER"},
      {"pulse dialling without a number",
       true,
       OneBuffer(),
       {},
       {"--pulse", "status"},
       2,
       "kx410-batch: --pulse dials with --modem NUMBER only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Logger logger(c.config);
    LinkedBatch batch(ShippedFolder(c.settings));
    const BatchResult r = batch.Run(c.plugged ? &logger : nullptr, c.args);
    EXPECT_EQ(r.status, c.status);
    // rfind with position 0 can match at the very start and nowhere else, so this tests for a
    // prefix and leaves room for detail after the message.
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    // The port is looked at when there is a platform; the pointer may still be null after a run
    // that was refused early.
    if (batch.platform) {
      EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
    }
  }
}

TEST(BatchFailure, TheDefinitionsFile) {
  sim::Logger logger(OneBuffer());
  // A bare temporary folder instead of ShippedFolder, so that the first run finds no KX410.DEF.
  LinkedBatch batch(MakeTempFolder());
  const BatchResult missing = batch.Run(&logger, {"status"});
  EXPECT_EQ(missing.status, 5);
  EXPECT_NE(missing.err.find("file not found (Error 53)"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("KX410.DEF"), std::string::npos) << missing.err;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next run reads it.
  std::ofstream(batch.folder / "other.def") << "\"data\"\r\n0\r\n";
  const BatchResult cut = batch.Run(&logger, {"--def", "other.def", "status"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("the definitions file cannot be used"), std::string::npos) << cut.err;
  // The same logger served both failed runs, so an empty list shows that neither of them sent it a
  // command. It has to be checked before the third run, which does talk to the logger.
  EXPECT_TRUE(logger.CommandsSeen().empty());

  // --def names the file; the options go over what it says.
  DiskFiles files(batch.folder);
  Settings elsewhere = ShippedSettings();
  // Rate and port both differ from the options given below, so the checks can tell which side won.
  elsewhere.pcBaudRate = 2400;
  elsewhere.comPortName = "COM2";
  WriteDefinitionsFile(files, elsewhere);
  // With the default name gone, the run can succeed only by reading the file that --def names.
  std::filesystem::rename(batch.folder / "KX410.DEF", batch.folder / "site.def");
  const BatchResult r = batch.Run(&logger,
                                  {"--def", "site.def", "--baud", "9600", "--port", "/dev/ttyUSB3", "status"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The port keeps the name from the definitions file, COM2; --port changes which device stands
  // behind that name.
  EXPECT_EQ(batch.devices.at("COM2"), "/dev/ttyUSB3");
  EXPECT_EQ(batch.platform->peerSerial().Opens().front().baud, 9600);
}

TEST(BatchFailure, ADownloadTheLoggerGivesUpKeepsEveryLineReceived) {
  sim::LoggerConfig config = OneBuffer();
  // Of the 20 records sent, the first is the start marker and gives no line, so 19 data lines
  // follow the 16 header lines: 35 line ends in the file.
  config.faults.stopDownloadAfter = 20;
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  const BatchResult r = batch.Run(&logger, {"download", "1", "CUT"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("kx410-batch: the logger did not answer (Error 77)", 0), 0u) << r.err;
  const std::string csv = batch.File("CUT.csv");
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  // The header, and one line for each record but the start marker.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 16 + 19);
  EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
}

TEST(BatchFailure, AWriteHeldUpInTheMiddleOfADownload) {
  sim::LoggerConfig config = OneBuffer();
  // A streamed download sends nothing after its command, so a write failure could not show there.
  // Asking for each record keeps the host writing throughout.
  config.options.optionByte[7] = 1;  // acknowledged: every record is asked for
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  // Used here as a hook into the running download, not to stop it: returning 0 means no signal has
  // come.
  batch.stopSignal = [&batch] {
    // At 20 bytes a record, 600 bytes is about 30 of the 121 records, so the port breaks well
    // inside the download. Later polls set the same failure again, which changes nothing for the
    // test.
    if (batch.platform && FromLogger(*batch.platform) > 600) batch.platform->peerSerial().FailWrites(24);
    return 0;
  };
  const BatchResult r = batch.Run(&logger, {"download", "1", "HELD"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err.rfind("kx410-batch: Communications Failure (Error 24)", 0), 0u) << r.err;
  EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
}

// Takes records until the `failAt`th, which it cannot keep (a store that
// has run out of room).
class FailingKeeper : public DownloadObserver {
 public:
  explicit FailingKeeper(int failAt) : failAt_(failAt) {}
  void Began(const DataFileHeader&) override {}
  void Took(std::span<const uint8_t, kRecordSize>, const DownloadLines::Output&) override {
    // Counts before comparing, so failAt 5 throws on the fifth record. Equality makes it throw
    // once; a keeper that was used again would take the records after it.
    if (++took_ == failAt_) throw std::runtime_error("no room for the record");
  }

 private:
  int failAt_;
  int took_ = 0;
};

TEST(BatchFailure, ARecordThatCannotBeKeptEndsTheAcknowledgedDownloadAndTheNextExchangesAreAnsweredAsEver) {
  sim::LoggerConfig config = OneBuffer();
  config.options.optionByte[7] = 1;
  sim::Logger logger(config);
  const std::filesystem::path folder = ShippedFolder();
  HeadlessPlatform::Options options;
  options.workingFolder = folder;
  HeadlessPlatform platform(options);
  platform.peerSerial().Attach("COM1", &logger);
  DiskFiles files(folder);
  batch::Session session(platform, ShippedSettings(), ReadAccessCodes(files));
  // Everything after this needs a working link, so a failure ends the test here.
  ASSERT_TRUE(session.Link(std::nullopt));
  // Marks where the download's own traffic begins, so that a '}' byte sent while linking is not
  // counted as a request.
  const size_t before = platform.peerSerial().SentBytes().size();
  FailingKeeper keeper(5);
  EXPECT_THROW(session.Save(1, "", keeper), std::runtime_error);
  // The next record is asked for as soon as one stands whole, before it is
  // kept: five records taken, six requests.
  const auto sent = platform.peerSerial().SentBytes();
  EXPECT_EQ(std::count(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end(), '}'), 6);
  // The answer to the last of them is taken off the line with the download
  // stopped: the status and a whole download after it come as ever.
  session.ReadStatus();
  // Compared with the simulator's own state: leftover record bytes taken for a status reply would
  // give other values here.
  EXPECT_EQ(session.Status().currentBuffer, logger.Status().currentBuffer);
  EXPECT_EQ(session.Status().memoryPointer, logger.Status().memoryPointer);
  EXPECT_EQ(session.Status().batteryPercent, logger.Status().batteryPercent);
  const batch::Session::SaveResult again = session.Save(1, "AGAIN");
  EXPECT_TRUE(again.saved);
  EXPECT_TRUE(IsWhole(again.tally));
  // Two hours of one-minute records, 2 * 60 + 1 = 121: the second download starts from the
  // beginning and misses nothing.
  EXPECT_EQ(again.report, "121 Statistics from B 1 have been saved.");
  session.Unlink();
  // This test made the folder itself, without a LinkedBatch, so it removes it too.
  std::filesystem::remove_all(folder);
}

TEST(BatchStop, SigintInADownloadClosesTheFilesWithEveryLineAndHangsUpTheModem) {
  sim::Logger logger(OneBuffer(8));
  sim::Modem modem(logger, sim::ModemConfig{});
  LinkedBatch batch(ShippedFolder(WithModem()));
  int signals = 0;
  batch.stopSignal = [&] {
    // The signal is given once. The count goes up only when the first two conditions hold, and
    // later polls return 0, so the hang-up that follows is not interrupted again. 2000 bytes is
    // about 100 records, modem replies included.
    if (batch.platform && FromLogger(*batch.platform) > 2000 && signals++ == 0) return SIGINT;
    return 0;
  };
  const BatchResult r = batch.Run(&modem, {"--modem", "555 123", "download", "1", "STOPPED"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kx410-batch: stopped by SIGINT\n");
  const std::string csv = batch.File("STOPPED.csv");
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 16 + 50);
  // All 481 records would give 480 data lines and 496 line ends, so staying below 496 shows that
  // the download was really cut short.
  EXPECT_LT(std::count(csv.begin(), csv.end(), '\n'), 16 + 8 * 60);
  const std::string sent = Sent(batch);
  // The last seven bytes sent are the escape back to command mode and the hang-up command; without
  // the escape a modem would pass "ath" on as data.
  EXPECT_EQ(sent.substr(sent.size() - 7), "+++ath\r");
  EXPECT_FALSE(modem.Connected());
  EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
}

// A logger left streaming a download by a host that went away without a
// word (a run killed in the middle of it): the host sends "G" and closes.
void LeaveStreaming(sim::Logger& logger) {
  // Dropped at the end: what the logger answers at once reaches nobody, as with a host that has
  // gone.
  std::vector<uint8_t> out;
  // Opened at the logger's own rate, so that the command after it is understood.
  logger.LineOpened(LoggerLineSettings(logger.Baud()), 0);
  logger.Receive('G', 0, out);
  logger.LineClosed(0);
}

// The logger behind it, with bytes of its status reply replaced.
class StatusPatch : public SerialPeer {
 public:
  // Holds a reference, so the logger must outlive the patch. Offset plus the number of bytes must
  // stay within the 16-byte status reply, because Receive copies without a check.
  StatusPatch(sim::Logger& logger, size_t offset, std::vector<uint8_t> bytes)
      : logger_(logger), offset_(offset), bytes_(std::move(bytes)) {}
  void LineOpened(const LineSettings& s, Micros now) override { logger_.LineOpened(s, now); }
  void LineClosed(Micros now) override { logger_.LineClosed(now); }
  void Receive(uint8_t byte, Micros now, std::vector<uint8_t>& out) override {
    // The buffer may already hold bytes from earlier, so the reply starts at this position and not
    // at 0.
    const size_t before = out.size();
    logger_.Receive(byte, now, out);
    // 'A' asks for the status. The bytes are replaced only if the whole 16-byte reply was added by
    // this one call; any other traffic passes through unchanged.
    if (byte == 'A' && out.size() == before + 16)
      std::copy(bytes_.begin(), bytes_.end(), out.begin() + static_cast<std::ptrdiff_t>(before + offset_));
  }
  void Advance(Micros now, std::vector<uint8_t>& out) override { logger_.Advance(now, out); }
  Micros NextEvent(Micros now) const override { return logger_.NextEvent(now); }

 private:
  sim::Logger& logger_;
  size_t offset_;
  std::vector<uint8_t> bytes_;
};

TEST(BatchFailure, AStreamLeftRunningIsWaitedOutAndNeverReadAsTheStatus) {
  const struct {
    const char* what;
    double hours;  // of one-minute records, 23 ms each at 9600 baud
    int status;
  } cases[] = {
      {"a stream that ends while linking waits (61 records, 1.4 s)", 1.0, 0},
      {"a stream longer than linking waits (481 records, 11 s)", 8.0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Logger logger(OneBuffer(c.hours));
    LeaveStreaming(logger);
    LinkedBatch batch(ShippedFolder());
    const BatchResult r = batch.Run(&logger, {"status", "--json"});
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    if (c.status == 0) {
      EXPECT_NE(r.out.find("\"serial\":\"415217\""), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("\"battery_percent\":96"), std::string::npos) << r.out;
    } else {
      // Nothing may reach standard output: record bytes taken for a status would turn up here as
      // invented JSON values.
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("kx410-batch: the logger did not answer (Error 77)", 0), 0u) << r.err;
      EXPECT_NE(r.err.find("keeps sending without being asked"), std::string::npos) << r.err;
      // Given up after the wait, not when the stream ends.
      EXPECT_LT(batch.platform->clock().Now(), 9LL * 1000000);
    }
    EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
  }
}

TEST(BatchFailure, AStatusTheLoggerCannotHaveSentIsAFailedLink) {
  const struct {
    const char* what;
    size_t offset;
    // Written over the reply from the offset on. The temperature is a signed 16-bit number, low
    // byte first, in half degrees above -40: {255, 0} is 255 / 2 - 40 = 87.5, {0, 1} is 256 / 2 -
    // 40 = 88.0, and {255, 255} is -1 / 2 - 40 = -40.5.
    std::vector<uint8_t> bytes;
    const char* refusal;  // nullptr: the status is taken
  } cases[] = {
      {"battery 100 %", 15, {100}, nullptr},
      {"battery 101 %", 15, {101}, "battery 101 %"},
      {"temperature -40.0 C", 8, {0, 0}, nullptr},
      {"temperature 87.5 C", 8, {255, 0}, nullptr},
      {"temperature 88.0 C", 8, {0, 1}, "temperature 88.0 C"},
      {"temperature 15380.0 C", 8, {0x78, 0x78}, "temperature 15380.0 C"},
      {"temperature -40.5 C", 8, {255, 255}, "temperature -40.5 C"},
      {"the manually sampled mode's interval 0", 1, {0}, nullptr},
      {"interval 60 min", 1, {60}, nullptr},
      {"interval 7 min", 1, {7}, "statistical interval 7 min"},
      {"weighting C", 2, {'C'}, nullptr},
      {"weighting B", 2, {'B'}, "weighting byte 66"},
      {"timer mode 4", 13, {4}, nullptr},
      {"timer mode 5", 13, {5}, "logging timer mode 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Logger logger(OneBuffer());
    StatusPatch patched(logger, c.offset, c.bytes);
    LinkedBatch batch(ShippedFolder());
    const BatchResult r = batch.Run(&patched, {"status", "--json"});
    if (!c.refusal) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kx410-batch: the logger did not answer (Error 77)", 0), 0u) << r.err;
    // The closing bracket pins the end of the reason, so no further text can follow the value
    // unnoticed.
    EXPECT_NE(r.err.find(std::string("cannot be the logger's: ") + c.refusal + "]"), std::string::npos) << r.err;
    EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
  }
}

TEST(BatchStop, SigtermInAStreamedDownloadLetsTheStreamEndBeforeThePortGoes) {
  sim::Logger logger(OneBuffer(2));  // 121 records, 2.8 s of line time
  LinkedBatch batch(ShippedFolder());
  int signals = 0;
  batch.stopSignal = [&] {
    // 600 bytes is about 30 of the 121 records. The file stops growing near there, which the bound
    // of 60 data lines checks, while the port goes on receiving.
    if (batch.platform && FromLogger(*batch.platform) > 600 && signals++ == 0) return SIGTERM;
    return 0;
  };
  const BatchResult r = batch.Run(&logger, {"download", "1", "EARLY"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kx410-batch: stopped by SIGTERM\n");
  const std::string csv = batch.File("EARLY.csv");
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  EXPECT_LT(std::count(csv.begin(), csv.end(), '\n'), 16 + 60);
  // Nothing was sent after the download command, and the whole stream, to
  // its end marker, had come in when the port was given back.
  const std::string sent = Sent(batch);
  EXPECT_EQ(sent.back(), 'G');
  const auto& t = batch.platform->peerSerial().Transcript();
  const auto command = std::find_if(t.begin(), t.end(),
                                    [](const LineByte& b) { return b.fromHost && b.value == 'G'; });
  const auto streamed = std::count_if(command, t.end(), [](const LineByte& b) { return !b.fromHost; });
  // Counted from the 'G' command on, so the replies while linking stay out: 121 records of 20
  // bytes and one end marker make 2421 bytes.
  EXPECT_EQ(streamed, static_cast<long>(logger.Records(1).size() * 20 + 1));
  EXPECT_EQ(t.back().value, '<');
  EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
  // So the next run finds the logger listening.
  const BatchResult next = batch.Run(&logger, {"status", "--json"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.out.find("\"serial\":\"415217\""), std::string::npos) << next.out;
}

TEST(BatchModem, DialsTheNumberAndHangsUp) {
  for (const bool pulse : {false, true}) {
    SCOPED_TRACE(pulse ? "pulse" : "tone");
    sim::Logger logger(OneBuffer());
    sim::Modem modem(logger, sim::ModemConfig{});
    // The definitions file says direct: --modem makes it the modem path.
    LinkedBatch batch(ShippedFolder());
    // The blanks around the number are dropped and the one inside is kept, as the dial command
    // checked below shows.
    std::vector<std::string> args = {"--modem", " 555 123 ", "status", "--json"};
    // Placed before --modem, so the choice of dialling is accepted ahead of the number it applies
    // to.
    if (pulse) args.insert(args.begin(), "--pulse");
    const BatchResult r = batch.Run(&modem, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"serial\":\"415217\""), std::string::npos) << r.out;
    const std::string sent = Sent(batch);
    EXPECT_EQ(sent.substr(0, 22), "ATE1Q0Y0X4V1&D0%C0%E0\r");
    // The setup command takes the first 22 bytes, so dialling starts at 22. Tone and pulse differ
    // in one letter, T or P, and both commands are 12 bytes long.
    EXPECT_EQ(sent.substr(22, 12), pulse ? "ATDP555 123\r" : "ATDT555 123\r");
    EXPECT_EQ(sent.substr(sent.size() - 7), "+++ath\r");
    EXPECT_FALSE(modem.Connected());
  }
}

// The telephone line lost in the middle of a download: the modem says
// NO CARRIER and the records stop coming. It is the line that failed, not
// the logger, and the lines already received stay in the file. A logger
// that falls silent behind a line that stays up is still the logger's.
TEST(BatchModem, ALineLostInTheMiddleOfADownloadIsAFailedLine) {
  const struct {
    const char* legend;
    bool lineDrops;
    int status;
    const char* message;
  } cases[] = {
      {"the line drops", true, 4,
       "kx410-batch: Remote Link Failed: the telephone line was lost (NO CARRIER): Check Modem(s) and Connections\n"},
      {"the logger falls silent", false, 3, "kx410-batch: the logger did not answer (Error 77)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    sim::LoggerConfig config = OneBuffer(8);
    // 100 of 481 records, so the silence falls well inside the download and the telephone line
    // stays up.
    if (!c.lineDrops) config.faults.stopDownloadAfter = 100;
    sim::Logger logger(config);
    sim::ModemConfig mc;
    // In microseconds: 12 seconds, late enough for records to have arrived and too early for all
    // of them.
    if (c.lineDrops) mc.dropLineAfter = 12 * 1000000;
    sim::Modem modem(logger, mc);
    LinkedBatch batch(ShippedFolder(WithModem()));
    const BatchResult r = batch.Run(&modem, {"--modem", "555 123", "download", "1", "DROPPED"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    const std::string csv = batch.File("DROPPED.csv");
    // Stops the test on a file of fewer than two bytes, where size() - 2 would wrap round to a
    // huge position and substr would throw.
    ASSERT_GE(csv.size(), 2u);
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 16 + 10);
    EXPECT_LT(std::count(csv.begin(), csv.end(), '\n'), 16 + 8 * 60);
    EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
  }
}

TEST(BatchModem, NoCarrierIsAFailedLine) {
  sim::Logger logger(OneBuffer());
  sim::ModemConfig mc;
  mc.outcome = sim::DialOutcome::NoCarrier;
  sim::Modem modem(logger, mc);
  LinkedBatch batch(ShippedFolder(WithModem()));
  const BatchResult r = batch.Run(&modem, {"--modem", "555", "status"});
  EXPECT_EQ(r.status, 4);
  // A call that never connects gets the general text; the one about a lost line is kept for a
  // connection that was up. Both end with status 4.
  EXPECT_EQ(r.err, "kx410-batch: Remote Link Failed: Check Modem(s) and Connections\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
  // Without a carrier no command may reach the logger, even though it is ready behind the modem.
  EXPECT_TRUE(logger.CommandsSeen().empty());
}

TEST(BatchOlderModel, EndsTheRunInsteadOfWaitingForEscape) {
  sim::LoggerConfig config = OneBuffer();
  // The middle number decides: the serial 415217 used elsewhere also ends in 17 and is accepted.
  config.options.serial = {41, 20, 17};  // below 30: the older model the console refuses
  sim::Logger logger(config);
  LinkedBatch batch(ShippedFolder());
  const BatchResult r = batch.Run(&logger, {"status"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kx410-batch: You Are Attempting to Link to an KX-010 Using the "
            "Incorrect Host Program\n");
  EXPECT_FALSE(batch.platform->peerSerial().IsOpen());
  // At once, not after a wait for a key no one presses: linking itself
  // takes a few seconds of the virtual clock.
  EXPECT_LT(batch.platform->clock().Now(), 30LL * 1000000);
}

TEST(BatchProgress, OnATerminalUnlessQuiet) {
  sim::Logger logger(OneBuffer(4));
  LinkedBatch batch(ShippedFolder());
  // Progress is drawn only for a terminal. The setting stays on for the second run, so the empty
  // error text there is the work of --quiet alone.
  batch.errorIsTerminal = true;
  const BatchResult r = batch.Run(&logger, {"download", "1", "SEEN"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\rReading Logger Status @ 9600 Baud Please Wait ..\x1b[K"), std::string::npos) << r.err;
  // Four hours of one-minute records: 4 * 60 + 1 = 241.
  EXPECT_NE(r.err.find(" of 241, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" left\x1b[K"), std::string::npos) << r.err;
  // The last four bytes return to the start of the line and erase it, so no progress text is left
  // on the screen after the run.
  EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K");
  const BatchResult quiet = batch.Run(&logger, {"--quiet", "download", "1", "QUIET"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace kx410::test
