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
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1) {
    facts.orientation = exif_get_short(entry->data, exif_data_get_byte_order(&data));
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
