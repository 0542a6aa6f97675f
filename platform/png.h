#pragma once
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace kx410 {

// Writes the framebuffer as a 16-colour palette PNG. Throws PlatformError
// with a file code when the file cannot be written.
void WriteScreenPng(const Framebuffer& frame, const std::string& path);

// Reads back a PNG written by WriteScreenPng as colour numbers 0..15 per
// pixel (row by row). Throws std::runtime_error on a file of another kind.
std::vector<uint8_t> ReadScreenPng(const std::string& path, int& width, int& height);

}  // namespace kx410
