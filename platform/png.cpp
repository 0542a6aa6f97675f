/*
 * Turns the 16-colour framebuffer into a palette PNG and reads such a picture back. Writing
 * gathers libpng's output in a string through a callback, and the disk is touched only once the
 * encoder has finished. Reading decodes straight from the file into one byte per pixel. An encoder
 * failure is thrown as PlatformError, while the reader throws std::runtime_error.
 */
#include "platform/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/failure.h"
#include "platform/files.h"

namespace kx410 {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// Must be given even though a string needs no flushing: with a null here libpng falls back to its
// stdio flush, which would take the string for a FILE.
void NoFlush(png_structp) {}

}  // namespace

void WriteScreenPng(const Framebuffer& frame, const std::string& path) {
  // Encoded in memory (a few kilobytes) and written as a whole, so a full
  // disk leaves no picture cut short.
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, so a failure in a later encoder call
  // also ends in this branch.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw PlatformError::OfFile(kDeviceIoError, path, "the PNG encoder failed");
  }
  png_set_write_fn(png, &bytes, AppendBytes, NoFlush);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    // Palette entries are 0xRRGGBB and each cast keeps the low byte: 0x123456 gives red 0x12,
    // green 0x34, blue 0x56.
    palette[i].red = static_cast<png_byte>(kPalette[i] >> 16);
    palette[i].green = static_cast<png_byte>(kPalette[i] >> 8);
    palette[i].blue = static_cast<png_byte>(kPalette[i]);
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  // At 4 bits a pixel one byte holds two, the left one in the high half: colours 10 and 3 become
  // 0xA3.
  std::vector<png_byte> row(kScreenWidth / 2);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; x += 2)
      row[x / 2] = static_cast<png_byte>(frame.Pixel(x, y) << 4 | frame.Pixel(x + 1, y));
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  WriteWholeFile(path, bytes);
}

std::vector<uint8_t> ReadScreenPng(const std::string& path, int& width, int& height) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    throw std::runtime_error("cannot decode " + path);
  }
  png_init_io(png, f);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    throw std::runtime_error(path + " is not a palette PNG");
  }
  png_set_packing(png);  // one byte per pixel
  // The caller's width and height are set before any row is decoded, so they may have changed even
  // when this function throws.
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  png_read_update_info(png, info);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) png_read_row(png, pixels.data() + static_cast<size_t>(y) * width, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return pixels;
}

}  // namespace kx410
