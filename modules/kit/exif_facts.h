// What a thumbnail needs from a JPEG's EXIF block: the embedded thumbnail and the orientation.
// libexif reads them on Linux (exif_facts_libexif.cpp); the Windows build, which has no libexif,
// reads the block itself (exif_facts_parsed.cpp).
#pragma once

#include <vector>

namespace modulekit {

struct ExifFacts {
  std::vector<unsigned char> thumbnail;  // a JPEG, empty when there is none
  int orientation = 1;
};

// From the first bytes of a JPEG file, as far as its EXIF block. A missing or damaged block gives
// no thumbnail and orientation 1.
ExifFacts ReadExif(const std::vector<unsigned char>& head);

}  // namespace modulekit
