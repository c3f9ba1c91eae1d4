// libexif finds the embedded thumbnail and the orientation; its loader takes bytes only as far as
// the EXIF block, never the whole picture.
#include <utility>

#include "modules/kit/exif_facts.h"
#include "modules/kit/libexif_handles.h"

namespace modulekit {

namespace {

ExifFacts Facts(ExifData& data) {
  ExifFacts facts;
  ExifEntry* entry = exif_content_get_entry(data.ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  // libexif's own checking, which the data is read without, took an orientation of another
  // whole-number format as a SHORT: so it still is, and a picture's thumbnail stays the same.
  if (entry != nullptr && entry->components >= 1 && entry->data != nullptr) {
    const ExifByteOrder order = exif_data_get_byte_order(&data);
    const size_t size = exif_format_get_size(entry->format);
    if (entry->size >= size && size != 0) {
      switch (entry->format) {
        case EXIF_FORMAT_SHORT:
          facts.orientation = exif_get_short(entry->data, order);
          break;
        case EXIF_FORMAT_SSHORT:
          facts.orientation = static_cast<ExifShort>(exif_get_sshort(entry->data, order));
          break;
        case EXIF_FORMAT_LONG:
          facts.orientation =
              static_cast<int>(static_cast<ExifShort>(exif_get_long(entry->data, order)));
          break;
        case EXIF_FORMAT_SLONG:
          facts.orientation =
              static_cast<int>(static_cast<ExifShort>(exif_get_slong(entry->data, order)));
          break;
        default:
          break;
      }
    }
  }
  if (data.data != nullptr && data.size > 0)
    facts.thumbnail.assign(data.data, data.data + data.size);
  return facts;
}

}  // namespace

ExifFacts ReadExif(const std::vector<unsigned char>& head) {
  ExifFacts facts;
  ExifLoaderHandle loader(exif_loader_new());
  if (!loader || head.empty()) return facts;
  exif_loader_write(loader.get(), const_cast<unsigned char*>(head.data()),
                    static_cast<unsigned int>(head.size()));
  ExifDataHandle data = ExifDataAsRecorded(loader.get());
  if (!data) return facts;
  return Facts(*data);
}

ExifFacts ReadExifData(const unsigned char* data, size_t size) {
  ExifFacts facts;
  if (data == nullptr || size == 0) return facts;
  ExifDataHandle exif = ExifDataAsRecorded(data, static_cast<unsigned>(size));
  if (!exif) return facts;
  return Facts(*exif);
}

std::optional<std::vector<unsigned char>> ExifThumbnail(const unsigned char* data, size_t size) {
  ExifFacts facts = ReadExifData(data, size);
  if (facts.thumbnail.empty()) return std::nullopt;
  return std::move(facts.thumbnail);
}

}  // namespace modulekit
