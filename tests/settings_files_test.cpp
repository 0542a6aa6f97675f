// The settings files (KX410.DEF, ACCESS.DEF and ports.conf) as a careless
// edit or a hostile link leaves them: each reader takes only a regular file
// of a settings file's size, says what it found instead, and reads a file
// that an editor began with a UTF-8 byte-order mark.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "common/failure.h"
#include "platform/files.h"
#include "platform/posix/ports_file.h"
#include "retrieval_fixtures/scenario.h"
#include "rig/rig.h"
#include "settings/access.h"
#include "settings/definitions.h"

namespace kx410::test {
namespace {

namespace fs = std::filesystem;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kShippedDefinitions = ReadFileBytes(fs::path(KX410_SOURCE_DIR) / "work" / kDefinitionsFileName);

void Put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// What stands at a settings file's name in place of the file.
struct Stand_in {
  const char* what;
  std::function<void(const fs::path&)> make;
  const char* said;  // in the message
};

const Stand_in kStandIns[] = {
    {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "is a device"},
    {"a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO"},
    {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder"},
    {"a file of a megabyte", [](const fs::path& p) { Put(p, std::string(1 << 20, '\n')); }, "is larger than"},
};

// The message of what `read` throws, or "" when it throws nothing.
template <typename Error>
std::string Refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(SettingsFiles, WhatIsNoRegularFileOfASettingsFilesSizeIsRefusedNamingIt) {
  for (const Stand_in& s : kStandIns) {
    SCOPED_TRACE(s.what);
    const fs::path folder = MakeTempFolder();
    {
      s.make(folder / kDefinitionsFileName);
      DiskFiles files(folder);
      const std::string said = Refusal<PlatformError>([&] { ReadDefinitionsFile(files); });
      EXPECT_NE(said.find((folder / kDefinitionsFileName).string() + " " + s.said), std::string::npos) << said;
    }
    {
      s.make(folder / kAccessCodesFileName);
      DiskFiles files(folder);
      const std::string said = Refusal<DefinitionsError>([&] { ReadAccessCodes(files); });
      EXPECT_NE(said.find("ACCESS.DEF cannot be used: " + (folder / kAccessCodesFileName).string() + " " + s.said),
                std::string::npos)
          << said;
    }
    {
      s.make(folder / kPortsFileName);
      const std::string said = Refusal<PortsFileError>([&] { FindPortsFile({folder / kPortsFileName}); });
      EXPECT_NE(said.find((folder / kPortsFileName).string() + " " + s.said), std::string::npos) << said;
    }
    fs::remove_all(folder);
  }
}

TEST(SettingsFiles, AByteOrderMarkIsNoPartOfTheFirstLine) {
  const fs::path folder = MakeTempFolder();
  Put(folder / kDefinitionsFileName, kShippedDefinitions);
  DiskFiles files(folder);
  const Settings plain = ReadDefinitionsFile(files);
  Put(folder / kDefinitionsFileName, kBom + kShippedDefinitions);
  EXPECT_EQ(ReadDefinitionsFile(files), plain);

  Put(folder / kAccessCodesFileName, kBom + "\"TVN\"\r\n\"PXJ\"\r\n");
  const AccessCodes codes = ReadAccessCodes(files);
  EXPECT_EQ(codes.service, "TVN");
  EXPECT_EQ(codes.marker, "PXJ");

  Put(folder / kPortsFileName, kBom + "COM1 = /dev/ttyUSB0\n");
  const auto ports = FindPortsFile({folder / kPortsFileName});
  ASSERT_TRUE(ports);
  EXPECT_EQ(ports->ports, (std::map<std::string, std::string>{{"COM1", "/dev/ttyUSB0"}}));
  fs::remove_all(folder);
}

TEST(SettingsFiles, APortsFileLineLongerThanADevicePathIsRefusedNamingTheLine) {
  const fs::path folder = MakeTempFolder();
  Put(folder / kPortsFileName, "COM2 = /dev/ttyS1\nCOM1 = /dev/" + std::string(5000, 'x') + "\n");
  const std::string said = Refusal<PortsFileError>([&] { FindPortsFile({folder / kPortsFileName}); });
  EXPECT_NE(said.find("ports.conf line 2 is longer than"), std::string::npos) << said;
  fs::remove_all(folder);
}

TEST(SettingsFiles, AccessCodesThisUserMayNotReadAreNoCodes) {
  const fs::path folder = MakeTempFolder();
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  Put(folder / kAccessCodesFileName, "\"TVN\"\r\n\"PXJ\"\r\n");
  fs::permissions(folder / kAccessCodesFileName, fs::perms::owner_read | fs::perms::owner_write);
  // Root reads every file: the reading runs in a child that has given up
  // root for an ordinary user's identity (nobody), as an operator's console
  // would run; the file is the administrator's.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    DiskFiles files(folder);
    const AccessCodes codes = ReadAccessCodes(files);
    ::_exit(codes.service.empty() && codes.marker.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: codes read from a file this user may not read; 3: no identity to drop to";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kx410::test
