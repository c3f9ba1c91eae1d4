// The plug-in's thumbnail bitmap (a packed DIB: BITMAPINFOHEADER, then bottom-up BGR rows padded
// to 4 bytes) read into plain RGB pixels, and written out as a .bmp file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera_contract.h"

namespace host {

// A packed DIB's size: the BITMAPINFOHEADER, then 24-bit rows padded to 4 bytes.
constexpr size_t kDibHeaderBytes = 40;
constexpr size_t PackedDibBytes(int width, int height) {
  return kDibHeaderBytes +
         (static_cast<size_t>(width) * 3 + 3) / 4 * 4 * static_cast<size_t>(height);
}

// The thumbnail the plug-in makes of every picture (the host contract's), and what the plug-in
// keeps in memory for one until the picture goes or the list is read again.
constexpr int kThumbnailWidth = camera::kThumbnailWidth;
constexpr int kThumbnailHeight = camera::kThumbnailHeight;
constexpr size_t kThumbnailBytes = PackedDibBytes(kThumbnailWidth, kThumbnailHeight);
static_assert(kThumbnailBytes == camera::kThumbnailBitmapBytes);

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
