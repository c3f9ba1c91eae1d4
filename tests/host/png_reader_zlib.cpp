// 8-bit RGB, not interlaced: every chunk's CRC checked, the IDAT data inflated and the rows'
// filters (none, sub, up, average, Paeth) undone. Any other kind of PNG is refused.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/png_reader.h"

namespace camhost_test {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int kPixelBytes = 3;
// Bounds the sizes a header may claim before buffers are allocated from them.
constexpr uint64_t kMaxPixelBytes = 1u << 28;  // far above any contact sheet

// PNG integers are big-endian: bytes 00 00 01 02 give 258.
uint32_t Big32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// Picks the neighbour nearest to left + up - upLeft. Left 10, up 20, upLeft 12 estimate 18, at
// distances 8, 2 and 6, so up wins. Ties go to left, then up; another order would restore
// different pixels.
int Paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

}  // namespace

Image ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  if (bytes.size() < sizeof kSignature ||
      !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin())) {
    return {};
  }
  uint32_t width = 0;
  uint32_t height = 0;
  bool ended = false;
  std::vector<uint8_t> packed;
  // A chunk is length, type, data and CRC, so 12 bytes besides its data. Running out of bytes
  // before IEND leaves ended false.
  for (size_t at = sizeof kSignature; !ended && at + 12 <= bytes.size();) {
    const uint32_t length = Big32(&bytes[at]);
    // The loop condition keeps this subtraction from wrapping; the check keeps the data and CRC
    // reads below inside the file.
    if (length > bytes.size() - at - 12) return {};
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* data = type + 4;
    // The CRC covers the type and the data but not the length field, hence length + 4.
    if (crc32(0, type, length + 4) != Big32(data + length)) return {};
    const std::string name(type, type + 4);
    if (name == "IHDR") {
      // Bit depth 8, colour type 2 (RGB); compression, filter method and interlace 0.
      if (length != 13 || data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 ||
          data[12] != 0) {
        return {};
      }
      width = Big32(data);
      height = Big32(data + 4);
    } else if (name == "IDAT") {
      // One zlib stream may be split over several IDAT chunks, so they are joined before
      // inflating.
      packed.insert(packed.end(), data, data + length);
    } else if (name == "IEND") {
      ended = true;
    } else if ((type[0] & 0x20) == 0) {
      // Bit 0x20 makes the first letter lower case: PLTE is refused here, tEXt is skipped.
      return {};  // a critical chunk this reader does not know
    }
    at += 12 + length;
  }
  if (!ended || width == 0 || height == 0 ||
      static_cast<uint64_t>(width) * height * kPixelBytes > kMaxPixelBytes) {
    return {};
  }

  const size_t stride = static_cast<size_t>(width) * kPixelBytes;
  // One filter byte precedes each row: 106x80 needs (318 + 1) * 80 = 25520 bytes. Inflating to
  // more fails in uncompress, to less in the size comparison.
  std::vector<uint8_t> filtered((stride + 1) * height);
  uLongf filteredSize = static_cast<uLongf>(filtered.size());
  if (uncompress(filtered.data(), &filteredSize, packed.data(),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      filteredSize != filtered.size()) {
    return {};
  }
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.resize(stride * height);
  // Top to bottom and left to right, because predictions use bytes already restored.
  for (size_t y = 0; y < height; ++y) {
    const uint8_t filter = filtered[y * (stride + 1)];
    const uint8_t* line = &filtered[y * (stride + 1) + 1];
    uint8_t* row = &image.rgb[y * stride];
    const uint8_t* above = y > 0 ? row - stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      // The same colour of the pixel before; neighbours outside the image count as 0.
      const int left = x >= kPixelBytes ? row[x - kPixelBytes] : 0;
      const int up = above != nullptr ? above[x] : 0;
      const int upLeft = above != nullptr && x >= kPixelBytes ? above[x - kPixelBytes] : 0;
      int predicted = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          predicted = left;
          break;
        case 2:
          predicted = up;
          break;
        case 3:
          predicted = (left + up) / 2;
          break;
        case 4:
          predicted = Paeth(left, up, upLeft);
          break;
        default:
          return {};
      }
      // The sum wraps modulo 256: 250 + 10 restores 4.
      row[x] = static_cast<uint8_t>(line[x] + predicted);
    }
  }
  return image;
}

}  // namespace camhost_test
