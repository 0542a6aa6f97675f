// The pieces around the console that an installed copy needs: the extra
// command-line options, the ports file, the working folder template and
// the first run without one, companion programs, and the traffic log.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <grp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/failure.h"
#include "platform/posix/install_layout.h"
#include "platform/posix/launch.h"
#include "platform/posix/ports_file.h"
#include "platform/traffic_log.h"
#include "real_support.h"
#include "rig/rig.h"

namespace kx410 {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, gone afterwards.
struct TempFolder : test::TempFolder {
  TempFolder() : test::TempFolder("kx410-install") {}
};

std::string Read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LaunchOptions, InstallAndPortOptions) {
  std::string error;
  auto o = ParseLaunchOptions({"--com2", "/dev/serial/by-id/usb-X", "--log", "day.log", "--list-ports"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->ports.at("COM2"), "/dev/serial/by-id/usb-X");
  EXPECT_EQ(o->portsOnCommandLine, (std::set<std::string>{"COM2"}));
  EXPECT_EQ(o->trafficLogPath, "day.log");
  EXPECT_TRUE(o->listPorts);
  EXPECT_FALSE(o->init || o->version);
  EXPECT_TRUE(ParseLaunchOptions({"--init"}, error)->init);
  EXPECT_FALSE(ParseLaunchOptions({"--init"}, error)->withAccessCodes);
  EXPECT_TRUE(ParseLaunchOptions({"--init", "--with-access-codes"}, error)->withAccessCodes);
  EXPECT_FALSE(ParseLaunchOptions({"--with-access-codes"}, error));
  EXPECT_NE(error.find("--with-access-codes goes with --init"), std::string::npos) << error;
  EXPECT_TRUE(ParseLaunchOptions({"--version"}, error)->version);
  EXPECT_TRUE(ParseLaunchOptions({}, error)->portsOnCommandLine.empty());
  EXPECT_FALSE(ParseLaunchOptions({"--log"}, error));
  EXPECT_NE(error.find("--log needs a file name"), std::string::npos) << error;
  const std::string usage = LaunchUsage("kx410");
  for (const char* option : {"--log", "--init", "--with-access-codes", "--list-ports", "--version", "ports.conf"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// ---- the ports file ---------------------------------------------------------

TEST(PortsFile, ReadsKeysValuesAndComments) {
  std::istringstream in(
      "# the adapter on the desk\n"
      "\n"
      "  com1 =  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0   # stable name\n"
      "COM2=\"/dev/odd # name\"\r\n"
      "COM1 = /dev/ttyUSB1\n");
  const auto ports = ParsePortsFile(in, "ports.conf");
  // The later line of a key wins; a quoted '#' belongs to the value.
  EXPECT_EQ(ports, (std::map<std::string, std::string>{{"COM1", "/dev/ttyUSB1"}, {"COM2", "/dev/odd # name"}}));
}

TEST(PortsFile, RefusesWhatItDoesNotUnderstandNamingTheLine) {
  struct Case {
    std::string text;
    std::string mentions;
  } cases[] = {
      {"COM1 = /dev/ttyS0\nCOM3 = /dev/ttyS2\n", "ports.conf line 2: unknown key \"COM3\""},
      {"/dev/ttyUSB0\n", "ports.conf line 1: expected"},
      {"# nothing\nCOM2 =\n", "ports.conf line 2: COM2 needs a device path"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    try {
      ParsePortsFile(in, "ports.conf");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const PortsFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

TEST(PortsFile, TheFolderFileComesFirstAndTheCommandLineWins) {
  TempFolder work, config;
  const std::vector<fs::path> candidates{work.path / "ports.conf", config.path / "kx410" / "ports.conf"};
  EXPECT_FALSE(FindPortsFile(candidates));

  config.Write("kx410/ports.conf", "COM1 = /dev/from-config\nCOM2 = /dev/from-config-2\n");
  auto file = FindPortsFile(candidates);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, candidates[1]);

  work.Write("ports.conf", "COM1 = /dev/from-folder\n");
  file = FindPortsFile(candidates);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, candidates[0]);
  // Not merged: the folder's file has no COM2, so COM2 keeps its default.
  const std::map<std::string, std::string> defaults{{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyS1"}};
  EXPECT_EQ(ResolvePortPaths(defaults, {}, file),
            (std::map<std::string, std::string>{{"COM1", "/dev/from-folder"}, {"COM2", "/dev/ttyS1"}}));
  const std::map<std::string, std::string> commandLine{{"COM1", "/dev/typed"}, {"COM2", "/dev/ttyS1"}};
  EXPECT_EQ(ResolvePortPaths(commandLine, {"COM1"}, file).at("COM1"), "/dev/typed");

  work.Write("ports.conf", "COM9 = x\n");
  EXPECT_THROW(FindPortsFile(candidates), PortsFileError);
}

TEST(PortsFile, TheUserFileIsUnderTheConfigurationFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", "/home/op/.cfg", 1);
  auto c = PortsFileCandidates("/site");
  EXPECT_EQ(c, (std::vector<fs::path>{"/site/ports.conf", "/home/op/.cfg/kx410/ports.conf"}));
  unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  c = PortsFileCandidates("/site");
  if (home && *home) {
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1], fs::path(home) / ".config/kx410/ports.conf");
  }
  if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

// ---- the working folder template ----------------------------------------------

// An install tree: PREFIX/bin and the site defaults in PREFIX/etc/kx410.
struct InstallTree {
  TempFolder prefix;
  fs::path bin = prefix.path / "bin";
  fs::path templ = prefix.path / "etc/kx410";
  InstallTree() {
    fs::create_directories(bin);
    prefix.Write("etc/kx410/KX410.DEF", "\"data                            \"\n0\n");
    prefix.Write("etc/kx410/ACCESS.DEF", "\"TVN\"\n");
  }
};

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(WorkingFolder, InitCopiesTheDefinitionsAndMakesTheDataFolderButNoCodes) {
  InstallTree install;
  ASSERT_EQ(FindTemplateFolder(install.bin), fs::weakly_canonical(install.templ));

  TempFolder site;
  const auto made = InitWorkingFolder(install.templ, site.path);
  EXPECT_EQ(made, (std::vector<std::string>{"data/", "KX410.DEF"}));
  EXPECT_EQ(Read(site.path / "KX410.DEF"), Read(install.templ / "KX410.DEF"));
  EXPECT_TRUE(fs::is_directory(site.path / "data"));
  EXPECT_TRUE(fs::is_empty(site.path / "data"));
  EXPECT_FALSE(fs::exists(site.path / "ACCESS.DEF"));
  EXPECT_EQ(ModeOf(site.path / "KX410.DEF") & 0200, 0200u);  // the operator's to change
}

TEST(WorkingFolder, InitWithAccessCodesGivesACopyOnlyItsOwnerMayRead) {
  InstallTree install;
  TempFolder site;
  const auto made = InitWorkingFolder(install.templ, site.path, true);
  EXPECT_EQ(made, (std::vector<std::string>{"data/", "KX410.DEF", "ACCESS.DEF"}));
  EXPECT_EQ(Read(site.path / "ACCESS.DEF"), "\"TVN\"\n");
  EXPECT_EQ(ModeOf(site.path / "ACCESS.DEF"), 0600u);

  // No codes in the site defaults: refused, nothing made.
  fs::remove(install.templ / "ACCESS.DEF");
  TempFolder other;
  EXPECT_THROW(InitWorkingFolder(install.templ, other.path, true), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(other.path));
}

TEST(WorkingFolder, InitMakesTheDataFolderTheDefinitionsName) {
  // The first field of KX410.DEF is the data folder; one below the working
  // folder is made, one elsewhere is the operator's to make.
  struct Case {
    std::string firstLine;
    std::vector<std::string> made;
  } cases[] = {
      {"\"logs\\2026                       \"", {"logs/2026/", "KX410.DEF"}},
      {"\"data\\\"", {"data/", "KX410.DEF"}},
      {"\"C:\\KX410\\DATA\"", {"KX410.DEF"}},
      {"\"/srv/noise/data\"", {"KX410.DEF"}},
      {"\"..\\shared\"", {"KX410.DEF"}},
  };
  for (const auto& c : cases) {
    TempFolder templ, site;
    templ.Write("KX410.DEF", c.firstLine + "\r\n0\r\n");
    EXPECT_EQ(InitWorkingFolder(templ.path, site.path), c.made) << c.firstLine;
  }
}

TEST(WorkingFolder, InitRefusesWhenAFileItWouldWriteIsThere) {
  InstallTree install;
  // What a checkout's ready folder has collected in its data folder is no
  // part of a new working folder.
  install.prefix.Write("etc/kx410/data/site1.csv", "old download");
  TempFolder site;
  InitWorkingFolder(install.templ, site.path, true);
  EXPECT_TRUE(fs::is_empty(site.path / "data"));

  // One file in the way refuses the lot; the operator's file is untouched.
  TempFolder other;
  other.Write("ACCESS.DEF", "mine");
  try {
    InitWorkingFolder(install.templ, other.path, true);
    ADD_FAILURE() << "copied over ACCESS.DEF";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("ACCESS.DEF already"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Read(other.path / "ACCESS.DEF"), "mine");
  EXPECT_FALSE(fs::exists(other.path / "KX410.DEF"));
  EXPECT_FALSE(fs::exists(other.path / "data"));
  // Without the codes, their file is not in the way.
  EXPECT_EQ(InitWorkingFolder(install.templ, other.path), (std::vector<std::string>{"data/", "KX410.DEF"}));
  EXPECT_EQ(Read(other.path / "ACCESS.DEF"), "mine");
}

TEST(WorkingFolder, CodesTheUserMayNotReadLeaveNoHalfMadeFolder) {
  // The site's codes as the package leaves them: readable by their owner
  // and group alone, and this user in neither (as root: the user nobody).
  InstallTree install;
  TempFolder site;
  chmod(install.prefix.path.c_str(), 0755);
  chmod(site.path.c_str(), 0777);
  chmod((install.templ / "ACCESS.DEF").c_str(), 0640);
  if (geteuid() != 0) chmod((install.templ / "ACCESS.DEF").c_str(), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    try {
      InitWorkingFolder(install.templ, site.path, true);
      _exit(1);  // copied codes it may not read
    } catch (const std::runtime_error& e) {
      _exit(std::string(e.what()).find("group kx410") != std::string::npos ? 0 : 2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: copied, 2: the refusal does not name the group, 3: no user nobody";
  EXPECT_TRUE(fs::is_empty(site.path));
}

TEST(WorkingFolder, TheSiteDefaultsFollowThePrefix) {
  EXPECT_EQ(TemplateCandidates("/usr/bin").front(), fs::path("/etc/kx410"));
  EXPECT_EQ(TemplateCandidates("/opt/kx410/bin").front(), fs::path("/opt/kx410/etc/kx410"));
  // Only a build folder names a template of its own.
  EXPECT_EQ(TemplateCandidates("/opt/kx410/bin").size(), 1u);
}

TEST(WorkingFolder, TheFirstRunSaysWhereItLookedAndWhatToDo) {
  InstallTree install;
  const std::string installed = MissingDefinitionsAdvice("/home/op/site", install.bin, "kx410");
  for (const std::string& text :
       std::vector<std::string>{"no KX410.DEF in /home/op/site", "ACCESS.DEF", "    kx410 --init\n",
                                "kx410 --init --with-access-codes", fs::weakly_canonical(install.templ).string()})
    EXPECT_NE(installed.find(text), std::string::npos) << text << " in:\n" << installed;

  // A build folder, wherever it is, names its checkout's ready folder, and
  // the advice is to start there.
  TempFolder build;
  build.Write(kBuildTreeTemplateFile, (fs::path(KX410_SOURCE_DIR) / "work").string() + "\n");
  const std::string checkout = MissingDefinitionsAdvice("/tmp/empty", build.path, "kx410");
  const std::string ready = fs::weakly_canonical(fs::path(KX410_SOURCE_DIR) / "work").string();
  EXPECT_NE(checkout.find("cd " + ready + " && kx410"), std::string::npos) << checkout;
  EXPECT_NE(checkout.find("kx410 --init"), std::string::npos) << checkout;

  TempFolder nowhere;
  const std::string lost = MissingDefinitionsAdvice("/tmp/empty", nowhere.path / "bin", "kx410");
  EXPECT_NE(lost.find("template was not found"), std::string::npos) << lost;
  EXPECT_NE(lost.find((nowhere.path / "etc/kx410").string()), std::string::npos) << lost;
}

TEST(WorkingFolder, CompanionProgramsBesideTheProgramThenOnPath) {
  InstallTree install;
  TempFolder elsewhere;
  const auto program = [](const fs::path& p) {
    std::ofstream(p) << "#!/bin/sh\n";
    chmod(p.c_str(), 0755);
  };
  const char* savedPath = std::getenv("PATH");
  const std::string keep = savedPath ? savedPath : "";
  setenv("PATH", ("/nonexistent:" + elsewhere.path.string()).c_str(), 1);
  EXPECT_EQ(FindCompanionProgram(install.bin, "kx410-sim"), "");
  program(elsewhere.path / "kx410-sim");
  EXPECT_EQ(FindCompanionProgram(install.bin, "kx410-sim"), (elsewhere.path / "kx410-sim").string());
  program(install.bin / "kx410-sim");
  EXPECT_EQ(FindCompanionProgram(install.bin, "kx410-sim"), (install.bin / "kx410-sim").string());
  setenv("PATH", keep.c_str(), 1);
}

// ---- the traffic log ----------------------------------------------------------

class StepClock : public Clock {
 public:
  double TimeOfDay() const override { return 0; }
  Micros Now() const override { return now; }
  CalendarTime Calendar() const override { return {2026, 12, 22, 2, 9, 30, 5}; }
  Micros now = 5'000'000;
};

// A port that answers from a queue and fails on demand.
class QueuePort : public SerialPort {
 public:
  explicit QueuePort(std::deque<uint8_t>& incoming, int& failWrites, LineSettings s)
      : incoming_(incoming), failWrites_(failWrites), settings_(s) {}
  void Write(std::span<const uint8_t>) override {
    if (failWrites_) throw PlatformError(failWrites_, "output held up");
  }
  size_t Pending() override { return incoming_.size(); }
  std::vector<uint8_t> Read(size_t count) override {
    std::vector<uint8_t> out;
    while (count-- > 0 && !incoming_.empty()) {
      out.push_back(incoming_.front());
      incoming_.pop_front();
    }
    return out;
  }
  LineSettings Settings() const override { return settings_; }

 private:
  std::deque<uint8_t>& incoming_;
  int& failWrites_;
  LineSettings settings_;
};

class QueueDevices : public SerialDevices {
 public:
  std::unique_ptr<SerialPort> Open(const std::string& port, const LineSettings& s) override {
    if (port != "COM1") throw PlatformError(kDeviceUnavailable, port + ": no device");
    return std::make_unique<QueuePort>(incoming, failWrites, s);
  }
  std::deque<uint8_t> incoming;
  int failWrites = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(TrafficLog, EveryByteBothWaysWithTimesSettingsAndFailures) {
  std::ostringstream text;
  StepClock clock;
  TrafficLog log(text, clock, "kx410 1.5.0");
  QueueDevices devices;
  LoggingSerialDevices logged(devices, log, [](const std::string& port) { return "/dev/" + port; });

  EXPECT_THROW(logged.Open("COM2", LoggerLineSettings(9600)), PlatformError);
  {
    auto port = logged.Open("COM1", LoggerLineSettings(1200));
    clock.now += 12'345;
    const uint8_t wake[] = {5, 124, 'A'};
    port->Write(wake);
    devices.incoming = {'A', 0x00, 0xFF, 'z'};
    EXPECT_EQ(port->Read(2), (std::vector<uint8_t>{'A', 0x00}));
    EXPECT_TRUE(port->Read(0).empty());  // nothing read, nothing logged
    clock.now += 1'000'000;
    std::vector<uint8_t> record(20, '>');  // longer than one line of the log
    port->Write(record);
    devices.failWrites = kDeviceTimeout;
    EXPECT_THROW(port->Write(wake), PlatformError);
  }
  log.Failure("", kLoggerNoAnswer, "");

  const auto lines = Lines(text.str());
  const std::vector<std::string> expected{
      "kx410 1.5.0 serial traffic log, begun 2026-12-22 09:30:05 (times in seconds from then; > sent, < received)",
      "     0.000 COM2 failure 68: open /dev/COM2: COM2: no device",
      "     0.000 COM1 open /dev/COM1 1200 baud 8N1 no handshake",
      "     0.012 COM1 > 05 7C 41                                        |.|A|",
      "     0.012 COM1 < 41 00                                           |A.|",
      "     1.012 COM1 > 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E |>>>>>>>>>>>>>>>>|",
      "     1.012 COM1 > 3E 3E 3E 3E                                     |>>>>|",
      "     1.012 COM1 > 05 7C 41                                        |.|A|",
      "     1.012 COM1 failure 24: output held up",
      "     1.012 COM1 closed",
      "     1.012 failure 77",
  };
  EXPECT_EQ(lines, expected) << text.str();
}

TEST(TrafficLog, TheFailureHandlerReportsEveryCodeToItsObserver) {
  // No logger on COM1: F1 fails to open the port (68), the handler shows it.
  test::Rig rig;
  std::vector<int> seen;
  rig.console().failures.SetObserver([&](const PlatformError& e) { seen.push_back(e.code()); });
  rig.WaitText(18, 32, "(Press F1 to Link)")
      .Press(keys::F(1))
      .WaitUntil([&] { return !seen.empty(); }, "a failure");
  rig.Run();
  EXPECT_EQ(seen, std::vector<int>{kDeviceUnavailable});
}

TEST(TrafficLog, AFileThatCannotBeWrittenIsRefusedAtOnce) {
  StepClock clock;
  EXPECT_THROW(TrafficLog::OpenFile("/nonexistent-folder/day.log", clock, "kx410"), std::runtime_error);
  TempFolder folder;
  {
    auto log = TrafficLog::OpenFile((folder.path / "day.log").string(), clock, "kx410");
    log->Note("note");
    // Written through at once, not at the end: a killed program leaves its log.
    EXPECT_NE(Read(folder.path / "day.log").find("note"), std::string::npos);
  }
}

// The log's path may lie in a folder others can write to (/tmp): whatever
// is planted there must not make the run write elsewhere, nor wait. Only a
// regular file of its own is written, and only at its end.
TEST(TrafficLog, OnlyARegularFileIsWrittenAndOnlyAtItsEnd) {
  StepClock clock;
  TempFolder folder;
  const fs::path target = folder.path / "precious";
  folder.Write("precious", "kept\n");
  ASSERT_EQ(mkfifo((folder.path / "fifo").c_str(), 0600), 0);
  // A reader on the FIFO: a program that opens it for writing then gets in
  // at once instead of waiting, so what is checked is what it does there.
  const int reader = open((folder.path / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs::create_symlink(target, folder.path / "link");
  fs::create_symlink(folder.path / "missing", folder.path / "dangling");
  fs::create_directory(folder.path / "folder");
  fs::create_hard_link(target, folder.path / "second-name");
  struct Case {
    const char* legend;
    fs::path path;
    const char* reason;
  } cases[] = {
      {"a link to a file", folder.path / "link", "is a symbolic link"},
      {"a link to nothing yet", folder.path / "dangling", "is a symbolic link"},
      {"a folder", folder.path / "folder", "is a folder"},
      {"a FIFO", folder.path / "fifo", "is a FIFO"},
      {"a device", "/dev/null", "is a device"},
      {"another name of a file", folder.path / "second-name", "has other names"},
  };
  for (const Case& c : cases) {
    try {
      TrafficLog::OpenFile(c.path.string(), clock, "kx410");
      ADD_FAILURE() << c.legend << ": opened";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("cannot write the traffic log " + c.path.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << c.legend << ": " << what;
    }
  }
  close(reader);
  EXPECT_EQ(Read(target), "kept\n");
  EXPECT_FALSE(fs::exists(folder.path / "missing"));

  // A log of its own: what an earlier run wrote stays, the new run follows.
  const fs::path day = folder.path / "day.log";
  folder.Write("day.log", "an earlier run\n");
  TrafficLog::OpenFile(day.string(), clock, "kx410")->Note("this run");
  const std::string text = Read(day);
  EXPECT_EQ(text.rfind("an earlier run\n", 0), 0u) << text;
  EXPECT_NE(text.find("this run"), std::string::npos) << text;
}

}  // namespace
}  // namespace kx410
