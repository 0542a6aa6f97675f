/*
 * Builds the version line from the KX410_VERSION macro, newline included.
 */
#include "batch/version.h"

#include "kx410_version.h"

namespace kx410::batch {

std::string VersionText() { return std::string("kx410-batch ") + KX410_VERSION + "\n"; }

}  // namespace kx410::batch
