// Fitting a decoded picture into the thumbnail: upright by its EXIF orientation, scaled to fit with
// its aspect, centred on black. Shared by every decoder, so all builds fit alike.
#pragma once

#include <vector>

namespace simcam {

struct PixelSize {
  int width = 0;
  int height = 0;
};

// A picture as a decoder gives it: stored (not yet turned upright), rows top first, RGB.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// The smallest stored size a decode of a storedWidth x storedHeight picture must reach so that
// fitting loses nothing: the fitted box, turned back to the stored picture's sides.
PixelSize NeededDecodeSize(int storedWidth, int storedHeight, int orientation);

// The thumbnail (kSimcamThumbnailBytes of RGB) of a decoded picture. The decode may be of any
// size: each thumbnail pixel averages the upright pixels it covers, and enlarging repeats them.
// fullWidth x fullHeight is the picture's own size, which fixes the fitted box.
std::vector<unsigned char> FitDecoded(const DecodedPicture& decoded, int fullWidth, int fullHeight,
                                      int orientation);

}  // namespace simcam
