// EXIF dates through libexif, which takes the file's bytes only as far as its EXIF block.
#include "host/import/exif_date.h"
#include "modules/kit/libexif_handles.h"

namespace host {
namespace {

std::optional<PictureDate> DateIn(ExifData* data, ExifIfd ifd, ExifTag tag) {
  ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
  // The entry still belongs to data, so it is not released here.
  if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr) {
    return std::nullopt;
  }
  // Built from the entry's size because the bytes need not end in a NUL.
  return ParseExifDate(std::string(reinterpret_cast<const char*>(entry->data), entry->size));
}

}  // namespace

std::optional<PictureDate> ReadPictureDate(const std::string& path) {
  modulekit::ExifLoaderHandle loader(exif_loader_new());
  if (!loader) return std::nullopt;
  // Returns no status, so a failed read can only show in what the loader yields next.
  exif_loader_write_file(loader.get(), path.c_str());
  modulekit::ExifDataHandle data = modulekit::ExifDataAsRecorded(loader.get());
  if (!data) return std::nullopt;
  // An original date that is present but unparsable, such as year 0000, also falls through to
  // DateTime below.
  if (std::optional<PictureDate> taken =
          DateIn(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL)) {
    taken->original = true;
    return taken;
  }
  return DateIn(data.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME);
}

}  // namespace host
