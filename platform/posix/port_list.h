#pragma once
// What serial devices this machine has and whether this user may use them:
// the stable /dev/serial/by-id names of USB adapters with the devices they
// point at, then the USB, ACM and on-board devices that answer.

#include <map>
#include <string>
#include <vector>

namespace kx410 {

enum class DeviceAccess {
  Free,          // this user may open it and nobody holds it
  InUse,         // another program holds it
  NoPermission,  // the device is there, this user may not open it
  Missing,       // no such file (an adapter unplugged, a mistyped name)
  NotSerial,     // a file, but not a terminal device
  NoHardware,    // the node exists but nothing answers behind it (a ttyS without a UART)
  Failed,        // any other refusal
};

struct SerialDeviceEntry {
  std::string path;    // as found or given: a by-id link keeps its name
  std::string target;  // the device a link points at; empty for a device node
  DeviceAccess access = DeviceAccess::Missing;
  std::string advice;  // in the operator's words: the state and, if not free, what to do
};

// Opens the device without waiting for carrier and without changing its
// settings, tries its lock and closes it again.
SerialDeviceEntry ProbeSerialDevice(const std::string& path);

// Where to look; the defaults are the system's folders, tests give their own.
struct SerialScan {
  std::string byIdFolder = "/dev/serial/by-id";
  std::string deviceFolder = "/dev";
  std::vector<std::string> prefixes{"ttyUSB", "ttyACM", "ttyS"};
  // The kernel's view of each terminal: NAME/type is the UART type of an
  // on-board port, 0 when no UART answered at boot.
  std::string sysClassTty = "/sys/class/tty";
};

// Every by-id link (whatever its state: a link is there because an adapter
// is), then each device of the prefixes that exists and answers, in
// numerical order (ttyS2 before ttyS10).
std::vector<SerialDeviceEntry> ListSerialDevices(const SerialScan& scan = {});

// One line per entry, "  /dev/ttyUSB0  free: ..." (by-id links add
// "-> /dev/ttyUSB0"), or a line saying none was found.
std::string FormatSerialDevices(const std::vector<SerialDeviceEntry>& entries);

// What to do about a device this user may not open, from its owner, group
// and mode and this user's groups.
std::string PermissionAdvice(const std::string& path);

struct DevicePermissions {
  std::string path;
  unsigned mode = 0;             // st_mode
  std::string group;             // the device's group
  bool ownedByUser = false;
  bool sessionHasGroup = false;  // this process carries the device's group
  bool listedInGroup = false;    // the group database lists this user in it
  std::string owner;             // the device's owner
};
// The advice itself, for the facts gathered by PermissionAdvice.
std::string PermissionAdviceFor(const DevicePermissions& permissions);

}  // namespace kx410

namespace kx410 {

// The devices behind the program's ports with their state, one entry a
// port: "  COM1 = /dev/ttyUSB0 (from ports.conf)" and the advice under it.
// `sourceOf` says where each path came from ("command line", a file, "default").
std::string FormatPortChoices(const std::map<std::string, std::string>& ports,
                              const std::map<std::string, std::string>& sourceOf);

}  // namespace kx410
