// The few chunks a plain RGB image needs: signature, IHDR, one IDAT of the zlib-compressed rows
// (each prefixed by filter type 0, none), IEND.
#include <zlib.h>

#include "host/png_writer.h"

namespace host {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kFilterNone = 0;
// libpng's default limit on a side, so both builds take the same sheets.
constexpr int kMaxSide = 1000000;
// The row data, and what zlib may make of it, within a chunk's 31-bit length and zlib's 32-bit
// sizes (uLong is 32 bits on Windows).
constexpr uint64_t kMaxRowData = 0x7f000000u;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Length, type, data, and the CRC over type and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], const uint8_t* data, size_t size) {
  Put32(out, static_cast<uint32_t>(size));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  Put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image, std::string& error) {
  const size_t rowBytes = static_cast<size_t>(image.width) * 3;
  const bool fits = image.width > 0 && image.height > 0 && image.width <= kMaxSide &&
                    image.height <= kMaxSide &&
                    (static_cast<uint64_t>(rowBytes) + 1) * image.height <= kMaxRowData;
  if (!fits || image.rgb.size() != rowBytes * image.height) {
    error = "cannot encode a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            " image";
    return {};
  }
  std::vector<uint8_t> rows;
  rows.reserve((rowBytes + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(kFilterNone);
    const uint8_t* row = image.Pixel(0, y);
    rows.insert(rows.end(), row, row + rowBytes);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packedSize);
  const int rc = compress2(packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                           Z_BEST_SPEED);
  if (rc != Z_OK) {
    error = std::string("zlib: ") + zError(rc);
    return {};
  }

  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(image.width));
  Put32(header, static_cast<uint32_t>(image.height));
  // Bit depth, colour type, then compression, filter method and interlace, all 0.
  header.insert(header.end(), {kBitDepth, kColourTypeRgb, 0, 0, 0});

  std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
  PutChunk(png, "IHDR", header.data(), header.size());
  PutChunk(png, "IDAT", packed.data(), packedSize);
  PutChunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace host
