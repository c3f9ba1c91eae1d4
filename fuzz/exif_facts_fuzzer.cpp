// Fuzz target: the camera modules' own EXIF reader (the Windows build's, which has no libexif) on
// the input as a JPEG file's first bytes and as a bare EXIF block, and their reading of a JPEG's
// markers for the thumbnail's bounds, as far as a file's head and whole. None may read out of
// bounds, and the embedded thumbnail reported must be bytes of the input, in one piece.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "modules/kit/jpeg_bounds.h"
#include "modules/simcam/exif_facts.h"

namespace {

void CheckThumbnail(const std::vector<unsigned char>& thumbnail,
                    const std::vector<unsigned char>& head, const char* entry) {
  if (!thumbnail.empty() &&
      std::search(head.begin(), head.end(), thumbnail.begin(), thumbnail.end()) == head.end()) {
    std::fprintf(stderr, "%s reported a thumbnail of %zu bytes the input does not hold\n", entry,
                 thumbnail.size());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader is given a vector of exactly the input, so that a read past it is caught.
  const std::vector<unsigned char> head(data, data + size);
  CheckThumbnail(simcam::ReadExif(head).thumbnail, head, "ReadExif");
  const std::optional<std::vector<unsigned char>> bare =
      modulekit::ExifThumbnail(head.data(), head.size());
  if (bare && bare->empty()) {
    std::fprintf(stderr, "ExifThumbnail reported an empty thumbnail\n");
    std::abort();
  }
  if (bare) CheckThumbnail(*bare, head, "ExifThumbnail");
  // The same reading with the orientation, as the thumbnailer takes a camera's EXIF block.
  CheckThumbnail(modulekit::ReadExifData(head.data(), head.size()).thumbnail, head, "ReadExifData");

  // The markers are read as far as the first scan, never past the input.
  if (const std::optional<modulekit::JpegLayout> layout =
          modulekit::ReadJpegLayout(head.data(), head.size())) {
    modulekit::WithinThumbnailBounds(*layout);
  }
  try {
    modulekit::CheckHeadCost(head.data(), head.size());
  } catch (const modulekit::JpegTooLarge&) {
    // Refused, as a bomb's head is: the thumbnailer reads no further.
  }
  return 0;
}
