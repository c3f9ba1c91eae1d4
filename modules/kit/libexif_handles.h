// Owners for libexif's reference-counted loader and data, for every reader of EXIF through
// libexif (the camera modules' thumbnails, camhost's picture dates): each reference taken is
// given back however the reader leaves.
#pragma once

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include <memory>

namespace modulekit {

struct ExifLoaderUnref {
  void operator()(ExifLoader* loader) const { exif_loader_unref(loader); }
};
struct ExifDataUnref {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifLoaderHandle = std::unique_ptr<ExifLoader, ExifLoaderUnref>;
using ExifDataHandle = std::unique_ptr<ExifData, ExifDataUnref>;

// The block's entries as they are. libexif's default would also check every entry against the
// standard's tables and add those it finds missing, which costs more than the reading and which
// no reader here wants: a missing entry is missing, and what is there is checked by its reader.
inline ExifDataHandle ExifDataAsRecorded(const unsigned char* block, unsigned int size) {
  ExifDataHandle data(exif_data_new());
  if (!data) return data;
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), block, size);
  return data;
}

// What the loader found, read as recorded; null when it found no EXIF block.
inline ExifDataHandle ExifDataAsRecorded(ExifLoader* loader) {
  const unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_loader_get_buf(loader, &block, &size);
  if (block == nullptr || size == 0) return nullptr;
  return ExifDataAsRecorded(block, size);
}

}  // namespace modulekit
