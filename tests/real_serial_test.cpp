// The termios serial port against a pseudo-terminal: the master side reads
// back the line settings the port applied, and plays the logger's end.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "common/failure.h"
#include "platform/posix/real_platform.h"
#include "platform/posix/termios_serial.h"
#include "real_support.h"

namespace kx410 {
namespace {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal whose slave is COM1 of a TermiosSerialDevices.
struct Pty : test::PtyDevice {
  std::vector<std::string> advice;
  std::unique_ptr<TermiosSerialDevices> devices;

  Pty() {
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    devices = std::make_unique<TermiosSerialDevices>(
        std::map<std::string, std::string>{{"COM1", path}, {"COM2", "/dev/kx410-no-such-port"}},
        [this](const std::string& text) { advice.push_back(text); });
  }
  speed_t Speed() const {
    const termios t = MasterSettings();
    return cfgetospeed(&t);
  }
  termios MasterSettings() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
  std::vector<uint8_t> ReadMaster(size_t count, int timeoutMs = 2000) const {
    std::vector<uint8_t> got;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && Clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      uint8_t buf[256];
      const ssize_t n = read(master, buf, std::min(sizeof buf, count - got.size()));
      if (n > 0) got.insert(got.end(), buf, buf + n);
    }
    return got;
  }
};

int CodeOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const PlatformError& e) {
    return e.code();
  }
  return 0;
}

struct RateCase {
  int baud;
  speed_t speed;
  bool twoStopBits;
  bool hardwareFlow;
};

class LineSettingsAtRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(LineSettingsAtRate, ReadBackFromTheOtherSide) {
  const RateCase c = GetParam();
  Pty pty;
  auto port = pty.devices->Open("COM1", LoggerLineSettings(c.baud));
  const termios t = pty.MasterSettings();
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ((t.c_cflag & PARENB) != 0, false);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
  EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.hardwareFlow);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "carrier detect must be ignored";
  // Raw: no echo, no line editing, no translation of CR or 0x11/0x13.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(port->Settings(), LoggerLineSettings(c.baud));
}

INSTANTIATE_TEST_SUITE_P(LoggerRates, LineSettingsAtRate,
                         ::testing::Values(RateCase{1200, B1200, false, false}, RateCase{2400, B2400, true, true},
                                           RateCase{9600, B9600, true, true}, RateCase{19200, B19200, true, true}),
                         [](const auto& info) { return std::to_string(info.param.baud); });

