// The plug-in's thumbnail bitmap (a packed DIB: BITMAPINFOHEADER, then bottom-up BGR rows padded
// to 4 bytes) read into plain RGB pixels, and written out as a .bmp file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel, no padding

  uint8_t* Pixel(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* Pixel(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * width + x) * 3];
  }
};

// The block's size from its header, or nothing when the header is not one camhost can read
// (24-bit, uncompressed, at most 4096 pixels a side). The plug-in gives no size with the handle.
std::optional<size_t> PackedDibSize(const uint8_t* block, std::string& error);

// RGB pixels of a block that PackedDibSize accepted.
RgbImage DecodePackedDib(const uint8_t* block);

// A .bmp file: the 14-byte BITMAPFILEHEADER and the block as it is.
std::vector<uint8_t> BmpFileBytes(const uint8_t* block, size_t blockSize);

}  // namespace host
