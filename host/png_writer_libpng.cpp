/*
 * Encodes with libpng's simplified API, calling it twice on one png_image so the output buffer can
 * be allocated at the measured size.
 */
#include <png.h>

#include "host/png_writer.h"

namespace host {

std::vector<uint8_t> EncodePng(const RgbImage& image, std::string& error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // First pass measures, second writes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) {
    error = png.message;
    return {};
  }
  std::vector<uint8_t> bytes(size);
  // Stride 0 means tightly packed rows of width * 3 bytes, so 12 for 4 pixels.
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
    error = png.message;
    return {};
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace host
