/*
 * Finds the machine's serial devices, tries each by opening and locking it for a moment, and puts
 * the outcome into words for the operator. ListSerialDevices gathers the by-id links and then the
 * device nodes, and ProbeSerialDevice sorts each result by the error it met. A refusal for lack of
 * permission goes on to PermissionAdvice, which collects owner, mode and group facts;
 * PermissionAdviceFor chooses the sentence from those facts alone, without asking the system.
 * FormatPortChoices probes the configured paths itself, except network ports.
 */
#include "platform/posix/port_list.h"

#include "platform/posix/network_serial.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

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
  // Falls back to the number when the group has no entry or the lookup fails: gid 1005 becomes
  // "1005". The name found points into buf, so it is copied into the returned string before buf
  // goes.
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::to_string(gid);
  return found->gr_name;
}

std::string UserName(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return std::to_string(uid);
  return found->pw_name;
}

// True when the group database lists this user in the group: the user was
// added, but the session started before and does not carry the group yet.
bool ListedInGroup(gid_t gid) {
  passwd pw{};
  passwd* me = nullptr;
  std::vector<char> pwbuf(16384);
  if (getpwuid_r(getuid(), &pw, pwbuf.data(), pwbuf.size(), &me) != 0 || me == nullptr) return false;
  // A user's primary group comes from the passwd entry and is often absent from the group's member
  // list, so it is tested by itself.
  if (me->pw_gid == gid) return true;
  group gr{};
  group* found = nullptr;
  // Larger than the other buffers because it must hold the names of all members; if it is still
  // too small, the lookup fails and the answer is false.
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
    // A name without final digits counts as number 0.
    const unsigned long n = digits < s.size() ? std::stoul(s.substr(digits)) : 0;
    return std::make_pair(s.substr(0, digits), n);
  };
  return split(a) < split(b);
}

}  // namespace

// The order of the cases matters. The owner comes first because the kernel applies only the
// owner's bits to an owner, so joining the group would not help. Joining is advised last, when the
// group has access and the user is not in it.
std::string PermissionAdviceFor(const DevicePermissions& p) {
  char mode[8];
  // The mask drops the file type bits: a character device with st_mode 020660 shows as "0660".
  std::snprintf(mode, sizeof mode, "%04o", p.mode & 07777);
  if (p.ownedByUser)
    return "its permissions (mode " + std::string(mode) + ") shut out even its owner: chmod u+rw " + p.path;
  // Both bits are needed because the probe opens for reading and writing; mode 0640 gives the
  // group too little.
  const bool groupMayUse = (p.mode & S_IRGRP) && (p.mode & S_IWGRP);
  if (!groupMayUse || p.group == "root")
    return "this user may not open it: it belongs to user " + (p.owner.empty() ? "?" : p.owner) + ", group " +
           p.group + ", mode " + mode +
           ", and no group may read and write it; its owner must grant access, "
           "or a udev rule can give it to the group dialout (GROUP=\"dialout\", MODE=\"0660\", see the "
           "kx410 manual)";
  // The session already has a group that may read and write, so the refusal has another cause and
  // only the facts are given.
  if (p.sessionHasGroup) return "this user may not open it (group '" + p.group + "', mode " + mode + ")";
  // A process gets its groups at login, so a membership added later does not reach a running
  // session.
  if (p.listedInGroup)
    return "this user may not open it yet: you are in the group '" + p.group +
           "', but this session started before; log out and in again (or run: newgrp " + p.group + ")";
  return "this user may not open it: join the group '" + p.group + "': sudo usermod -aG " + p.group +
         " $USER, and log in again";
}

std::string PermissionAdvice(const std::string& path) {
  struct stat st {};
  // stat follows links, so for a by-id name the facts are those of the device behind it.
  if (stat(path.c_str(), &st) != 0) return "this user may not open it";
  DevicePermissions p;
  p.path = path;
  p.mode = st.st_mode;
  p.owner = UserName(st.st_uid);
  p.group = GroupName(st.st_gid);
  // The effective ids are compared, as these are what the kernel checks on an open.
  p.ownedByUser = st.st_uid == geteuid();
  p.sessionHasGroup = st.st_gid == getegid();
  // The first call only asks for the count, with an error taken as 0. The effective group is
  // compared separately above because getgroups need not include it.
  std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
  if (!groups.empty() && getgroups(static_cast<int>(groups.size()), groups.data()) >= 0)
    p.sessionHasGroup = p.sessionHasGroup || std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
  p.listedInGroup = ListedInGroup(st.st_gid);
  return PermissionAdviceFor(p);
}

