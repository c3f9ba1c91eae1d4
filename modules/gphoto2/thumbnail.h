// Thumbnails as the plug-in takes them: CAMERA_THUMBNAIL_WIDTH x CAMERA_THUMBNAIL_HEIGHT pixels,
// RGB, top row first, the picture fitted inside with its aspect kept and the rest black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "camera_contract.h"

namespace gphoto2_module {

inline constexpr int kThumbnailWidth = camera::kThumbnailWidth;
inline constexpr int kThumbnailHeight = camera::kThumbnailHeight;
inline constexpr size_t kThumbnailBytes = camera::kThumbnailBytes;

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

// What a JPEG's markers say before any of it is decoded.
struct JpegLayout {
  PixelSize image;
  int components = 0;
  // Progressive, or a first scan without every component: libjpeg-turbo then holds the whole
  // image's coefficients, two bytes per pixel and component, whatever the output scale.
  bool buffersWholeImage = false;
};

// The frame's size and kind from the markers up to the first scan; none when there is no frame
// header. Data ending before the first scan counts as buffering the whole image.
std::optional<JpegLayout> ReadJpegLayout(const unsigned char* jpeg, size_t size);

// Bounds on what one thumbnail may cost, checked before decoding: the decoded pixels at the
// chosen scale (a quarter-gigapixel image still passes at 1/8), and the coefficient memory of a
// JPEG that is buffered whole (a 36-megapixel progressive colour image still passes).
inline constexpr uint64_t kMaxScaledPixels = uint64_t{1} << 22;
inline constexpr uint64_t kMaxCoefficientBytes = uint64_t{256} << 20;

// The memory the decoder would take for layout at the scale the thumbnail uses: the output
// pixels plus, when buffered whole, the coefficients.
uint64_t DecodeBytes(const JpegLayout& layout);
// Whether layout stays within both bounds.
bool WithinDecodeBounds(const JpegLayout& layout);

// A JPEG whose header asks for more than the bounds allow: refused before the decoder starts.
class JpegTooLarge : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A JPEG decoded at DecodeSizeCovering its fitted size, then averaged down into the thumbnail.
// Throws JpegTooLarge beyond the bounds, std::runtime_error when the data is not a JPEG
// libjpeg-turbo can decode.
std::vector<unsigned char> ThumbnailFromJpeg(const unsigned char* jpeg, size_t size);

// The JPEG thumbnail stored in EXIF data (as libgphoto2's GP_FILE_TYPE_EXIF gives it, or a whole
// JPEG file); none when it holds no thumbnail.
std::optional<std::vector<unsigned char>> ExifThumbnail(const unsigned char* data, size_t size);

}  // namespace gphoto2_module
