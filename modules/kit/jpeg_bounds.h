// What a JPEG's markers tell before any of it is decoded, and the bounds on what one thumbnail may
// cost: a few hundred bytes can claim 65500 x 65500 pixels, whose decode takes gigabytes and
// minutes, for a picture no camera makes. Every decoder of every module is held to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "modules/kit/thumbnail_fit.h"

namespace modulekit {

struct JpegLayout {
  PixelSize image;
  int components = 0;
  // Progressive, or a first scan without every component: the decoder then holds the whole
  // image's coefficients, whatever the output scale.
  bool buffersWholeImage = false;
  // Those coefficients at two bytes each, every component in whole 8 x 8 blocks at its own
  // sampling; 0 when the sampling is not known.
  uint64_t sampledCoefficientBytes = 0;
  // Whether the markers were read as far as the first scan (not cut short before it).
  bool reachedScan = false;
  // A Huffman sequential frame (baseline, extended): one that can go scan by scan.
  bool sequential = false;
};

// The frame's size and kind from the markers up to the first scan; none when there is no frame
// header. Data ending before the first scan counts as buffering the whole image.
std::optional<JpegLayout> ReadJpegLayout(const unsigned char* jpeg, size_t size);

// The layout to judge a JPEG by once its decoder has read the frame's size: the markers' own when
// they agree, else the worst the size allows (four components, buffered whole).
JpegLayout LayoutToJudge(const unsigned char* jpeg, size_t size, PixelSize decoderSize);

// Decoding costs time with the whole picture's pixels at any output scale (and a decoder that
// cannot scale while decoding, as the Windows one may not, scales the whole picture). A large
// camera's 150 megapixels stay within it.
inline constexpr uint64_t kMaxPicturePixels = 200'000'000;
// A picture buffered whole holds two bytes per coefficient: a 36-megapixel progressive colour
// picture stays within it.
inline constexpr uint64_t kMaxCoefficientBytes = uint64_t{256} << 20;
// A decoder holds every pixel of its output at the scale it decodes to. Within the pixel bound no
// decode for a thumbnail comes near it (1/8 of 200 megapixels is 3.1); it holds should that bound
// grow, or a decoder scale less than it could.
inline constexpr uint64_t kMaxScaledPixels = uint64_t{1} << 22;

// The coefficient memory of a picture buffered whole (0 otherwise): the larger of its sampled
// blocks and two bytes per pixel and component, so that neither a sampling the header may lie
// about nor the blocks' padding makes it look smaller than it is.
uint64_t CoefficientBytes(const JpegLayout& layout);

// Whether layout stays within both bounds.
bool WithinThumbnailBounds(const JpegLayout& layout);

// A JPEG whose header asks for more than the bounds allow: refused before the decoder starts.
class JpegTooLarge : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws JpegTooLarge when layout is beyond the bounds.
void CheckDecodeCost(const JpegLayout& layout);

// Throws JpegTooLarge when the markers of a file's first bytes claim more than the bounds allow.
// Bytes without a readable frame header pass: the decoder's own checks refuse them, and the size
// the decoder reads is held to the bounds too. A head that ends before the first scan tells the
// frame's kind only; the scans are judged when the whole file is read.
void CheckHeadCost(const unsigned char* head, size_t size);

// Throws JpegTooLarge when a decode to decoded would hold more than kMaxScaledPixels.
void CheckDecodedSize(PixelSize decoded);

}  // namespace modulekit
