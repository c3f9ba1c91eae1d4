// What a thumbnail needs from a JPEG's EXIF block: the embedded thumbnail and the orientation.
// libexif reads them on Linux (exif_facts_libexif.cpp); the Windows build, which has no libexif,
// reads the block itself (exif_facts_parsed.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace modulekit {

struct ExifFacts {
  std::vector<unsigned char> thumbnail;  // a JPEG, empty when there is none
  int orientation = 1;
};

// From the first bytes of a JPEG file, as far as its EXIF block. A missing or damaged block gives
// no thumbnail and orientation 1.
ExifFacts ReadExif(const std::vector<unsigned char>& head);

// The same from EXIF data: a JPEG file's first bytes, or the block alone as a camera may hand it
// over ("Exif\0\0" and the TIFF structure).
ExifFacts ReadExifData(const unsigned char* data, size_t size);

// The JPEG thumbnail stored in EXIF data: a JPEG file's first bytes, or the block alone as a camera
// may hand it over ("Exif\0\0" and the TIFF structure); none when it holds no thumbnail.
std::optional<std::vector<unsigned char>> ExifThumbnail(const unsigned char* data, size_t size);

}  // namespace modulekit
