// The EXIF block read directly: the first APP1 segment that starts "Exif\0\0" holds a TIFF
// structure whose first directory (IFD0) has the orientation (tag 0x0112) and whose second (IFD1)
// points at the embedded JPEG thumbnail (tags 0x0201 offset and 0x0202 length). Every offset is
// checked against the block, which a file can set to anything.
#include <cstdint>
#include <cstring>
#include <optional>

#include "modules/simcam/exif_facts.h"

namespace simcam {

namespace {

constexpr unsigned char kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr size_t kEntryBytes = 12;

// The TIFF structure inside the APP1 segment, in its own byte order.
class Tiff {
public:
  Tiff(const unsigned char* data, size_t size, bool littleEndian)
      : data_(data), size_(size), little_(littleEndian) {}

  size_t size() const { return size_; }
  const unsigned char* data() const { return data_; }

  std::optional<uint16_t> Short(size_t at) const {
    if (at > size_ || size_ - at < 2) return std::nullopt;
    const unsigned a = data_[at];
    const unsigned b = data_[at + 1];
    return static_cast<uint16_t>(little_ ? a | b << 8 : a << 8 | b);
  }
  std::optional<uint32_t> Long(size_t at) const {
    const std::optional<uint16_t> first = Short(at);
    const std::optional<uint16_t> second = Short(at + 2);
    if (!first || !second) return std::nullopt;
    return little_ ? static_cast<uint32_t>(*first) | static_cast<uint32_t>(*second) << 16
                   : static_cast<uint32_t>(*first) << 16 | static_cast<uint32_t>(*second);
  }

private:
  const unsigned char* data_;
  size_t size_;
  bool little_;
};

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  size_t valueAt;  // where a value of up to four bytes sits, inside the entry
};

// Calls visit for each entry of the directory at `at`; gives the next directory's offset (0: none).
template <typename Visit>
std::optional<uint32_t> WalkDirectory(const Tiff& tiff, size_t at, Visit visit) {
  const std::optional<uint16_t> count = tiff.Short(at);
  if (!count) return std::nullopt;
  const size_t first = at + 2;
  if (first + static_cast<size_t>(*count) * kEntryBytes + 4 > tiff.size()) return std::nullopt;
  for (size_t i = 0; i < *count; ++i) {
    const size_t entryAt = first + i * kEntryBytes;
    visit(Entry{*tiff.Short(entryAt), *tiff.Short(entryAt + 2), *tiff.Long(entryAt + 4),
                entryAt + 8});
  }
  return tiff.Long(first + static_cast<size_t>(*count) * kEntryBytes);
}

std::optional<uint32_t> LongValue(const Tiff& tiff, const Entry& entry) {
  if (entry.count != 1) return std::nullopt;
  if (entry.type == kTypeLong) return tiff.Long(entry.valueAt);
  if (entry.type == kTypeShort) return tiff.Short(entry.valueAt);
  return std::nullopt;
}

ExifFacts ReadTiff(const Tiff& tiff) {
  ExifFacts facts;
  const std::optional<uint32_t> ifd0 = tiff.Long(4);
  if (tiff.Short(2) != 42 || !ifd0) return facts;
  const std::optional<uint32_t> ifd1 = WalkDirectory(tiff, *ifd0, [&](const Entry& entry) {
    if (entry.tag == kTagOrientation && entry.type == kTypeShort && entry.count >= 1) {
      facts.orientation = *tiff.Short(entry.valueAt);
    }
  });
  // The thumbnail's directory comes after the first; one pointing back would be no thumbnail.
  if (!ifd1 || *ifd1 == 0 || *ifd1 <= *ifd0) return facts;
  std::optional<uint32_t> offset;
  std::optional<uint32_t> length;
  WalkDirectory(tiff, *ifd1, [&](const Entry& entry) {
    if (entry.tag == kTagThumbnailOffset) offset = LongValue(tiff, entry);
    if (entry.tag == kTagThumbnailLength) length = LongValue(tiff, entry);
  });
  if (offset && length && *length > 0 && *offset <= tiff.size() &&
      *length <= tiff.size() - *offset) {
    facts.thumbnail.assign(tiff.data() + *offset, tiff.data() + *offset + *length);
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
      const unsigned char* tiff = &head[body + sizeof kExifSignature];
      const size_t tiffSize = bodySize - sizeof kExifSignature;
      if (tiff[0] == 'I' && tiff[1] == 'I') return ReadTiff(Tiff(tiff, tiffSize, true));
      if (tiff[0] == 'M' && tiff[1] == 'M') return ReadTiff(Tiff(tiff, tiffSize, false));
      return {};
    }
    at += 2 + length;
  }
  return {};
}

}  // namespace simcam
