// Real serial devices on pseudo-terminals: one program at a time on a
// port, the listing of devices and of the console's ports, and the built
// programs' own command lines (versions, --list-ports, the first run in an
// empty folder, --init, --log).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/failure.h"
#include "kx410_version.h"
#include "platform/posix/device_lock.h"
#include "platform/posix/launch.h"
#include "platform/posix/port_list.h"
#include "platform/posix/termios_serial.h"
#include "platform/sdl/sdl_platform.h"
#include "real_support.h"
#include "shell/console.h"

namespace kx410 {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::PtyDevice;

struct Folder : test::TempFolder {
  Folder() : TempFolder("kx410-ports") {}
};

// Builds the text a refusal should use for a port held by this process, such as "name (process
// 1234)". The name is read from comm because the kernel cuts it to 15 characters there, so one
// taken from the program's path could differ.
std::string ThisProgram() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name + " (process " + std::to_string(getpid()) + ")";
}

// Opens COM1 and returns the failure's text, or "" when it opened.
std::string OpenRefusal(TermiosSerialDevices& devices) {
  // A port that opens is a local here, so it is closed again before the function returns and a
  // successful call leaves the device free for the next one. An exception of another type passes
  // through and fails the test.
  try {
    auto port = devices.Open("COM1", LoggerLineSettings(9600));
    return "";
  } catch (const PlatformError& e) {
    // A non-fatal check, so a wrong code is reported and the caller still gets the text to
    // compare.
    EXPECT_EQ(e.code(), kDeviceUnavailable);
    return e.what();
  }
}

// Three port tables reach one pseudo-terminal: through a link, by its own path, and through the
// link again. The lock has to follow the device, since a lock on the name would let the second
// table in.
TEST(PortLock, ASecondOpenOfTheDeviceIsRefusedUnderAnyOfItsNames) {
  PtyDevice pty;
  Folder folder;
  const fs::path byId = folder.path / "usb-KX_Adapter_A1B2-if00-port0";
  fs::create_symlink(pty.path, byId);
  std::vector<std::string> advice;
  TermiosSerialDevices first({{"COM1", byId.string()}}, nullptr);
  // The callback collects what the user would be told. The vector is declared before the devices
  // object, so the reference it captures stays valid for that object's whole life.
  TermiosSerialDevices second({{"COM1", pty.path}}, [&](const std::string& t) { advice.push_back(t); });
  TermiosSerialDevices third({{"COM1", byId.string()}}, nullptr);
  {
    // The stable name opens the device it points at.
    auto held = first.Open("COM1", LoggerLineSettings(9600));
    // The holder opened the link, yet the refusal is expected to give the path that this second
    // table uses.
    const std::string refused = OpenRefusal(second);
    EXPECT_NE(refused.find(pty.path + " is in use by " + ThisProgram()), std::string::npos) << refused;
    // One refused open gives exactly one piece of advice. This is an ASSERT because the next check
    // indexes the vector.
    ASSERT_EQ(advice.size(), 1u);
    EXPECT_NE(advice[0].find("in use by " + ThisProgram()), std::string::npos) << advice[0];
    // This table has no advice callback, and the refusal must still arrive as an exception.
    EXPECT_NE(OpenRefusal(third), "");
    // The holder's line is left as it was set.
    EXPECT_EQ(held->Settings().baud, 9600);
  }
  // Released with the port.
  EXPECT_EQ(OpenRefusal(second), "");
  // This works only because the previous call closed its port on return; if that port were still
  // open, this one would be refused.
  EXPECT_EQ(OpenRefusal(third), "");
}

