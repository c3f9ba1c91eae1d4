/*
 * Reads the packed bitmap by its header. PackedDibSize has to accept a block first: it checks the
 * format and bounds both sides, and DecodePackedDib then trusts those fields without checking
 * again. BmpFileBytes only puts a file header in front of the block and leaves the pixels as they
 * are.
 */
#include "host/session/thumbnail_image.h"

#include <cstdlib>
#include <cstring>

namespace host {
namespace {

constexpr uint32_t kInfoHeaderSize = kDibHeaderBytes;
constexpr uint32_t kFileHeaderSize = 14;
constexpr int32_t kMaxSide = 4096;  // far above any thumbnail; guards against a damaged header

// Put together byte by byte, low byte first, so neither the block's alignment nor the machine's
// byte order matters.
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Bytes from one stored row to the next, padding included: a width of 5 has 15 bytes of pixels and
// a stride of 16.
size_t Stride(int width) { return PackedDibBytes(width, 1) - kDibHeaderBytes; }

}  // namespace

std::optional<size_t> PackedDibSize(const uint8_t* block, std::string& error) {
  const uint32_t headerSize = Read32(block);
  const int32_t width = static_cast<int32_t>(Read32(block + 4));
  const int32_t height = static_cast<int32_t>(Read32(block + 8));
  if (headerSize != kInfoHeaderSize || Read16(block + 12) != 1 || Read16(block + 14) != 24 ||
      Read32(block + 16) != 0) {
    error = "the bitmap is not an uncompressed 24-bit DIB";
    return std::nullopt;
  }
  // A negative height is valid and means top row first. Bounding it here also keeps the smallest
  // int32_t, which has no positive counterpart, away from std::abs.
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide) {
    error = "the bitmap's size is out of range: " + std::to_string(width) + "x" +
            std::to_string(height);
    return std::nullopt;
  }
  return PackedDibBytes(width, std::abs(height));
}

RgbImage DecodePackedDib(const uint8_t* block) {
  RgbImage image;
  image.width = static_cast<int32_t>(Read32(block + 4));
  const int32_t height = static_cast<int32_t>(Read32(block + 8));
  // A positive height stores the bottom row first; a negative one the top row.
  image.height = std::abs(height);
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  const uint8_t* rows = block + kInfoHeaderSize;
  for (int y = 0; y < image.height; ++y) {
    // With a height of 3, the top row y = 0 is stored row 2; with -3 it is stored row 0.
    const int stored = height > 0 ? image.height - 1 - y : y;
    const uint8_t* source = rows + Stride(image.width) * static_cast<size_t>(stored);
    for (int x = 0; x < image.width; ++x) {
      uint8_t* pixel = image.Pixel(x, y);
      // Stored pixels are blue, green, red, so the outer two bytes change places.
      pixel[0] = source[x * 3 + 2];
      pixel[1] = source[x * 3 + 1];
      pixel[2] = source[x * 3];
    }
  }
  return image;
}

std::vector<uint8_t> BmpFileBytes(const uint8_t* block, size_t blockSize) {
  std::vector<uint8_t> file{'B', 'M'};
  Put32(file, static_cast<uint32_t>(kFileHeaderSize + blockSize));
  Put32(file, 0);  // two reserved words
  // Where the pixels start, counted from the start of the file: 14 + 40 = 54, as a 24-bit bitmap
  // accepted here has no colour table between header and rows.
  Put32(file, kFileHeaderSize + kInfoHeaderSize);
  file.insert(file.end(), block, block + blockSize);
  return file;
}

}  // namespace host
