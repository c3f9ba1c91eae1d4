// EXIF dates without an EXIF library (Windows: Debian has no libexif for mingw): a small reader
// of the one block and the two tags camhost needs, every offset checked against the block.
#include "host/import/exif_date_reader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace host {
namespace {

// The EXIF block sits before the image data, in a segment of at most 64 KiB.
constexpr size_t kHeadBytes = 256u << 10;
constexpr uint16_t kDateTimeTag = 0x0132;
constexpr uint16_t kExifPointerTag = 0x8769;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;
constexpr uint16_t kAsciiType = 2;
constexpr uint16_t kLongType = 4;
constexpr size_t kEntryBytes = 12;

// The TIFF structure inside the block, in its own byte order.
class Tiff {
public:
  Tiff(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ReadHeader() {
    if (size_ < 8) return false;
    if (data_[0] == 'I' && data_[1] == 'I') {
      little_ = true;
    } else if (data_[0] != 'M' || data_[1] != 'M') {
      return false;
    }
    return U16(2) == 42;
  }
  uint32_t FirstIfd() const { return U32(4); }

  // The tag's entry in the IFD at offset: its type, count and value (or offset) field.
  struct Entry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;
  };
  std::optional<Entry> Find(uint32_t ifd, uint16_t tag) const {
    if (ifd > size_ || size_ - ifd < 2) return std::nullopt;
    const uint16_t count = U16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = ifd + 2 + i * kEntryBytes;
      if (at + kEntryBytes > size_) return std::nullopt;
      if (U16(at) == tag) return Entry{U16(at + 2), U32(at + 4), U32(at + 8)};
    }
    return std::nullopt;
  }

  std::optional<PictureDate> Date(const std::optional<Entry>& entry) const {
    // A text of more than four bytes sits at the offset the entry gives.
    if (!entry || entry->type != kAsciiType || entry->count <= 4 || entry->value > size_ ||
        size_ - entry->value < entry->count) {
      return std::nullopt;
    }
    return ParseExifDate(
        std::string(reinterpret_cast<const char*>(data_ + entry->value), entry->count));
  }

private:
  uint16_t U16(size_t at) const {
    return little_ ? static_cast<uint16_t>(data_[at] | data_[at + 1] << 8)
                   : static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]);
  }
  uint32_t U32(size_t at) const {
    const uint32_t low = U16(at + (little_ ? 0 : 2));
    const uint32_t high = U16(at + (little_ ? 2 : 0));
    return high << 16 | low;
  }

  const uint8_t* data_;
  size_t size_;
  bool little_ = false;
};

// The TIFF structure of the file's EXIF block (after "Exif\0\0"), or nothing. A copy of its own,
// so that a read past the block's end is a read past the copy (which the fuzz target catches).
std::optional<std::vector<uint8_t>> ExifBlock(const uint8_t* head, size_t size) {
  if (size < 4 || head[0] != 0xff || head[1] != 0xd8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= size && head[at] == 0xff) {
    const uint8_t marker = head[at + 1];
    if (marker == 0xda || marker == 0xd9) break;  // the image data, or the end
    const size_t length = static_cast<size_t>(head[at + 2]) << 8 | head[at + 3];
    if (length < 2 || at + 2 + length > size) break;
    const uint8_t* segment = head + at + 4;
    const size_t bytes = length - 2;
    if (marker == 0xe1 && bytes > 6 && std::equal(segment, segment + 6, "Exif\0\0")) {
      return std::vector<uint8_t>(segment + 6, segment + bytes);
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureDate> TiffPictureDate(const uint8_t* data, size_t size) {
  Tiff tiff(data, size);
  if (!tiff.ReadHeader()) return std::nullopt;
  const uint32_t ifd0 = tiff.FirstIfd();
  if (const std::optional<Tiff::Entry> pointer = tiff.Find(ifd0, kExifPointerTag);
      pointer && pointer->type == kLongType && pointer->count == 1) {
    if (std::optional<PictureDate> taken =
            tiff.Date(tiff.Find(pointer->value, kDateTimeOriginalTag))) {
      taken->original = true;
      return taken;
    }
  }
  return tiff.Date(tiff.Find(ifd0, kDateTimeTag));
}

std::optional<PictureDate> JpegPictureDate(const uint8_t* data, size_t size) {
  const std::optional<std::vector<uint8_t>> block = ExifBlock(data, size);
  if (!block) return std::nullopt;
  return TiffPictureDate(block->data(), block->size());
}

std::optional<PictureDate> ReadPictureDate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> head(kHeadBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return JpegPictureDate(head.data(), head.size());
}

}  // namespace host
