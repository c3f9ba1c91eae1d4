// EXIF blocks for sample JPEGs where there is no libexif (the Windows build): the few fields a
// camera's sample needs, laid out as a little-endian TIFF structure in an APP1 segment. IFD0 holds
// the orientation; IFD1, present with a thumbnail, says where the thumbnail's JPEG bytes are.
#include <cstdint>
#include <stdexcept>

#include "modules/simcam/sample_jpeg.h"

namespace simcam {

namespace {

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagCompression = 0x0103;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kCompressionJpeg = 6;
constexpr size_t kEntryBytes = 12;
constexpr size_t kTiffHeaderBytes = 8;

void Put16(std::vector<unsigned char>& out, uint32_t value) {
  out.push_back(static_cast<unsigned char>(value & 0xFF));
  out.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}
void Put32(std::vector<unsigned char>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}
void PutEntry(std::vector<unsigned char>& out, uint16_t tag, uint16_t type, uint32_t value) {
  Put16(out, tag);
  Put16(out, type);
  Put32(out, 1);
  if (type == kTypeShort) {
    Put16(out, value);
    Put16(out, 0);
  } else {
    Put32(out, value);
  }
}
size_t DirectoryBytes(size_t entries) { return 2 + entries * kEntryBytes + 4; }

}  // namespace

std::vector<unsigned char> WithExif(const std::vector<unsigned char>& jpeg,
                                    const ExifOptions& options) {
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) throw std::runtime_error("not a JPEG");
  const bool hasThumbnail = !options.thumbnail.empty();
  const size_t ifd0Entries = options.orientation != 0 ? 1 : 0;
  const size_t ifd1At = kTiffHeaderBytes + DirectoryBytes(ifd0Entries);
  const size_t thumbnailAt = ifd1At + (hasThumbnail ? DirectoryBytes(3) : 0);

  std::vector<unsigned char> tiff = {'I', 'I', 42, 0};
  Put32(tiff, kTiffHeaderBytes);
  Put16(tiff, static_cast<uint32_t>(ifd0Entries));
  if (options.orientation != 0) {
    PutEntry(tiff, kTagOrientation, kTypeShort, static_cast<uint32_t>(options.orientation));
  }
  Put32(tiff, hasThumbnail ? static_cast<uint32_t>(ifd1At) : 0);
  if (hasThumbnail) {
    // Entries in ascending tag order, as TIFF asks.
    Put16(tiff, 3);
    PutEntry(tiff, kTagCompression, kTypeShort, kCompressionJpeg);
    PutEntry(tiff, kTagThumbnailOffset, kTypeLong, static_cast<uint32_t>(thumbnailAt));
    PutEntry(tiff, kTagThumbnailLength, kTypeLong, static_cast<uint32_t>(options.thumbnail.size()));
    Put32(tiff, 0);
    tiff.insert(tiff.end(), options.thumbnail.begin(), options.thumbnail.end());
  }

  constexpr unsigned char kSignature[] = {'E', 'x', 'i', 'f', 0, 0};
  const size_t length = 2 + sizeof kSignature + tiff.size();
  if (length > 0xFFFF) throw std::runtime_error("EXIF block too large");
  std::vector<unsigned char> out;
  out.reserve(jpeg.size() + length + 2);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                         static_cast<unsigned char>(length & 0xFF)});
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  out.insert(out.end(), tiff.begin(), tiff.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace simcam
