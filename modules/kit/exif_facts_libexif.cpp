// libexif finds the embedded thumbnail and the orientation; its loader takes bytes only as far as
// the EXIF block, never the whole picture.
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <memory>

#include "modules/kit/exif_facts.h"

namespace modulekit {

namespace {

struct ExifLoaderUnref {
  void operator()(ExifLoader* loader) const { exif_loader_unref(loader); }
};
struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

ExifFacts ReadExif(const std::vector<unsigned char>& head) {
  ExifFacts facts;
  std::unique_ptr<ExifLoader, ExifLoaderUnref> loader(exif_loader_new());
  if (!loader || head.empty()) return facts;
  exif_loader_write(loader.get(), const_cast<unsigned char*>(head.data()),
                    static_cast<unsigned int>(head.size()));
  std::unique_ptr<ExifData, ExifDataUnref> data(exif_loader_get_data(loader.get()));
  if (!data) return facts;
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1) {
    facts.orientation = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  }
  if (data->data != nullptr && data->size > 0) {
    facts.thumbnail.assign(data->data, data->data + data->size);
  }
  return facts;
}

std::optional<std::vector<unsigned char>> ExifThumbnail(const unsigned char* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  std::unique_ptr<ExifData, ExifDataUnref> exif(
      exif_data_new_from_data(data, static_cast<unsigned>(size)));
  if (!exif || exif->data == nullptr || exif->size == 0) return std::nullopt;
  return std::vector<unsigned char>(exif->data, exif->data + exif->size);
}

}  // namespace modulekit
