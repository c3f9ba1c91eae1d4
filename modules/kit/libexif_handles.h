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

}  // namespace modulekit
