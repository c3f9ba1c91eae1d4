// The parts of writing sample JPEGs that need no codec: turning, scaling and writing files.
#include "modules/simcam/sample_jpeg.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "modules/kit/orientation.h"

namespace simcam {

using modulekit::PixelPlace;
using modulekit::StoredPlace;
using modulekit::SwapsSides;

// Every upright pixel is copied to the place StoredPlace gives it, so no pixel value changes. When
// SwapsSides holds, the sides trade places: an upright 768x1024 picture is stored as 1024x768.
RgbImage StoredForOrientation(const RgbImage& upright, int orientation) {
  const bool swaps = SwapsSides(orientation);
  RgbImage stored(swaps ? upright.height : upright.width, swaps ? upright.width : upright.height);
  for (int v = 0; v < upright.height; ++v) {
    for (int u = 0; u < upright.width; ++u) {
      // The place is asked for in the stored picture's size, not the upright one's. At() does no
      // range check, so it must lie inside that size.
      const PixelPlace at = StoredPlace(orientation, u, v, stored.width, stored.height);
      std::memcpy(stored.At(at.x, at.y), upright.At(u, v), 3);
    }
  }
  return stored;
}

// The smaller of the two ratios is used, so both sides fit: 2000x500 into 160x120 takes 0.08 and
// gives 160x40. Small pictures are enlarged: 90x60 gives 160x107. Neither side of the image may be
// 0, as both are divisors.
RgbImage ScaledToFit(const RgbImage& image, int width, int height) {
  const double scale = std::min(static_cast<double>(width) / image.width,
                                static_cast<double>(height) / image.height);
  // Adding 0.5 rounds to the nearest pixel; the floor of 1 keeps a very thin picture from losing a
  // side.
  RgbImage scaled(std::max(1, static_cast<int>(image.width * scale + 0.5)),
                  std::max(1, static_cast<int>(image.height * scale + 0.5)));
  for (int y = 0; y < scaled.height; ++y) {
    const int y0 = y * image.height / scaled.height;
    // When enlarging, a box of source rows can come out empty: 60 rows to 107 gives 0 to 0 for the
    // first. Taking at least one row keeps the count below from being 0.
    const int y1 = std::max(y0 + 1, (y + 1) * image.height / scaled.height);
    for (int x = 0; x < scaled.width; ++x) {
      const int x0 = x * image.width / scaled.width;
      const int x1 = std::max(x0 + 1, (x + 1) * image.width / scaled.width);
      unsigned sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          for (int c = 0; c < 3; ++c) sum[c] += image.At(sx, sy)[c];
        }
      }
      // Each channel becomes the mean of its source box, rounded down.
      const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c) scaled.At(x, y)[c] = static_cast<unsigned char>(sum[c] / count);
    }
  }
  return scaled;
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one check after flushing
  // covers them all. An existing file has been emptied by then.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace simcam