// Two pipes put the processes in step without sleeps: a byte on ready says the child holds the
// port, and a byte on finish tells it to let go.
TEST(PortLock, TwoProgramsOnOnePortTheSecondIsToldWhoHoldsIt) {
  PtyDevice pty;
  int ready[2];
  int finish[2];
  // Both pipes must exist before the fork, so that parent and child inherit the same ends.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other program: holds COM1 until told to let go.
    char done = 0;
    // Nothing may escape from the child into the test framework, or a second copy of the test run
    // would carry on. The port is a local of this block, so it is closed before the process exits.
    try {
      TermiosSerialDevices devices({{"COM1", pty.path}}, nullptr);
      auto port = devices.Open("COM1", LoggerLineSettings(19200));
      ssize_t ignored = write(ready[1], "1", 1);
      // Blocks with the port still open until the parent has made its checks.
      ignored = read(finish[0], &done, 1);
      (void)ignored;
    } catch (...) {
      // _exit skips the destructors and buffered output copied from the parent. Status 1 becomes a
      // test failure when the parent looks at the exit status.
      _exit(1);
    }
    _exit(0);
  }
  char c = 0;
  // Once this byte arrives the child has the port open, so the refusal below does not depend on
  // timing.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // The child was forked without an exec, so its name equals this program's and only the process
  // number tells the two apart. It is read now, while the child is still alive.
  std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
  std::string childName;
  std::getline(comm, childName);
  const std::string holder = childName + " (process " + std::to_string(child) + ")";

  std::vector<std::string> advice;
  TermiosSerialDevices mine({{"COM1", pty.path}}, [&](const std::string& t) { advice.push_back(t); });
  const std::string refused = OpenRefusal(mine);
  EXPECT_NE(refused.find("in use by " + holder), std::string::npos) << refused;
  // The refused open, the holder lookup and the probe must agree about the same lock.
  EXPECT_EQ(DeviceHolder(pty.path), holder);
  EXPECT_EQ(ProbeSerialDevice(pty.path).access, DeviceAccess::InUse);

  ASSERT_EQ(write(finish[1], "1", 1), 1);
  int status = 0;
  // The wait comes before the checks for a free device: after the write alone, the child might not
  // have closed the port yet.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(DeviceHolder(pty.path), "");
  EXPECT_EQ(OpenRefusal(mine), "");
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
}

// ---- listing --------------------------------------------------------------------

TEST(PortList, StatesOfTheDevicesAndWhatToDo) {
  PtyDevice pty;
  Folder folder;
  std::ofstream(folder.path / "plain-file") << "x";
  // Each row pairs a path with the state expected of it and a fragment of the advice, so the rest
  // of the wording may change freely.
  struct Case {
    std::string path;
    DeviceAccess access;
    std::string mentions;
  } cases[] = {
      {pty.path, DeviceAccess::Free, "free"},
      {"/dev/kx410-no-such-device", DeviceAccess::Missing, "does not exist"},
      {(folder.path / "plain-file").string(), DeviceAccess::NotSerial, "not a serial device"},
  };
  for (const auto& c : cases) {
    const SerialDeviceEntry e = ProbeSerialDevice(c.path);
    EXPECT_EQ(e.access, c.access) << c.path;
    EXPECT_NE(e.advice.find(c.mentions), std::string::npos) << c.path << ": " << e.advice;
  }
  // The device that was free in the table is now held, and by the probing process itself. The
  // probe must still report it as in use and not overlook its own process.
  TermiosSerialDevices holder({{"COM1", pty.path}}, nullptr);
  auto held = holder.Open("COM1", LoggerLineSettings(9600));
  const SerialDeviceEntry e = ProbeSerialDevice(pty.path);
  EXPECT_EQ(e.access, DeviceAccess::InUse);
  EXPECT_NE(e.advice.find("in use by " + ThisProgram()), std::string::npos) << e.advice;
}