TEST(TermiosSerial, BytesPassUnchangedBothWays) {
  Pty pty;
  auto port = pty.devices->Open("COM1", LoggerLineSettings(9600));
  // Every byte value, including CR, LF, XON/XOFF and 0xFF, must pass as is.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  port->Write(all);
  EXPECT_EQ(pty.ReadMaster(256), all);

  ASSERT_EQ(write(pty.master, all.data(), all.size()), 256);
  const auto until = Clock::now() + std::chrono::seconds(2);
  while (port->Pending() < 256 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(port->Pending(), 256u);
  EXPECT_EQ(port->Read(10), std::vector<uint8_t>(all.begin(), all.begin() + 10));
  EXPECT_EQ(port->Pending(), 246u);
  EXPECT_EQ(port->Read(1000), std::vector<uint8_t>(all.begin() + 10, all.end()));
  EXPECT_EQ(port->Read(5), std::vector<uint8_t>{});
}

// The logger's end of a live-level exchange: "0" answered with two bytes.
TEST(TermiosSerial, RequestAndReplyWithAnAnsweringPeer) {
  Pty pty;
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    while (!stop) {
      pollfd p{pty.master, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      uint8_t b = 0;
      if (read(pty.master, &b, 1) == 1 && b == '0') {
        const uint8_t reply[2] = {0x9A, 0x02};  // 666 tenths of a decibel
        (void)!write(pty.master, reply, 2);
      }
    }
  });
  auto port = pty.devices->Open("COM1", LoggerLineSettings(19200));
  for (int round = 0; round < 20; ++round) {
    const uint8_t request = '0';
    port->Write({&request, 1});
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (port->Pending() < 2 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(port->Read(2), (std::vector<uint8_t>{0x9A, 0x02})) << "round " << round;
  }
  stop = true;
  peer.join();
}

// More than the 8192-byte buffer arriving unread is a device error,
// reported once: the buffer and the kernel's queue are emptied, and the
// next exchange on the line works.
TEST(TermiosSerial, ReceiveOverflowIsReportedOnceAndTheLineRecovers) {
  Pty pty;
  auto port = pty.devices->Open("COM1", LoggerLineSettings(19200));
  std::vector<uint8_t> stream(20000);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i % 251);
  size_t sent = 0;
  int code = 0;
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (code == 0 && Clock::now() < until) {
    const ssize_t n = write(pty.master, stream.data() + sent, stream.size() - sent);
    if (n > 0) sent += static_cast<size_t>(n);
    code = CodeOf([&] { port->Pending(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(code, kDeviceIoError);
  EXPECT_GT(sent, 8192u);
  // Reported once; what had piled up is gone.
  size_t pending = 0;
  EXPECT_EQ(CodeOf([&] { pending = port->Pending(); }), 0);
  EXPECT_LT(pending, 8192u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(CodeOf([&] { port->Read(8192); }), 0);
  // The next request and its answer.
  const uint8_t request = '0';
  port->Write({&request, 1});
  EXPECT_EQ(pty.ReadMaster(1), std::vector<uint8_t>{'0'});
  const uint8_t reply[2] = {0x9A, 0x02};
  ASSERT_EQ(write(pty.master, reply, 2), 2);
  const auto answerBy = Clock::now() + std::chrono::seconds(2);
  while (port->Pending() < 2 && Clock::now() < answerBy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(port->Read(2), (std::vector<uint8_t>{0x9A, 0x02}));
}

TEST(TermiosSerial, WriteHeldUpPastTheTimeOutIs24) {
  Pty pty;
  LineSettings s = LoggerLineSettings(9600);
  s.ctsTimeoutMs = 300;
  auto port = pty.devices->Open("COM1", s);
  // Nobody reads the master: the pty fills up and the write is held up.
  const std::vector<uint8_t> block(256 * 1024, 0x55);
  const auto start = Clock::now();
  EXPECT_EQ(CodeOf([&] { port->Write(block); }), kDeviceTimeout);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(took.count(), 250);
  EXPECT_LT(took.count(), 3000);
}

TEST(TermiosSerial, LineGoneIsAnInputOutputError) {
  Pty pty;
  auto port = pty.devices->Open("COM1", LoggerLineSettings(9600));
  close(pty.master);
  pty.master = -1;
  EXPECT_EQ(CodeOf([&] { port->Pending(); }), kDeviceIoError);
}

TEST(TermiosSerial, DevicesThatCannotBeUsedGive68WithAdvice) {
  Pty pty;
  TermiosSerialDevices odd({{"COM1", "/dev/null"}, {"COM2", "/tmp"}},
                           [&](const std::string& t) { pty.advice.push_back(t); });
  struct Case {
    const char* legend;
    std::function<void()> open;
    const char* advice;
  } cases[] = {
      {"missing device", [&] { pty.devices->Open("COM2", LoggerLineSettings(9600)); }, "does not exist"},
      {"not a terminal", [&] { odd.Open("COM1", LoggerLineSettings(9600)); }, "not a serial device"},
      {"a folder", [&] { odd.Open("COM2", LoggerLineSettings(9600)); }, "COM2"},
      {"unknown port", [&] { pty.devices->Open("COM3", LoggerLineSettings(9600)); }, "no device path"},
  };
  for (const auto& c : cases) {
    pty.advice.clear();
    EXPECT_EQ(CodeOf(c.open), kDeviceUnavailable) << c.legend;
    ASSERT_FALSE(pty.advice.empty()) << c.legend;
    EXPECT_NE(pty.advice.back().find(c.advice), std::string::npos) << c.legend << ": " << pty.advice.back();
  }
  EXPECT_EQ(CodeOf([&] { pty.devices->Open("COM1", LoggerLineSettings(300)); }), kDeviceUnavailable);
}

// The advice for a device the user may not open, as a user without rights
// (nobody) gets it: a group is named only where joining it would help.
TEST(TermiosSerial, PermissionAdviceNamesAGroupOnlyWhereItGrantsAccess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to try the device as another user";
  const group* dialout = getgrnam("dialout");
  if (!dialout) GTEST_SKIP() << "no dialout group";
  const gid_t dialoutGid = dialout->gr_gid;
  struct Case {
    const char* legend;
    gid_t group;
    mode_t mode;
    const char* present;
    const char* absent;
  };
  const Case cases[] = {
      {"owner only", 0, 0600, "udev rule", "usermod"},
      {"the group may read and write", dialoutGid, 0660, "usermod -aG dialout", "udev"},
      {"the group may only write", dialoutGid, 0620, "udev rule", "usermod"},
      {"a root group that may read and write", 0, 0660, "udev rule", "usermod"},
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_EQ(chown(pty.path.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(pty.path.c_str(), c.mode), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(out[0]);
      std::string advice = "(could open)";
      if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
        TermiosSerialDevices devices({{"COM1", pty.path}}, [&](const std::string& t) { advice = t; });
        try {
          devices.Open("COM1", LoggerLineSettings(9600));
        } catch (const PlatformError&) {
        }
      } else {
        advice = "(could not become nobody)";
      }
      (void)!write(out[1], advice.data(), advice.size());
      _exit(0);
    }
    close(out[1]);
    std::string advice;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) advice.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    EXPECT_NE(advice.find("no permission"), std::string::npos) << c.legend << ": " << advice;
    EXPECT_NE(advice.find(c.present), std::string::npos) << c.legend << ": " << advice;
    EXPECT_EQ(advice.find(c.absent), std::string::npos) << c.legend << ": " << advice;
    EXPECT_EQ(advice.find("'root' ("), std::string::npos) << c.legend << ": " << advice;
  }
}

TEST(TermiosSerial, CloseRestoresTheSettingsFoundAndAllowsReopening) {
  Pty pty;
  const termios before = pty.MasterSettings();
  {
    auto port = pty.devices->Open("COM1", LoggerLineSettings(19200));
    EXPECT_EQ(pty.Speed(), static_cast<speed_t>(B19200));
  }
  const termios after = pty.MasterSettings();
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  auto again = pty.devices->Open("COM1", LoggerLineSettings(1200));
  EXPECT_EQ(pty.Speed(), static_cast<speed_t>(B1200));
}

// The last bytes written before the port closes (the modem's hang-up at
// quit) reach the other side: the close waits for them to leave and
// discards nothing. A pseudo-terminal hands them over at once, so a flush
// at close would throw them away before the other side has read them;
// every round must see them.
TEST(TermiosSerial, TheLastBytesWrittenReachTheOtherSideWhenThePortCloses) {
  Pty pty;
  const std::vector<uint8_t> hangUp = {'A', 'T', 'H', '\r'};
  for (int round = 0; round < 20; ++round) {
    {
      auto port = pty.devices->Open("COM1", LoggerLineSettings(9600));
      port->Write(hangUp);
    }
    ASSERT_EQ(pty.ReadMaster(hangUp.size(), 10000), hangUp) << "round " << round;
  }
}

// Bytes that arrive while the console is busy elsewhere are taken into the
// port's buffer by the idle step, so the kernel's smaller buffer never
// overflows behind the console's back.
TEST(TermiosSerial, PumpTakesBytesIntoTheProgramBuffer) {
  Pty pty;
  auto port = pty.devices->Open("COM1", LoggerLineSettings(19200));
  std::vector<uint8_t> data(6000, 0xA5);
  size_t sent = 0;
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (sent < data.size() && Clock::now() < until) {
    const ssize_t n = write(pty.master, data.data() + sent, data.size() - sent);
    if (n > 0) sent += static_cast<size_t>(n);
    pty.devices->Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The last bytes written may still be crossing the terminal: a busy
  // machine gets its time.
  const auto allBy = Clock::now() + std::chrono::seconds(10);
  while (port->Pending() < data.size() && Clock::now() < allBy) {
    pty.devices->Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(sent, data.size());
  EXPECT_EQ(port->Pending(), data.size());
}

// The real platform with its ports and nothing else: no screen to show,
// no keys, no speaker.
struct Backless : RealPlatform {
  using RealPlatform::RealPlatform;
  Speaker& speaker() override { return quiet; }
  void ReportFatal(const std::string&) override {}
  void Present() override {}
  void PumpInput() override {}
  SilentSpeaker quiet;
};

// A reply that the idle step itself takes off the line is the console's to
// look at at once: the step must not go on to sleep until its wake-up, as
// nothing new would arrive to end that sleep.
TEST(TermiosSerial, BytesTakenByTheIdleStepEndItAtOnce) {
  test::PtyDevice pty;
  RealPlatformOptions options;
  options.ports = {{"COM1", pty.path}};
  Backless platform(Font::BuiltIn(), options);
  auto port = platform.serial().Open("COM1", LoggerLineSettings(19200));
  platform.IdleUntil(platform.clock().Steps());  // the first step shows the screen
  port->Awaiting(1);
  const uint8_t reply = '>';
  ASSERT_EQ(write(pty.master, &reply, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the byte crosses the terminal
  const ClockSteps fiveSeconds = platform.clock().Steps() + 91;
  const auto start = Clock::now();
  // Asleep until the step asked for, the call would take five seconds; a
  // busy machine is given most of that before the early end counts as missed.
  platform.IdleUntil(fiveSeconds);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_EQ(port->Pending(), 1u);
}

// The live level's reply is two bytes, asked for many times a second: the
// idle step wakes once it is whole, not at its first byte, and bytes that
// came before the step looked are not waited for again.
TEST(TermiosSerial, AShortReplyWakesTheIdleStepOnceItIsWhole) {
  test::PtyDevice pty;
  RealPlatformOptions options;
  options.ports = {{"COM1", pty.path}};
  Backless platform(Font::BuiltIn(), options);
  auto port = platform.serial().Open("COM1", LoggerLineSettings(19200));
  platform.IdleUntil(platform.clock().Steps());  // the first step shows the screen
  const auto waitOnce = [&] { platform.IdleUntil(platform.clock().Steps() + 91); };  // about five seconds

  // One byte during the step, the other a while later: the step that
  // waits for two ends with both there.
  port->Awaiting(2);
  const uint8_t first = 0x8f, second = 0x02;
  std::thread logger([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the step is asleep by then
    ASSERT_EQ(write(pty.master, &first, 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(write(pty.master, &second, 1), 1);
  });
  waitOnce();
  const size_t afterOneWake = port->Pending();
  logger.join();
  EXPECT_EQ(afterOneWake, 2u);
  EXPECT_EQ(port->Read(2), (std::vector<uint8_t>{first, second}));

  // A whole reply already waiting ends the step at once, and so does a
  // single byte when the next wait is for one.
  for (const size_t awaited : {size_t{2}, size_t{1}}) {
    port->Awaiting(awaited);
    const uint8_t reply[2] = {1, 2};
    ASSERT_EQ(write(pty.master, reply, awaited), static_cast<ssize_t>(awaited));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    waitOnce();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500)) << "awaiting " << awaited;
    EXPECT_EQ(port->Read(2).size(), awaited) << "awaiting " << awaited;
  }
}

}  // namespace
}  // namespace kx410
