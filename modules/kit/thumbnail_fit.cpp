#include "modules/kit/thumbnail_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "modules/kit/orientation.h"

namespace modulekit {

namespace {

// The picture's upright size fitted into the thumbnail.
PixelSize FittedBox(int storedWidth, int storedHeight, int orientation) {
  const bool swaps = SwapsSides(orientation);
  return FitInto({swaps ? storedHeight : storedWidth, swaps ? storedWidth : storedHeight},
                 {kThumbnailWidth, kThumbnailHeight});
}

// Division of a pixel's sums by its count, which every pixel of a thumbnail column shares with the
// column's other rows of the same height: a multiply and one correction where a divide per colour
// cost more than all the adding.
class CountDivider {
public:
  explicit CountDivider(unsigned count) : count_(count), reciprocal_((uint64_t{1} << 32) / count) {}
  // (sum + count / 2) / count, rounded as the division rounds.
  unsigned char MeanOf(unsigned sum) const {
    const uint64_t rounded = uint64_t{sum} + count_ / 2;
    // The reciprocal is at most one short: the quotient is the estimate or one more.
    uint64_t quotient = (rounded * reciprocal_) >> 32;
    if ((quotient + 1) * count_ <= rounded) ++quotient;
    return static_cast<unsigned char>(quotient);
  }

private:
  uint64_t count_;
  uint64_t reciprocal_;
};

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
  // Every orientation places upright (u, v) at a stored pixel that moves by a fixed step with u and
  // with v, so the walk needs no per-pixel turning: a thumbnail is made at every import, and the
  // turning was most of its cost.
  const auto index = [&](PixelPlace place) {
    return static_cast<long long>(place.y) * decoded.width + place.x;
  };
  const long long origin = index(StoredPlace(orientation, 0, 0, decoded.width, decoded.height));
  const long long stepU =
      (index(StoredPlace(orientation, 1, 0, decoded.width, decoded.height)) - origin) * 3;
  const long long stepV =
      (index(StoredPlace(orientation, 0, 1, decoded.width, decoded.height)) - origin) * 3;
  // The upright columns each thumbnail column covers.
  std::vector<int> firstColumn(static_cast<size_t>(fit.width));
  std::vector<int> endColumn(static_cast<size_t>(fit.width));
  for (int x = 0; x < fit.width; ++x) {
    firstColumn[x] = static_cast<int>(x * uprightDecodedWidth / fit.width);
    endColumn[x] =
        std::max(firstColumn[x] + 1, static_cast<int>((x + 1) * uprightDecodedWidth / fit.width));
  }
  std::vector<unsigned char> thumbnail(kThumbnailBytes, 0);
  std::vector<unsigned> sums(static_cast<size_t>(fit.width) * 3);
  std::vector<std::pair<int, std::vector<CountDivider>>> dividersByRows;
  const unsigned char* pixels = decoded.rgb.data() + origin * 3;
  const int left = (kThumbnailWidth - fit.width) / 2;
  const int top = (kThumbnailHeight - fit.height) / 2;
  for (int y = 0; y < fit.height; ++y) {
    const int v0 = static_cast<int>(y * uprightDecodedHeight / fit.height);
    const int v1 = std::max(v0 + 1, static_cast<int>((y + 1) * uprightDecodedHeight / fit.height));
    std::fill(sums.begin(), sums.end(), 0u);
    for (int v = v0; v < v1; ++v) {
      const unsigned char* row = pixels + v * stepV;
      for (int x = 0; x < fit.width; ++x) {
        unsigned* sum = &sums[static_cast<size_t>(x) * 3];
        for (int u = firstColumn[x]; u < endColumn[x]; ++u) {
          const unsigned char* pixel = row + u * stepU;
          sum[0] += pixel[0];
          sum[1] += pixel[1];
          sum[2] += pixel[2];
        }
      }
    }
    // A reduction's rows cover one of two heights, an enlargement's one: few dividers are made.
    const int rows = v1 - v0;
    auto dividers = std::find_if(dividersByRows.begin(), dividersByRows.end(),
                                 [&](const auto& made) { return made.first == rows; });
    if (dividers == dividersByRows.end()) {
      std::vector<CountDivider> made;
      made.reserve(static_cast<size_t>(fit.width));
      for (int x = 0; x < fit.width; ++x) {
        made.emplace_back(static_cast<unsigned>(rows * (endColumn[x] - firstColumn[x])));
      }
      dividers = dividersByRows.emplace(dividersByRows.end(), rows, std::move(made));
    }
    unsigned char* out = &thumbnail[(static_cast<size_t>(top + y) * kThumbnailWidth + left) * 3];
    for (int x = 0; x < fit.width; ++x) {
      const CountDivider& divider = dividers->second[static_cast<size_t>(x)];
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = divider.MeanOf(sums[x * 3 + c]);
    }
  }
  return thumbnail;
}

}  // namespace modulekit