// Of the names made here six are expected: two links sorted by name, three ttyUSB devices and
// ttyS3. Plain text order would put ttyUSB10 before ttyUSB2.
TEST(PortList, ByIdLinksWithTheirTargetsThenTheDevicesThatAnswerInNumericalOrder) {
  PtyDevice pty;
  Folder byId, dev;
  fs::create_symlink(pty.path, byId.path / "usb-KX_Adapter_A1B2-if00-port0");
  fs::create_symlink("/dev/kx410-unplugged", byId.path / "usb-Gone_C3D4-if00-port0");
  // Three names for one device, and all three must be listed: entries are not merged because they
  // share a target.
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyUSB0"}) fs::create_symlink(pty.path, dev.path / name);
  fs::create_symlink("/dev/null", dev.path / "ttyS0");           // not a terminal
  fs::create_symlink("/dev/kx410-nothing", dev.path / "ttyS1");  // no node behind it
  fs::create_symlink(pty.path, dev.path / "ttyUSBfoo");          // not a device name
  fs::create_symlink(pty.path, dev.path / "ttyS2");              // no UART, says the kernel
  fs::create_symlink(pty.path, dev.path / "ttyS3");              // a UART of type 4
  Folder sys;
  // Imitates the kernel's folder of terminal devices, with a type file for two of them. The ttyUSB
  // names get none and are still expected in the list, so a missing type file does not drop a
  // device.
  for (const auto& [name, type] : {std::pair{"ttyS2", "0"}, std::pair{"ttyS3", "4"}}) {
    fs::create_directories(sys.path / name);
    std::ofstream(sys.path / name / "type") << type << "\n";
  }
  const auto entries = ListSerialDevices(
      {byId.path.string(), dev.path.string(), {"ttyUSB", "ttyACM", "ttyS"}, sys.path.string()});

  std::vector<std::string> paths;
  // Only the last part of each path is compared, because the temporary folders' names are not
  // fixed.
  for (const auto& e : entries) paths.push_back(fs::path(e.path).filename().string());
  EXPECT_EQ(paths, (std::vector<std::string>{"usb-Gone_C3D4-if00-port0", "usb-KX_Adapter_A1B2-if00-port0",
                                             "ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyS3"}));
  // Stops the test before the indexing below could run past the end of a shorter list.
  ASSERT_EQ(entries.size(), 6u);
  // A by-id link is listed whatever its state: it is there because an
  // adapter was.
  EXPECT_EQ(entries[0].access, DeviceAccess::Missing);
  EXPECT_EQ(entries[1].target, pty.path);
  EXPECT_EQ(entries[1].access, DeviceAccess::Free);
  const std::string text = FormatSerialDevices(entries);
  EXPECT_NE(text.find("usb-KX_Adapter_A1B2-if00-port0 -> " + pty.path + "\n      free"), std::string::npos)
      << text;
  EXPECT_NE(FormatSerialDevices({}).find("no serial devices found"), std::string::npos);
}

TEST(PortList, NoPermissionSaysWhatToDo) {
  // The facts about a device are filled in by hand, so the cases need no such devices or groups on
  // the machine. The modes are octal with the file type included: 020660 is a character device
  // that owner and group may read and write, and the advice shows it as 0660.
  struct Case {
    DevicePermissions p;
    std::string mentions;
  } cases[] = {
      // The usual Debian device: join its group, then log in again.
      {{"/dev/ttyUSB0", 020660, "dialout", false, false, false, "root"},
       "join the group 'dialout': sudo usermod -aG dialout $USER"},
      // Joined already, but this session predates it.
      {{"/dev/ttyUSB0", 020660, "dialout", false, false, true, "root"},
       "this session started before; log out and in again (or run: newgrp dialout)"},
      // Root's alone (a container, an odd rule): joining root is no advice.
      {{"/dev/ttyS0", 020600, "root", false, false, false, "root"},
       "a udev rule can give it to the group dialout"},
      {{"/dev/ttyS0", 020660, "root", false, false, false, "root"},
       "it belongs to user root, group root, mode 0660"},
      {{"/home/op/dev", 0100000, "op", true, true, true, "op"}, "chmod u+rw /home/op/dev"},
  };
  for (const auto& c : cases) {
    const std::string advice = PermissionAdviceFor(c.p);
    EXPECT_NE(advice.find(c.mentions), std::string::npos) << advice;
  }
  if (getuid() == 0) return;  // root may open any device: no refusal to see
  Folder folder;
  const fs::path device = folder.path / "ttyUSB0";
  std::ofstream(device) << "";
  // A plain file with mode 0 stands in for the device. The expected answer is NoPermission,
  // whereas the readable plain file in the earlier test gave NotSerial, so the lack of access has
  // to be reported first.
  chmod(device.c_str(), 0);
  const SerialDeviceEntry e = ProbeSerialDevice(device.string());
  EXPECT_EQ(e.access, DeviceAccess::NoPermission);
  EXPECT_NE(e.advice.find("chmod u+rw"), std::string::npos) << e.advice;
}

// ---- the built programs -------------------------------------------------------------

// Standard output and error together; no input.
Outcome RunProgram(const std::string& command) { return test::RunShell(command + " 2>&1 </dev/null"); }

const std::string kConsole = std::string(KX410_BINARY_DIR) + "/kx410";

TEST(Programs, SayTheirVersion) {
  const std::string bin = std::string(KX410_BINARY_DIR) + "/";
  for (const auto& [program, path] : {std::pair<std::string, std::string>{"kx410", bin + "kx410"},
                                      {"kx410-sim", bin + "kx410-sim"},
                                      {"kx410-batch", KX410_BATCH_PROGRAM}}) {
    const Outcome o = RunProgram(path + " --version");
    EXPECT_EQ(o.status, 0) << program;
    // The whole output is compared and includes standard error, so a stray warning from any of the
    // programs fails this too.
    EXPECT_EQ(o.output, program + " " + KX410_VERSION + "\n");
  }
}

