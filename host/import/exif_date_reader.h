// The entries of camhost's own EXIF date reader (exif_date_reader.cpp) below ReadPictureDate,
// which reads a file: the same reading of bytes already in memory, for the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "host/import/exif_date.h"

namespace host {

// The date in a JPEG file's first bytes (as far as its EXIF block), as ReadPictureDate reads it.
std::optional<PictureDate> JpegPictureDate(const uint8_t* data, size_t size);

// The date in an EXIF block's TIFF structure (what follows "Exif\0\0" in the APP1 segment).
std::optional<PictureDate> TiffPictureDate(const uint8_t* data, size_t size);

}  // namespace host
