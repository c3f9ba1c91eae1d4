/*
 * Builds the bitmap in one block: a header written byte by byte, then the rows, flipped
 * vertically, reordered from red-green-blue to blue-green-red and padded. The block is locked only
 * while it is filled.
 */
#include "transfer/thumbnail_dib.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/global_memory.h"

namespace transfer {

namespace {

constexpr uint16_t kPlanes = 1;
constexpr uint16_t kBitsPerPixel = 24;
constexpr uint32_t kUncompressed = 0;

void Put32(unsigned char* at, uint32_t value) {
  // Lowest byte first, whatever the processor's byte order: 40 is stored as 40, 0, 0, 0.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void Put16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

// For width 5, 15 + 3 = 18, and clearing the low two bits gives 16.
size_t DibStride(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

GlobalHandle BuildThumbnailDib(int width, int height, const unsigned char* rgb) {
  if (width < 0 || height < 0) return nullptr;
  const size_t stride = DibStride(width);
  const size_t rows = static_cast<size_t>(height);
  // Dividing tests the total size without overflowing; the check on rows avoids division by zero.
  if (rows != 0 && stride > (std::numeric_limits<size_t>::max() - kDibHeaderSize) / rows) {
    return nullptr;
  }
  platform::Result<GlobalHandle> block = platform::GlobalAllocFixed(kDibHeaderSize + stride * rows);
  if (!block.ok()) return nullptr;
  auto* out = static_cast<unsigned char*>(platform::GlobalLockBlock(*block));
  if (out == nullptr) {
    platform::GlobalFreeBlock(*block);
    return nullptr;
  }

  // Clears the header fields that are not set below.
  std::memset(out, 0, kDibHeaderSize);
  Put32(out + 0, kDibHeaderSize);
  Put32(out + 4, static_cast<uint32_t>(width));
  Put32(out + 8, static_cast<uint32_t>(height));  // positive: rows stored bottom-up
  Put16(out + 12, kPlanes);
  Put16(out + 14, kBitsPerPixel);
  Put32(out + 16, kUncompressed);

  const size_t sourceStride = static_cast<size_t>(width) * 3;
  for (size_t r = 0; r < rows; ++r) {
    const unsigned char* from = rgb + r * sourceStride;
    // With 3 rows, source row 0 goes to stored row 2.
    unsigned char* to = out + kDibHeaderSize + (rows - 1 - r) * stride;
    for (int x = 0; x < width; ++x, from += 3, to += 3) {
      // Read the pixel whole before writing: the two pointers may alias as far as the compiler
      // knows, so interleaved loads and stores cost a reload each.
      const unsigned char red = from[0];
      const unsigned char green = from[1];
      const unsigned char blue = from[2];
      to[0] = blue;
      to[1] = green;
      to[2] = red;
    }
    // The pointer now stands just past the last pixel; width 5 leaves 16 - 15 = 1 pad byte.
    std::memset(to, 0, stride - sourceStride);
  }
  platform::GlobalUnlockBlock(*block);
  return *block;
}

}  // namespace transfer