// Ports can come from the command line, a ports.conf in the working folder, one under the user's
// home, or the defaults. The three runs check which source wins and that the listing names it.
TEST(Programs, ListPortsShowsTheConsolesPortsAndWhereEachCameFrom) {
  PtyDevice pty, other;
  Folder home, site;
  fs::create_directories(home.path / ".config/kx410");
  std::ofstream(home.path / ".config/kx410/ports.conf")
      << "COM1 = /dev/kx410-from-file\nCOM2 = " << other.path << "\n";
  // The console holds COM2's device meanwhile.
  TermiosSerialDevices holder({{"COM1", other.path}}, nullptr);
  // This process calls the device COM1 while the console's file calls it COM2; the holder must be
  // found by device, not by port name.
  auto held = holder.Open("COM1", LoggerLineSettings(9600));
  // HOME points at the test's folder and XDG_CONFIG_HOME is removed, since it would take the place
  // of HOME/.config. The real user's settings thus stay out of the result.
  const std::string env = "cd " + site.path.string() + " && env -u XDG_CONFIG_HOME HOME=" + home.path.string() +
                          " ";

  // The user's file also sets COM1, to a device that does not exist, so seeing the pseudo-terminal
  // here shows that the command line wins.
  const Outcome o = RunProgram(env + kConsole + " --list-ports --com1 " + pty.path);
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("Serial devices:\n"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("  COM1 = " + pty.path + "  (command line)\n      free"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("  COM2 = " + other.path + "  (" + (home.path / ".config/kx410/ports.conf").string() +
                          ")\n      in use by " + ThisProgram()),
            std::string::npos)
      << o.output;

  // Without --com1 the file's missing device shows as such; a ports.conf
  // beside KX410.DEF comes before the user's.
  std::ofstream(site.path / "ports.conf") << "COM2 = /dev/kx410-beside\n";
  const Outcome beside = RunProgram(env + kConsole + " --list-ports");
  EXPECT_NE(beside.output.find("  COM2 = /dev/kx410-beside  (" + (site.path / "ports.conf").string() +
                               ")\n      does not exist"),
            std::string::npos)
      << beside.output;
  // The user's file still sets COM1, yet the default is expected: the file in the working folder
  // replaces the user's file as a whole, and the two are not merged key by key.
  EXPECT_NE(beside.output.find("  COM1 = /dev/ttyS0  (default)"), std::string::npos) << beside.output;

  std::ofstream(site.path / "ports.conf") << "COM3 = /dev/ttyS2\n";
  const Outcome wrong = RunProgram(env + kConsole + " --list-ports");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("ports.conf line 1: unknown key \"COM3\""), std::string::npos) << wrong.output;
}

TEST(Programs, TheFirstRunInAnEmptyFolderTellsHowToStartThenInitMakesItAWorkingFolder) {
  Folder site;
  const std::string in = "cd " + site.path.string() + " && ";
  const Outcome first = RunProgram(in + kConsole + " --display terminal");
  EXPECT_EQ(first.status, 2);
  // The message is expected to show a resolved path, so any links or ".." in the build's source
  // path are resolved here before comparing.
  const std::string ready = fs::weakly_canonical(fs::path(KX410_SOURCE_DIR) / "work").string();
  for (const std::string& text :
       {"no KX410.DEF in " + site.path.string(), "cd " + ready + " && kx410", std::string("    kx410 --init\n")})
    EXPECT_NE(first.output.find(text), std::string::npos) << text << " in:\n" << first.output;

  const Outcome init = RunProgram(in + kConsole + " --init --with-access-codes");
  EXPECT_EQ(init.status, 0) << init.output;
  std::ifstream made(site.path / "KX410.DEF"), shipped(fs::path(KX410_SOURCE_DIR) / "work/KX410.DEF");
  std::stringstream a, b;
  a << made.rdbuf();
  b << shipped.rdbuf();
  // The new definition file must equal the shipped one byte for byte.
  EXPECT_EQ(a.str(), b.str());
  EXPECT_TRUE(fs::is_directory(site.path / "data"));
  EXPECT_TRUE(fs::exists(site.path / "ACCESS.DEF"));

  // The same command again must refuse, with status 6, and name both files that are in the way.
  const Outcome again = RunProgram(in + kConsole + " --init --with-access-codes");
  EXPECT_EQ(again.status, 6);
  EXPECT_NE(again.output.find("KX410.DEF, ACCESS.DEF already"), std::string::npos) << again.output;
}

