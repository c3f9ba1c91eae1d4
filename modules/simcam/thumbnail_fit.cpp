/*
 * Scales a decoded RGB picture into a fixed-size thumbnail, centred and turned upright on the way.
 * One helper derives the upright box from the stored size and orientation. The decode-size query
 * turns that box back to stored axes, and the fitting step averages decoded pixels into the same
 * box, so both agree on the size.
 */
#include "modules/simcam/thumbnail_fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "modules/simcam/orientation.h"
#include "modules/simcam/simcam_control.h"

namespace simcam {

namespace {

// The picture's upright size fitted into the thumbnail with its aspect.
PixelSize FittedBox(int storedWidth, int storedHeight, int orientation) {
  const bool swaps = SwapsSides(orientation);
  const int uprightWidth = swaps ? storedHeight : storedWidth;
  const int uprightHeight = swaps ? storedWidth : storedHeight;
  const double scale = std::min(static_cast<double>(kSimcamThumbnailWidth) / uprightWidth,
                                static_cast<double>(kSimcamThumbnailHeight) / uprightHeight);
  // A very thin picture can round to nothing: 10000 by 10 scaled by 0.01 gives a height of 0.1, so
  // 0. The lower bound of 1 keeps the box drawable and its sides usable as divisors.
  return {std::clamp(static_cast<int>(std::lround(uprightWidth * scale)), 1,
                     static_cast<int>(kSimcamThumbnailWidth)),
          std::clamp(static_cast<int>(std::lround(uprightHeight * scale)), 1,
                     static_cast<int>(kSimcamThumbnailHeight))};
}

}  // namespace

PixelSize NeededDecodeSize(int storedWidth, int storedHeight, int orientation) {
  const PixelSize fit = FittedBox(storedWidth, storedHeight, orientation);
  return SwapsSides(orientation) ? PixelSize{fit.height, fit.width} : fit;
}

std::vector<unsigned char> FitDecoded(const DecodedPicture& decoded, int fullWidth, int fullHeight,
                                      int orientation) {
  if (decoded.width <= 0 || decoded.height <= 0 ||
      decoded.rgb.size() != static_cast<size_t>(decoded.width) * decoded.height * 3) {
    throw std::runtime_error("simcam: the decoder gave no picture");
  }
  // The box follows the full size, so rounding in a reduced decode cannot shift the aspect.
  const PixelSize fit = FittedBox(fullWidth, fullHeight, orientation);
  const bool swaps = SwapsSides(orientation);
  const int uprightDecodedWidth = swaps ? decoded.height : decoded.width;
  const int uprightDecodedHeight = swaps ? decoded.width : decoded.height;
  // Zero fill leaves black bars around the box.
  std::vector<unsigned char> thumbnail(kSimcamThumbnailBytes, 0);
  const int left = (kSimcamThumbnailWidth - fit.width) / 2;
  const int top = (kSimcamThumbnailHeight - fit.height) / 2;
  for (int y = 0; y < fit.height; ++y) {
    const int v0 = y * uprightDecodedHeight / fit.height;
    // Shrinking 5 rows to 2 averages rows 0-1, then 2-4. Enlarging 2 to 4 would give empty spans,
    // so each takes at least one row.
    const int v1 = std::max(v0 + 1, (y + 1) * uprightDecodedHeight / fit.height);
    for (int x = 0; x < fit.width; ++x) {
      const int u0 = x * uprightDecodedWidth / fit.width;
      const int u1 = std::max(u0 + 1, (x + 1) * uprightDecodedWidth / fit.width);
      unsigned sum[3] = {0, 0, 0};
      for (int v = v0; v < v1; ++v) {
        for (int u = u0; u < u1; ++u) {
          // u and v are upright coordinates; the turn happens in this lookup.
          const PixelPlace at = StoredPlace(orientation, u, v, decoded.width, decoded.height);
          const unsigned char* pixel =
              &decoded.rgb[(static_cast<size_t>(at.y) * decoded.width + at.x) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
        }
      }
      const unsigned count = static_cast<unsigned>((v1 - v0) * (u1 - u0));
      unsigned char* out =
          &thumbnail[(static_cast<size_t>(top + y) * kSimcamThumbnailWidth + left + x) * 3];
      // Adding half the count rounds to nearest: 7 over 4 gives 2, not 1.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
    }
  }
  return thumbnail;
}

}  // namespace simcam
