#include "platform/posix/port_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/device_lock.h"

namespace kx410 {

namespace {

namespace fs = std::filesystem;

std::string GroupName(gid_t gid) {
  group gr{};
  group* found = nullptr;
  std::vector<char> buf(16384);
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr)
    return std::to_string(gid);
  return found->gr_name;
}

// True when the group database lists this user in the group: the user was
// added, but the session started before and does not carry the group yet.
bool ListedInGroup(gid_t gid) {
  passwd pw{};
  passwd* me = nullptr;
  std::vector<char> pwbuf(16384);
  if (getpwuid_r(getuid(), &pw, pwbuf.data(), pwbuf.size(), &me) != 0 || me == nullptr) return false;
  if (me->pw_gid == gid) return true;
  group gr{};
  group* found = nullptr;
  std::vector<char> buf(65536);
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr) return false;
  for (char** member = found->gr_mem; member && *member; ++member)
    if (std::strcmp(*member, me->pw_name) == 0) return true;
  return false;
}

// "ttyS10" sorts after "ttyS2": the prefix, then the number it ends in.
bool NumericalOrder(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    const unsigned long n = digits < s.size() ? std::stoul(s.substr(digits)) : 0;
    return std::make_pair(s.substr(0, digits), n);
  };
  return split(a) < split(b);
}

}  // namespace

std::string PermissionAdvice(const std::string& path) {
  struct stat st {};
  const std::string group = stat(path.c_str(), &st) == 0 ? GroupName(st.st_gid) : "dialout";
  if (stat(path.c_str(), &st) == 0 && ListedInGroup(st.st_gid))
    return "this user may not open it yet: you are in the group '" + group +
           "', but this session started before; log out and in again (or run: newgrp " + group + ")";
  return "this user may not open it: add yourself to the group '" + group + "' (sudo usermod -aG " +
         group + " $USER) and log in again";
}

SerialDeviceEntry ProbeSerialDevice(const std::string& path) {
  SerialDeviceEntry e;
  e.path = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    const fs::path target = fs::weakly_canonical(path, ec);
    if (!ec) e.target = target.string();
  }
  // O_NONBLOCK: a modem line without carrier must not hold the open up.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    switch (err) {
      case ENOENT:
        e.access = DeviceAccess::Missing;
        e.advice = "does not exist: plug the adapter in, or check the name";
        break;
      case EACCES:
      case EPERM:
        e.access = DeviceAccess::NoPermission;
        e.advice = PermissionAdvice(path);
        break;
      case EBUSY:
        e.access = DeviceAccess::InUse;
        e.advice = InUseBy(path) + ": close the other program first";
        break;
      case EIO:
      case ENXIO:
      case ENODEV:
        e.access = DeviceAccess::NoHardware;
        e.advice = "nothing answers behind it (no serial hardware)";
        break;
      default:
        e.access = DeviceAccess::Failed;
        e.advice = std::strerror(err);
    }
    return e;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    const int err = errno;
    e.access = err == ENOTTY ? DeviceAccess::NotSerial : DeviceAccess::NoHardware;
    e.advice = err == ENOTTY ? "not a serial device" : "nothing answers behind it (no serial hardware)";
  } else if (LockDevice(fd) != 0) {
    e.access = DeviceAccess::InUse;
    e.advice = InUseBy(path) + ": close the other program first";
  } else {
    e.access = DeviceAccess::Free;
    e.advice = "free: this user may open it";
  }
  ::close(fd);  // the lock, if taken, goes with it
  return e;
}

std::vector<SerialDeviceEntry> ListSerialDevices(const SerialScan& scan) {
  std::vector<SerialDeviceEntry> out;
  std::error_code ec;
  std::vector<std::string> links;
  for (const auto& entry : fs::directory_iterator(scan.byIdFolder, ec)) links.push_back(entry.path().string());
  std::sort(links.begin(), links.end());
  for (const auto& link : links) out.push_back(ProbeSerialDevice(link));

  for (const auto& prefix : scan.prefixes) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scan.deviceFolder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          std::isdigit(static_cast<unsigned char>(name[prefix.size()])))
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NumericalOrder);
    for (const auto& name : names) {
      SerialDeviceEntry e = ProbeSerialDevice((fs::path(scan.deviceFolder) / name).string());
      // Most machines have /dev/ttyS0 to ttyS31 whether or not a UART is
      // behind them: only those that answer are worth showing.
      if (e.access == DeviceAccess::Missing || e.access == DeviceAccess::NoHardware ||
          e.access == DeviceAccess::NotSerial)
        continue;
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::string FormatSerialDevices(const std::vector<SerialDeviceEntry>& entries) {
  if (entries.empty())
    return "  no serial devices found: plug the USB-serial adapter in and look again\n";
  std::string text;
  for (const auto& e : entries) {
    text += "  " + e.path;
    if (!e.target.empty()) text += " -> " + e.target;
    text += "\n      " + e.advice + "\n";
  }
  return text;
}

}  // namespace kx410

namespace kx410 {

std::string FormatPortChoices(const std::map<std::string, std::string>& ports,
                              const std::map<std::string, std::string>& sourceOf) {
  std::string text;
  for (const auto& [port, path] : ports) {
    const auto source = sourceOf.find(port);
    const SerialDeviceEntry e = ProbeSerialDevice(path);
    text += "  " + port + " = " + path;
    if (!e.target.empty()) text += " -> " + e.target;
    if (source != sourceOf.end()) text += "  (" + source->second + ")";
    text += "\n      " + e.advice + "\n";
  }
  return text;
}

}  // namespace kx410