SerialDeviceEntry ProbeSerialDevice(const std::string& path) {
  SerialDeviceEntry e;
  e.path = path;
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    // by-id links are usually relative, such as ../../ttyUSB0; the canonical form gives
    // /dev/ttyUSB0.
    const fs::path target = fs::weakly_canonical(path, ec);
    if (!ec) e.target = target.string();
  }
  // O_NONBLOCK: a modem line without carrier must not hold the open up.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, since the calls made while building the advice may change errno.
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
      default: e.access = DeviceAccess::Failed; e.advice = std::strerror(err);
    }
    return e;
  }
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    const int err = errno;
    // The open succeeded, but ENOTTY shows that this is no terminal. Another error comes from a
    // terminal node whose hardware does not respond, as with a ttyS that has no UART.
    e.access = err == ENOTTY ? DeviceAccess::NotSerial : DeviceAccess::NoHardware;
    e.advice = err == ENOTTY ? "not a serial device" : "nothing answers behind it (no serial hardware)";
  } else if (LockDevice(fd) != 0) {
    // Several programs can have a terminal open at once, so a successful open does not show that
    // it is unused; the lock is tried as well. EBUSY above is the case where the open itself is
    // refused.
    e.access = DeviceAccess::InUse;
    e.advice = InUseBy(path) + ": close the other program first";
  } else {
    e.access = DeviceAccess::Free;
    e.advice = "free: this user may open it";
  }
  ::close(fd);  // the lock, if taken, goes with it
  return e;
}

// An adapter can appear twice, once by its by-id link and once by its node. Links are listed in
// whatever state they are; nodes are filtered.
std::vector<SerialDeviceEntry> ListSerialDevices(const SerialScan& scan) {
  std::vector<SerialDeviceEntry> out;
  std::error_code ec;
  std::vector<std::string> links;
  // With ec, a folder that does not exist gives an empty loop instead of an exception.
  for (const auto& entry : fs::directory_iterator(scan.byIdFolder, ec)) links.push_back(entry.path().string());
  std::sort(links.begin(), links.end());
  for (const auto& link : links) out.push_back(ProbeSerialDevice(link));

  for (const auto& prefix : scan.prefixes) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scan.deviceFolder, ec)) {
      const std::string name = entry.path().filename().string();
      // A digit must follow the prefix: "ttyS" takes ttyS0 but not ttySAC0.
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          std::isdigit(static_cast<unsigned char>(name[prefix.size()])))
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), NumericalOrder);
    for (const auto& name : names) {
      // Most machines have /dev/ttyS0 to ttyS31 whether or not a UART is
      // behind them. The kernel knows which have none, and asking it spares
      // the open (and, for a user outside dialout, 32 lines of advice).
      std::ifstream type(fs::path(scan.sysClassTty) / name / "type");
      std::string uart;
      // A device without a readable type file is not skipped here: the read fails, the condition
      // is false and the device is probed.
      if (type >> uart && uart == "0") continue;
      SerialDeviceEntry e = ProbeSerialDevice((fs::path(scan.deviceFolder) / name).string());
      // Only those that answer are worth showing.
      if (e.access == DeviceAccess::Missing || e.access == DeviceAccess::NoHardware ||
          e.access == DeviceAccess::NotSerial)
        continue;
      out.push_back(std::move(e));
    }
  }
  return out;
}

std::string FormatSerialDevices(const std::vector<SerialDeviceEntry>& entries) {
  if (entries.empty()) return "  no serial devices found: plug the USB-serial adapter in and look again\n";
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
    // For a network port only the advice is filled in; access keeps its default, which is not read
    // here.
    SerialDeviceEntry e;
    // A network port is no device to probe: it is connected to on linking.
    if (IsNetworkPortName(path))
      e.advice = ParseNetworkPortName(path)
                     ? "a network port, connected to when the console links"
                     : "not a network port: the form is tcp://HOST:PORT or rfc2217://HOST:PORT";
    else e = ProbeSerialDevice(path);
    text += "  " + port + " = " + path;
    if (!e.target.empty()) text += " -> " + e.target;
    // A port that sourceOf does not mention is shown without the brackets.
    if (source != sourceOf.end()) text += "  (" + source->second + ")";
    text += "\n      " + e.advice + "\n";
  }
  return text;
}

}  // namespace kx410
