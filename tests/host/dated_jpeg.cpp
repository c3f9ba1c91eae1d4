#include "host/dated_jpeg.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace camhost_test {
namespace {

constexpr uint16_t kDateTimeTag = 0x0132;
constexpr uint16_t kExifPointerTag = 0x8769;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;
constexpr uint16_t kAscii = 2;
constexpr uint16_t kLong = 4;

void Put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // an offset for the dates, the value itself for the pointer
};

// One IFD at offset: its entries, then no next IFD.
void PutIfd(std::string& tiff, const std::vector<Entry>& entries) {
  Put16(tiff, static_cast<uint16_t>(entries.size()));
  for (const Entry& entry : entries) {
    Put16(tiff, entry.tag);
    Put16(tiff, entry.type);
    Put32(tiff, entry.count);
    Put32(tiff, entry.value);
  }
  Put32(tiff, 0);
}

size_t IfdSize(size_t entries) { return 2 + entries * 12 + 4; }

// A little-endian TIFF structure: IFD0 (DateTime, the pointer to the EXIF IFD), the EXIF IFD
// (DateTimeOriginal), then the texts.
std::string ExifBlock(const ExifDates& dates) {
  const uint32_t kTextBytes = 20;  // 19 characters and their NUL
  std::vector<Entry> ifd0;
  std::vector<Entry> exif;
  const size_t ifd0Entries = (dates.modified.empty() ? 0 : 1) + (dates.original.empty() ? 0 : 1);
  const uint32_t ifd0At = 8;
  const uint32_t exifAt = ifd0At + static_cast<uint32_t>(IfdSize(ifd0Entries));
  const uint32_t textsAt = exifAt + static_cast<uint32_t>(dates.original.empty() ? 0 : IfdSize(1));
  uint32_t nextText = textsAt;
  std::string texts;
  if (!dates.modified.empty()) {
    ifd0.push_back({kDateTimeTag, kAscii, kTextBytes, nextText});
    texts += dates.modified + std::string(1, '\0');
    nextText += kTextBytes;
  }
  if (!dates.original.empty()) {
    ifd0.push_back({kExifPointerTag, kLong, 1, exifAt});
    exif.push_back({kDateTimeOriginalTag, kAscii, kTextBytes, nextText});
    texts += dates.original + std::string(1, '\0');
  }
  std::string tiff = "II*";
  tiff += '\0';
  Put32(tiff, ifd0At);
  PutIfd(tiff, ifd0);
  if (!exif.empty()) PutIfd(tiff, exif);
  tiff += texts;
  return std::string("Exif\0\0", 6) + tiff;
}

}  // namespace

std::string WithExifDates(const std::string& jpeg, const ExifDates& dates) {
  if (jpeg.size() < 4 || static_cast<uint8_t>(jpeg[0]) != 0xff ||
      static_cast<uint8_t>(jpeg[1]) != 0xd8) {
    throw std::runtime_error("not a JPEG file");
  }
  for (const std::string& date : {dates.original, dates.modified}) {
    if (!date.empty() && date.size() != 19) throw std::runtime_error("a date has 19 characters");
  }
  std::string out = jpeg.substr(0, 2);
  if (!dates.original.empty() || !dates.modified.empty()) {
    const std::string block = ExifBlock(dates);
    out += "\xff\xe1";
    const size_t length = block.size() + 2;
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xff);
    out += block;
  }
  // The segments before the image data, without the old EXIF blocks; then the rest as it is.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xff) {
    const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    if (marker == 0xda) break;  // start of scan: the image data follows
    const size_t length =
        static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
    const bool exifBlock = marker == 0xe1 && jpeg.compare(at + 4, 4, "Exif") == 0;
    if (!exifBlock) out += jpeg.substr(at, 2 + length);
    at += 2 + length;
  }
  return out + jpeg.substr(at);
}

}  // namespace camhost_test
