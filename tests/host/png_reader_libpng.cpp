/*
 * Reads a PNG through libpng's simplified API, which turns any colour type or depth into 8-bit
 * RGB.
 */
#include <png.h>

#include "host/png_reader.h"

namespace camhost_test {

Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return image;
  // Filled in last, so that a failed decode returns width 0.
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.rgb = std::move(rgb);
  return image;
}

}  // namespace camhost_test
