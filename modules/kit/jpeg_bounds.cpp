/*
 * Judges from a JPEG's header whether decoding it for a thumbnail would take too many pixels or
 * too much memory. ReadJpegLayout walks the marker segments to the frame and the first scan, and
 * the layout it builds says whether all the coefficients must be held at once. CoefficientBytes
 * prices that, WithinThumbnailBounds holds pixels and coefficients to their limits, and the Check
 * functions turn an excess into JpegTooLarge. LayoutToJudge first compares the layout with the
 * size the decoder reported.
 */
#include "modules/kit/jpeg_bounds.h"

#include <algorithm>
#include <string>

namespace modulekit {
namespace {

unsigned ReadBigEndian16(const unsigned char* bytes) {
  return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

// Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrame(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The frame header's body (after its length): precision, height, width, components and each
// component's sampling.
JpegLayout FrameLayout(unsigned char marker, const unsigned char* body, size_t bodySize) {
  JpegLayout frame;
  frame.image = {static_cast<int>(ReadBigEndian16(body + 3)),
                 static_cast<int>(ReadBigEndian16(body + 1))};
  frame.components = body[5];
  // Only the Huffman sequential frames (baseline, extended) go scan by scan for certain.
  frame.sequential = marker == 0xC0 || marker == 0xC1;
  frame.buffersWholeImage = !frame.sequential;
  // The caller ensures bodySize is at least 6, or the subtraction would wrap. A header too short
  // for its component count leaves sampledCoefficientBytes at 0, and CoefficientBytes then goes by
  // pixels alone.
  const size_t described = std::min<size_t>(frame.components, (bodySize - 6) / 3);
  if (described < static_cast<size_t>(frame.components)) return frame;
  int maxH = 1;
  int maxV = 1;
  for (size_t c = 0; c < described; ++c) {
    const unsigned char factors = body[6 + 3 * c + 1];
    maxH = std::max(maxH, factors >> 4);
    maxV = std::max(maxV, factors & 0x0F);
  }
  for (size_t c = 0; c < described; ++c) {
    const unsigned char factors = body[6 + 3 * c + 1];
    const uint64_t h = std::max(factors >> 4, 1);
    const uint64_t v = std::max(factors & 0x0F, 1);
    // Blocks are 8 samples a side, rounded up: at width 100, a component with h 1 where maxH is 2
    // spans 50 samples, so (50 + 7) / 8 = 7 blocks, each of 64 two-byte coefficients.
    const uint64_t blocksWide = (static_cast<uint64_t>(frame.image.width) * h / maxH + 7) / 8;
    const uint64_t blocksHigh = (static_cast<uint64_t>(frame.image.height) * v / maxV + 7) / 8;
    frame.sampledCoefficientBytes += blocksWide * blocksHigh * 64 * 2;
  }
  return frame;
}

uint64_t Pixels(const JpegLayout& layout) {
  return static_cast<uint64_t>(std::max(layout.image.width, 0)) *
         static_cast<uint64_t>(std::max(layout.image.height, 0));
}

}  // namespace

std::optional<JpegLayout> ReadJpegLayout(const unsigned char* jpeg, size_t size) {
  if (jpeg == nullptr || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  std::optional<JpegLayout> layout;
  size_t at = 2;
  while (at + 4 <= size) {
    if (jpeg[at] != 0xFF) return layout;  // lost in the data: as a decoder would be
    const unsigned char marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9) break;
    const size_t length = ReadBigEndian16(jpeg + at);
    if (length < 2 || at + length > size) break;
    const unsigned char* body = jpeg + at + 2;
    const size_t bodySize = length - 2;
    if (IsFrame(marker) && bodySize >= 6 && !layout) layout = FrameLayout(marker, body, bodySize);
    if (marker == 0xDA) {
      if (!layout) break;
      layout->reachedScan = true;
      // A first scan carrying every component leaves buffering to the frame type; with fewer, more
      // scans must follow and the whole image is buffered.
      if (bodySize >= 1 && body[0] >= layout->components) return layout;
      break;
    }
    at += length;
  }
  // No first scan seen, or one of fewer components than the frame has.
  if (layout) layout->buffersWholeImage = true;
  return layout;
}

JpegLayout LayoutToJudge(const unsigned char* jpeg, size_t size, PixelSize decoderSize) {
  std::optional<JpegLayout> layout = ReadJpegLayout(jpeg, size);
  if (layout && layout->image == decoderSize) return *layout;
  // The decoder found a frame where our reading did not, or another one: the safe way.
  return JpegLayout{decoderSize, 4, true, 0, true};
}

uint64_t CoefficientBytes(const JpegLayout& layout) {
  if (!layout.buffersWholeImage) return 0;
  // The larger estimate counts: a 1 x 1 picture of three unsubsampled components is 6 bytes by
  // pixels but 384 by whole blocks.
  return std::max(Pixels(layout) * static_cast<uint64_t>(std::max(layout.components, 0)) * 2,
                  layout.sampledCoefficientBytes);
}

bool WithinThumbnailBounds(const JpegLayout& layout) {
  return Pixels(layout) <= kMaxPicturePixels && CoefficientBytes(layout) <= kMaxCoefficientBytes;
}

void CheckDecodeCost(const JpegLayout& layout) {
  if (WithinThumbnailBounds(layout)) return;
  throw JpegTooLarge("a picture of " + std::to_string(layout.image.width) + "x" +
                     std::to_string(layout.image.height) +
                     (Pixels(layout) > kMaxPicturePixels ? " has too many pixels to thumbnail"
                                                         : " takes too much memory to thumbnail"));
}

void CheckHeadCost(const unsigned char* head, size_t size) {
  std::optional<JpegLayout> layout = ReadJpegLayout(head, size);
  if (!layout) return;
  // Without a first scan the layout was marked as buffered merely because the head ended, so the
  // frame type decides again; a baseline frame then costs no coefficients.
  if (!layout->reachedScan) layout->buffersWholeImage = !layout->sequential;
  CheckDecodeCost(*layout);
}

// Judges the size a decode produces, not the source picture's; a negative side counts as 0.
void CheckDecodedSize(PixelSize decoded) {
  const uint64_t pixels = static_cast<uint64_t>(std::max(decoded.width, 0)) *
                          static_cast<uint64_t>(std::max(decoded.height, 0));
  if (pixels <= kMaxScaledPixels) return;
  throw JpegTooLarge("a decode to " + std::to_string(decoded.width) + "x" +
                     std::to_string(decoded.height) + " holds too many pixels to thumbnail");
}

}  // namespace modulekit