// The batch program refuses a port another program holds.
TEST(Programs, TheBatchIsRefusedAPortTheConsoleHolds) {
  const std::string batch = KX410_BATCH_PROGRAM;
  // Stops here with the path if the program is absent; otherwise the shell's own error status
  // would look like a wrong answer from the batch.
  ASSERT_TRUE(fs::exists(batch)) << batch;
  PtyDevice pty;
  Folder site;
  // Works on a copy, so the program finds a complete working folder and whatever it writes stays
  // out of the source tree.
  fs::copy(fs::path(KX410_SOURCE_DIR) / "work", site.path, fs::copy_options::recursive);
  TermiosSerialDevices holder({{"COM1", pty.path}}, nullptr);
  auto held = holder.Open("COM1", LoggerLineSettings(9600));
  const Outcome o = RunProgram("cd " + site.path.string() + " && " + batch + " --port " + pty.path + " status");
  EXPECT_EQ(o.status, 4) << o.output;
  EXPECT_NE(o.output.find("in use by " + ThisProgram()), std::string::npos) << o.output;
}

// ---- the console's traffic log and lock, linked to kx410-sim ----------------------------

TEST(Programs, TheLinkedConsoleLogsItsTrafficAndHoldsThePort) {
  const std::string simProgram = std::string(KX410_BINARY_DIR) + "/kx410-sim";
  if (!fs::exists(simProgram)) GTEST_SKIP() << "kx410-sim is not built";
  Folder site;
  fs::copy(fs::path(KX410_SOURCE_DIR) / "work", site.path, fs::copy_options::recursive);
  // SDL reads these when it starts, so they must be set before the window is made. The test then
  // needs neither a display nor a sound card.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SimulatorProcess sim(simProgram, {});

  std::ostringstream logText;
  RealClock clock;
  // The options carry a plain pointer to this log. The text, the clock and the log are declared
  // before the window, so they are destroyed after it.
  TrafficLog log(logText, clock, "kx410");
  RealPlatformOptions options;
  options.workingFolder = site.path;
  options.ports = {{"COM1", sim.device()}, {"COM2", sim.device()}};
  options.trafficLog = &log;
  SdlPlatform window(Font::BuiltIn(), options, SdlPlatform::WindowOptions{1, false});

  std::string refusal, listing;
  // This callback runs from inside the console's own loop, while the port is open. It only stores
  // what it sees, and the checks follow once the console has ended; if the second open succeeded,
  // refusal would stay empty and fail its check.
  test::LinkUnlinkQuit steps([&] {
    // A second program on the linked console's port.
    TermiosSerialDevices second({{"COM1", sim.device()}}, nullptr);
    try {
      second.Open("COM1", LoggerLineSettings(9600));
    } catch (const PlatformError& e) {
      refusal = e.what();
    }
    // A separate process asks this time, and the holder it names must be this test's process,
    // because the console runs inside it.
    listing = RunProgram(kConsole + " --list-ports --com1 " + sim.device()).output;
    return true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  window.onIdle = [&] {
    // Run returns only when the console quits, so an exception from the idle hook is the way out
    // of a stuck script. The step number tells where it stopped.
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("stuck at step " + std::to_string(steps.step()));
    steps.Idle(window.display(), window.keyQueue());
  };
  {
    // The inner block destroys the console before the log is read, so the line for the closed port
    // must be there by then.
    Console console(window);
    EXPECT_EQ(console.Run(), 0);
  }
  // A zero result alone could also come from a console that quit early; this shows the script went
  // through to its last step.
  EXPECT_EQ(steps.step(), test::LinkUnlinkQuit::Done);
  EXPECT_NE(refusal.find("in use by " + ThisProgram()), std::string::npos) << refusal;
  EXPECT_NE(listing.find("COM1 = " + sim.device() + "  (command line)\n      in use by " + ThisProgram()),
            std::string::npos)
      << listing;

  const std::string text = logText.str();
  // The shipped folder links at 9600 baud: two stop bits, clear-to-send.
  EXPECT_NE(text.find(" COM1 open " + sim.device() + " 9600 baud 8N2 clear-to-send\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" COM1 > 05 "), std::string::npos) << "the wake-up pair:\n" << text;
  EXPECT_NE(text.find(" COM1 < "), std::string::npos) << "the logger's answers:\n" << text;
  EXPECT_NE(text.find(" COM1 closed\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace kx410
