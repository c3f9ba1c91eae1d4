#include "modules/simcam/jpeg_frame.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace simcam {

namespace {

// What a JPEG's frame header says about the decode: its size, and whether the decoder has to hold
// the whole picture's coefficients (progressive and multi-scan pictures) or works row by row.
struct FrameFacts {
  int64_t width = 0;
  int64_t height = 0;
  bool wholePicture = false;
  // Bytes of coefficients the whole picture has, at two bytes each, every component at its own
  // sampling.
  int64_t coefficientBytes = 0;
};

std::optional<FrameFacts> ReadFrame(const std::vector<unsigned char>& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const unsigned char marker = jpeg[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (at + 10 > jpeg.size()) return std::nullopt;
      FrameFacts frame;
      frame.height = static_cast<int64_t>(jpeg[at + 5]) << 8 | jpeg[at + 6];
      frame.width = static_cast<int64_t>(jpeg[at + 7]) << 8 | jpeg[at + 8];
      const int components = jpeg[at + 9];
      if (at + 10 + 3 * static_cast<size_t>(components) > jpeg.size()) return std::nullopt;
      int64_t maxH = 1;
      int64_t maxV = 1;
      for (int c = 0; c < components; ++c) {
        const unsigned char factors = jpeg[at + 11 + 3 * c];
        maxH = std::max<int64_t>(maxH, factors >> 4);
        maxV = std::max<int64_t>(maxV, factors & 0x0F);
      }
      for (int c = 0; c < components; ++c) {
        const unsigned char factors = jpeg[at + 11 + 3 * c];
        const int64_t h = std::max(factors >> 4, 1);
        const int64_t v = std::max(factors & 0x0F, 1);
        const int64_t blocksWide = (frame.width * h / maxH + 7) / 8;
        const int64_t blocksHigh = (frame.height * v / maxV + 7) / 8;
        frame.coefficientBytes += blocksWide * blocksHigh * 64 * 2;
      }
      // Baseline (C0) and extended sequential Huffman (C1) pictures decode row by row.
      frame.wholePicture = marker != 0xC0 && marker != 0xC1;
      return frame;
    }
    if (marker == 0xDA || length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

// A picture beyond these has no thumbnail. A few hundred bytes can claim 65500x65500: decoding
// that costs gigabytes and minutes, for a picture no camera makes. Row-by-row decoding costs time
// with the pixel count; progressive decoding holds two bytes per coefficient of the whole picture.
constexpr int64_t kMaxPicturePixels = 200'000'000;
constexpr int64_t kMaxCoefficientBytes = 256ll << 20;

}  // namespace

void CheckDecodeCost(const std::vector<unsigned char>& jpeg) {
  const std::optional<FrameFacts> frame = ReadFrame(jpeg);
  if (!frame) return;  // the decoder's own checks refuse it
  const int64_t pixels = frame->width * frame->height;
  const std::string size = std::to_string(frame->width) + "x" + std::to_string(frame->height);
  if (pixels > kMaxPicturePixels) {
    throw std::runtime_error("simcam: a picture of " + size + " is too large to thumbnail");
  }
  if (frame->wholePicture && frame->coefficientBytes > kMaxCoefficientBytes) {
    throw std::runtime_error("simcam: a progressive picture of " + size +
                             " takes too much memory to thumbnail");
  }
}

}  // namespace simcam
