// Thumbnails of the camera's JPEG renditions, decoded by libjpeg-turbo and fitted by the modules'
// shared thumbnailer (modules/kit/thumbnail_fit.h): the contract's thumbnail size, RGB, top row
// first, the picture fitted inside with its aspect kept and the rest black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "modules/kit/exif_facts.h"
#include "modules/kit/jpeg_bounds.h"
#include "modules/kit/thumbnail_fit.h"

namespace gphoto2_module {

// The JPEG thumbnail in EXIF data as libgphoto2's GP_FILE_TYPE_EXIF gives it, or a whole file.
using modulekit::ExifThumbnail;
using modulekit::FitInto;
using modulekit::JpegLayout;
using modulekit::JpegTooLarge;
using modulekit::kThumbnailBytes;
using modulekit::kThumbnailHeight;
using modulekit::kThumbnailWidth;
using modulekit::PixelSize;
using modulekit::ReadJpegLayout;

// The size libjpeg-turbo decodes image to at the DCT scale that reduces it most while still
// covering target; the largest scale it offers when none covers (a tiny image is enlarged).
PixelSize DecodeSizeCovering(PixelSize image, PixelSize target);

// Beyond the modules' bounds (modules/kit/jpeg_bounds.h), the decoded pixels at the scale chosen
// here: libjpeg-turbo holds them all (a quarter-gigapixel image would still pass at 1/8).
inline constexpr uint64_t kMaxScaledPixels = uint64_t{1} << 22;

// The memory the decoder would take for layout at the scale the thumbnail uses: the output
// pixels plus, when buffered whole, the coefficients.
uint64_t DecodeBytes(const JpegLayout& layout);
// Whether layout stays within the modules' bounds and the scaled one.
bool WithinDecodeBounds(const JpegLayout& layout);

// A JPEG decoded at DecodeSizeCovering its fitted size, then fitted into the thumbnail by the
// modules' shared thumbnailer. Throws JpegTooLarge beyond the bounds, std::runtime_error when the
// data is not a JPEG libjpeg-turbo can decode.
std::vector<unsigned char> ThumbnailFromJpeg(const unsigned char* jpeg, size_t size);

}  // namespace gphoto2_module
