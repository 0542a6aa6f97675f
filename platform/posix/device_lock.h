#pragma once
// Keeping two programs off one serial device. Exclusive mode (TIOCEXCL)
// stops other ordinary users' opens but not root's, and says nothing about
// who holds the line; an advisory flock on the open device is what serial
// tools agree on, and /proc/locks names its holder.

#include <string>

namespace kx410 {

// Takes a non-blocking exclusive flock on an open device. Returns 0, or the
// errno (EWOULDBLOCK when another open of the device holds the lock). The
// lock goes with the last descriptor of this open.
int LockDevice(int fd);

// Who holds a flock on the device at `path` (any name of it: a by-id link
// finds the lock taken through /dev/ttyUSB0), as "kx410 (process 1234)";
// empty when nobody does or the system does not say.
std::string DeviceHolder(const std::string& path);

// "in use by kx410 (process 1234)", or "in use by another program".
std::string InUseBy(const std::string& path);

// The sentence for a device held by another program: "/dev/ttyUSB0 is in
// use by kx410 (process 1234): ...".
std::string InUseAdvice(const std::string& path);

}  // namespace kx410
