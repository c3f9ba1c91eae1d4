// Fitting a decoded picture into the thumbnail the plug-in takes (its size is the contract's), RGB,
// top row first, upright by its EXIF orientation, scaled to fit with its aspect kept, centred on
// black. Shared by every decoder of every module, so all fit alike.
#pragma once

#include <cstddef>
#include <vector>

#include "camera_contract.h"

namespace modulekit {

inline constexpr int kThumbnailWidth = camera::kThumbnailWidth;
inline constexpr int kThumbnailHeight = camera::kThumbnailHeight;
inline constexpr size_t kThumbnailBytes = camera::kThumbnailBytes;

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The largest size of image's shape that fits in box; never below one pixel. Worked out in whole
// numbers, so that a side that comes out at exactly half a pixel rounds up on every build.
PixelSize FitInto(PixelSize image, PixelSize box);

// A picture as a decoder gives it: stored (not yet turned upright), rows top first, RGB.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// The smallest stored size a decode of a storedWidth x storedHeight picture must reach so that
// fitting loses nothing: the fitted box, turned back to the stored picture's sides.
PixelSize NeededDecodeSize(int storedWidth, int storedHeight, int orientation);

// The thumbnail (kThumbnailBytes of RGB) of a decoded picture. The decode may be of any size:
// each thumbnail pixel is the mean of the upright pixels it covers (a box filter, so a reduction
// keeps fine detail as colour rather than aliasing it away), and enlarging repeats them.
// fullWidth x fullHeight is the picture's own size, which fixes the fitted box.
std::vector<unsigned char> FitDecoded(const DecodedPicture& decoded, int fullWidth, int fullHeight,
                                      int orientation);

}  // namespace modulekit
