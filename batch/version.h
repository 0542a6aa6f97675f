#pragma once
#include <string>

namespace kx410::batch {

// The line --version prints.
std::string VersionText();

}  // namespace kx410::batch
