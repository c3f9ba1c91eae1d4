#include "modules/kit/thumbnail_fit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "modules/kit/orientation.h"

namespace modulekit {

namespace {

// The picture's upright size fitted into the thumbnail.
PixelSize FittedBox(int storedWidth, int storedHeight, int orientation) {
  const bool swaps = SwapsSides(orientation);
  return FitInto({swaps ? storedHeight : storedWidth, swaps ? storedWidth : storedHeight},
                 {kThumbnailWidth, kThumbnailHeight});
}

}  // namespace

PixelSize FitInto(PixelSize image, PixelSize box) {
  if (image.width <= 0 || image.height <= 0) return {1, 1};
  // Compare box.width / image.width with box.height / image.height without rounding.
  const long long byWidth = static_cast<long long>(box.width) * image.height;
  const long long byHeight = static_cast<long long>(box.height) * image.width;
  PixelSize fitted = box;
  if (byWidth <= byHeight) {
    fitted.height = static_cast<int>(std::lround(static_cast<double>(byWidth) / image.width));
  } else {
    fitted.width = static_cast<int>(std::lround(static_cast<double>(byHeight) / image.height));
  }
  fitted.width = std::clamp(fitted.width, 1, box.width);
  fitted.height = std::clamp(fitted.height, 1, box.height);
  return fitted;
}

PixelSize NeededDecodeSize(int storedWidth, int storedHeight, int orientation) {
  const PixelSize fit = FittedBox(storedWidth, storedHeight, orientation);
  return SwapsSides(orientation) ? PixelSize{fit.height, fit.width} : fit;
}

std::vector<unsigned char> FitDecoded(const DecodedPicture& decoded, int fullWidth, int fullHeight,
                                      int orientation) {
  if (decoded.width <= 0 || decoded.height <= 0 ||
      decoded.rgb.size() != static_cast<size_t>(decoded.width) * decoded.height * 3) {
    throw std::runtime_error("the decoder gave no picture");
  }
  const PixelSize fit = FittedBox(fullWidth, fullHeight, orientation);
  const bool swaps = SwapsSides(orientation);
  const long long uprightDecodedWidth = swaps ? decoded.height : decoded.width;
  const long long uprightDecodedHeight = swaps ? decoded.width : decoded.height;
  std::vector<unsigned char> thumbnail(kThumbnailBytes, 0);
  const int left = (kThumbnailWidth - fit.width) / 2;
  const int top = (kThumbnailHeight - fit.height) / 2;
  for (int y = 0; y < fit.height; ++y) {
    const int v0 = static_cast<int>(y * uprightDecodedHeight / fit.height);
    const int v1 = std::max(v0 + 1, static_cast<int>((y + 1) * uprightDecodedHeight / fit.height));
    for (int x = 0; x < fit.width; ++x) {
      const int u0 = static_cast<int>(x * uprightDecodedWidth / fit.width);
      const int u1 = std::max(u0 + 1, static_cast<int>((x + 1) * uprightDecodedWidth / fit.width));
      unsigned sum[3] = {0, 0, 0};
      for (int v = v0; v < v1; ++v) {
        for (int u = u0; u < u1; ++u) {
          const PixelPlace at = StoredPlace(orientation, u, v, decoded.width, decoded.height);
          const unsigned char* pixel =
              &decoded.rgb[(static_cast<size_t>(at.y) * decoded.width + at.x) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
        }
      }
      const unsigned count = static_cast<unsigned>((v1 - v0) * (u1 - u0));
      unsigned char* out =
          &thumbnail[(static_cast<size_t>(top + y) * kThumbnailWidth + left + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
    }
  }
  return thumbnail;
}

}  // namespace modulekit
