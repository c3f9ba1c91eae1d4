// Reading camhost's contact sheet back: libpng where the system has it, else a reader on zlib for
// the 8-bit RGB images camhost writes (the Windows build, which has no libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camhost_test {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
  const uint8_t* Row(int y) const { return &rgb[static_cast<size_t>(y) * width * 3]; }
};

// The file's pixels as RGB; width 0 when it cannot be read or is not a valid PNG.
Image ReadPng(const std::string& path);

}  // namespace camhost_test
