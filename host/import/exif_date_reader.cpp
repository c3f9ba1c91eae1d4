// EXIF dates without an EXIF library (Windows: Debian has no libexif for mingw): the one block
// and the two tags camhost needs, read with the camera modules' bounds-checked TIFF reader.
#include "host/import/exif_date_reader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "modules/kit/tiff/tiff_reader.h"

namespace host {
namespace {

// The EXIF block sits before the image data, in a segment of at most 64 KiB.
constexpr size_t kHeadBytes = 256u << 10;
constexpr uint16_t kDateTimeTag = 0x0132;
constexpr uint16_t kExifPointerTag = 0x8769;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;

// The tag's entry in the directory at offset, among those inside the block.
std::optional<modulekit::TiffReader::Entry> Find(const modulekit::TiffReader& tiff, uint32_t ifd,
                                                 uint16_t tag) {
  const std::optional<modulekit::TiffReader::Directory> directory = tiff.ReadDirectory(ifd);
  if (!directory) return std::nullopt;
  return tiff.Find(*directory, tag);
}

std::optional<PictureDate> Date(const modulekit::TiffReader& tiff,
                                const std::optional<modulekit::TiffReader::Entry>& entry) {
  // A text of more than four bytes sits at the offset the entry gives.
  if (!entry || entry->type != modulekit::kTiffTypeAscii || entry->count <= 4) return std::nullopt;
  const auto text = tiff.Bytes(entry->value, entry->count);
  if (!text) return std::nullopt;
  return ParseExifDate(std::string(reinterpret_cast<const char*>(text->data()), text->size()));
}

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
  const std::optional<modulekit::TiffReader> tiff = modulekit::TiffReader::Open(data, size);
  if (!tiff) return std::nullopt;
  const uint32_t ifd0 = tiff->FirstDirectory();
  if (const auto pointer = Find(*tiff, ifd0, kExifPointerTag);
      pointer && pointer->type == modulekit::kTiffTypeLong && pointer->count == 1) {
    if (std::optional<PictureDate> taken =
            Date(*tiff, Find(*tiff, pointer->value, kDateTimeOriginalTag))) {
      taken->original = true;
      return taken;
    }
  }
  return Date(*tiff, Find(*tiff, ifd0, kDateTimeTag));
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
