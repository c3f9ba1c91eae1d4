// The EXIF block read directly: the first APP1 segment that starts "Exif\0\0" holds a TIFF
// structure whose first directory (IFD0) has the orientation (tag 0x0112) and whose second (IFD1)
// points at the embedded JPEG thumbnail (tags 0x0201 offset and 0x0202 length).
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "modules/kit/exif_facts.h"
#include "modules/kit/tiff/tiff_reader.h"

namespace modulekit {

namespace {

constexpr unsigned char kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;

// The entry's first value as a SHORT, of any whole-number format: libexif, which the other builds
// read the block with, took one so, and a picture's thumbnail turns the same in every build.
std::optional<int> OrientationOf(const TiffReader& tiff, const TiffReader::Entry& entry) {
  if (entry.count == 0) return std::nullopt;
  const bool isShort = entry.type == kTiffTypeShort || entry.type == kTiffTypeSignedShort;
  const bool isLong = entry.type == kTiffTypeLong || entry.type == kTiffTypeSignedLong;
  if (!isShort && !isLong) return std::nullopt;
  // The values are in the value field when they fit in its four bytes, else where it points.
  const uint64_t bytes = uint64_t{entry.count} * (isShort ? 2 : 4);
  const size_t at = bytes <= 4 ? entry.valueAt : entry.value;
  if (isShort) {
    if (const std::optional<uint16_t> value = tiff.Short(at)) return *value;
    return std::nullopt;
  }
  if (const std::optional<uint32_t> value = tiff.Long(at)) return static_cast<uint16_t>(*value);
  return std::nullopt;
}

ExifFacts ReadTiff(const uint8_t* data, size_t size) {
  ExifFacts facts;
  const std::optional<TiffReader> tiff = TiffReader::Open(data, size);
  if (!tiff) return facts;
  const uint32_t ifd0 = tiff->FirstDirectory();
  // A directory cut short by the block's end counts as none: its entries may be anything.
  const std::optional<TiffReader::Directory> first = tiff->ReadDirectory(ifd0);
  if (!first || !first->next) return facts;
  for (uint16_t i = 0; i < first->readable; ++i) {
    const TiffReader::Entry entry = tiff->EntryAt(*first, i);
    if (entry.tag != kTagOrientation) continue;
    if (const std::optional<int> orientation = OrientationOf(*tiff, entry)) {
      facts.orientation = *orientation;
    }
  }
  // The thumbnail's directory comes after the first; one pointing back would be no thumbnail.
  const uint32_t ifd1 = *first->next;
  if (ifd1 == 0 || ifd1 <= ifd0) return facts;
  const std::optional<TiffReader::Directory> second = tiff->ReadDirectory(ifd1);
  if (!second || !second->next) return facts;
  std::optional<uint32_t> offset;
  std::optional<uint32_t> length;
  for (uint16_t i = 0; i < second->readable; ++i) {
    const TiffReader::Entry entry = tiff->EntryAt(*second, i);
    if (entry.tag == kTagThumbnailOffset) offset = tiff->UnsignedValue(entry);
    if (entry.tag == kTagThumbnailLength) length = tiff->UnsignedValue(entry);
  }
  if (!offset || !length || *length == 0) return facts;
  if (const auto bytes = tiff->Bytes(*offset, *length)) {
    facts.thumbnail.assign(bytes->begin(), bytes->end());
  }
  return facts;
}

}  // namespace

ExifFacts ReadExif(const std::vector<unsigned char>& head) {
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) return {};
  size_t at = 2;
  while (at + 4 <= head.size()) {
    if (head[at] != 0xFF) return {};
    const unsigned char marker = head[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // The picture's data starts at SOS: no EXIF block after it counts.
    if (marker == 0xDA || marker == 0xD9) return {};
    const size_t length = static_cast<size_t>(head[at + 2]) << 8 | head[at + 3];
    if (length < 2) return {};
    const size_t body = at + 4;
    const size_t bodySize = length - 2;
    if (marker == 0xE1 && body + bodySize <= head.size() && bodySize >= sizeof kExifSignature + 8 &&
        std::memcmp(&head[body], kExifSignature, sizeof kExifSignature) == 0) {
      return ReadTiff(&head[body + sizeof kExifSignature], bodySize - sizeof kExifSignature);
    }
    at += 2 + length;
  }
  return {};
}

ExifFacts ReadExifData(const unsigned char* data, size_t size) {
  if (data == nullptr || size == 0) return {};
  const bool bare = size >= sizeof kExifSignature &&
                    std::memcmp(data, kExifSignature, sizeof kExifSignature) == 0;
  return bare ? ReadTiff(data + sizeof kExifSignature, size - sizeof kExifSignature)
              : ReadExif(std::vector<unsigned char>(data, data + size));
}

std::optional<std::vector<unsigned char>> ExifThumbnail(const unsigned char* data, size_t size) {
  ExifFacts facts = ReadExifData(data, size);
  if (facts.thumbnail.empty()) return std::nullopt;
  return std::move(facts.thumbnail);
}

}  // namespace modulekit
