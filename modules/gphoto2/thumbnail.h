// Thumbnails as the plug-in takes them: 106 x 80 pixels, RGB, top row first, the picture fitted
// inside with its aspect kept and the rest black.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace gphoto2_module {

inline constexpr int kThumbnailWidth = 106;
inline constexpr int kThumbnailHeight = 80;
inline constexpr size_t kThumbnailBytes = kThumbnailWidth * kThumbnailHeight * 3;

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The largest size of image's shape that fits in box; never below one pixel.
PixelSize FitInto(PixelSize image, PixelSize box);

// The size libjpeg-turbo decodes image to at the DCT scale that reduces it most while still
// covering target; the largest scale it offers when none covers (a tiny image is enlarged).
PixelSize DecodeSizeCovering(PixelSize image, PixelSize target);

// A JPEG decoded at DecodeSizeCovering its fitted size, then averaged down into the thumbnail.
// Throws std::runtime_error when the data is not a JPEG libjpeg-turbo can decode.
std::vector<unsigned char> ThumbnailFromJpeg(const unsigned char* jpeg, size_t size);

// The JPEG thumbnail stored in EXIF data (as libgphoto2's GP_FILE_TYPE_EXIF gives it, or a whole
// JPEG file); none when it holds no thumbnail.
std::optional<std::vector<unsigned char>> ExifThumbnail(const unsigned char* data, size_t size);

}  // namespace gphoto2_module
