#include "modules/gphoto2/thumbnail.h"

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace gphoto2_module {
namespace {

struct TjDestroy {
  void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

struct ExifUnref {
  void operator()(ExifData* data) const noexcept { exif_data_unref(data); }
};

// Box filter: each thumbnail pixel is the mean of the decoded pixels it covers, so a reduction
// keeps fine detail as colour rather than aliasing it away.
void AverageInto(const std::vector<unsigned char>& source, PixelSize from, PixelSize to,
                 unsigned char* out, int outStride) {
  for (int y = 0; y < to.height; ++y) {
    int y0 = static_cast<int>(static_cast<long long>(y) * from.height / to.height);
    int y1 =
        std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * from.height / to.height));
    for (int x = 0; x < to.width; ++x) {
      int x0 = static_cast<int>(static_cast<long long>(x) * from.width / to.width);
      int x1 =
          std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * from.width / to.width));
      unsigned sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const unsigned char* pixel =
            source.data() + (static_cast<size_t>(sy) * from.width + x0) * 3;
        for (int sx = x0; sx < x1; ++sx, pixel += 3) {
          sum[0] += pixel[0];
          sum[1] += pixel[1];
          sum[2] += pixel[2];
        }
      }
      unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      unsigned char* target = out + static_cast<size_t>(y) * outStride + static_cast<size_t>(x) * 3;
      for (int c = 0; c < 3; ++c)
        target[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
    }
  }
}

unsigned ReadBigEndian16(const unsigned char* bytes) {
  return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

// The scale the thumbnail decodes at, for a header's size.
PixelSize ScaledSize(PixelSize image) {
  return DecodeSizeCovering(image, FitInto(image, {kThumbnailWidth, kThumbnailHeight}));
}

}  // namespace

std::optional<JpegLayout> ReadJpegLayout(const unsigned char* jpeg, size_t size) {
  if (jpeg == nullptr || size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
  std::optional<JpegLayout> layout;
  size_t at = 2;
  while (at + 4 <= size) {
    if (jpeg[at] != 0xFF) return layout;  // lost in the data: as libjpeg-turbo would be
    unsigned char marker = jpeg[at + 1];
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
    const bool isFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (isFrame && bodySize >= 6 && !layout) {
      JpegLayout frame;
      frame.image = {static_cast<int>(ReadBigEndian16(body + 3)),
                     static_cast<int>(ReadBigEndian16(body + 1))};
      frame.components = body[5];
      // Only the sequential frames (baseline, extended, arithmetic) can go scan by scan.
      frame.buffersWholeImage = !(marker == 0xC0 || marker == 0xC1 || marker == 0xC9);
      layout = frame;
    }
    if (marker == 0xDA) {
      if (layout && bodySize >= 1 && body[0] >= layout->components) return layout;
      break;
    }
    at += length;
  }
  // No first scan seen, or one of fewer components than the frame has.
  if (layout) layout->buffersWholeImage = true;
  return layout;
}

namespace {

uint64_t ScaledPixels(const JpegLayout& layout) {
  PixelSize scaled = ScaledSize(layout.image);
  return static_cast<uint64_t>(scaled.width) * static_cast<uint64_t>(scaled.height);
}

uint64_t CoefficientBytes(const JpegLayout& layout) {
  if (!layout.buffersWholeImage) return 0;
  return static_cast<uint64_t>(layout.image.width) * static_cast<uint64_t>(layout.image.height) *
         static_cast<uint64_t>(layout.components) * 2;
}

}  // namespace

uint64_t DecodeBytes(const JpegLayout& layout) {
  return ScaledPixels(layout) * 3 + CoefficientBytes(layout);
}

bool WithinDecodeBounds(const JpegLayout& layout) {
  return ScaledPixels(layout) <= kMaxScaledPixels &&
         CoefficientBytes(layout) <= kMaxCoefficientBytes;
}

PixelSize FitInto(PixelSize image, PixelSize box) {
  if (image.width <= 0 || image.height <= 0) return {1, 1};
  // Compare box.width / image.width with box.height / image.height without rounding.
  long long byWidth = static_cast<long long>(box.width) * image.height;
  long long byHeight = static_cast<long long>(box.height) * image.width;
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

PixelSize DecodeSizeCovering(PixelSize image, PixelSize target) {
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  PixelSize best{};
  PixelSize largest{};
  for (int i = 0; i < count; ++i) {
    PixelSize scaled{TJSCALED(image.width, factors[i]), TJSCALED(image.height, factors[i])};
    if (scaled.width > largest.width) largest = scaled;
    if (scaled.width >= target.width && scaled.height >= target.height &&
        (best.width == 0 || scaled.width < best.width)) {
      best = scaled;
    }
  }
  return best.width != 0 ? best : largest;
}

std::vector<unsigned char> ThumbnailFromJpeg(const unsigned char* jpeg, size_t size) {
  TjHandle handle(tjInitDecompress());
  if (!handle) throw std::runtime_error("libjpeg-turbo: cannot start a decoder");
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (jpeg == nullptr || size == 0 ||
      tjDecompressHeader3(handle.get(), jpeg, size, &width, &height, &subsampling, &colourspace) !=
          0) {
    throw std::runtime_error(std::string("libjpeg-turbo: not a JPEG: ") +
                             tjGetErrorStr2(handle.get()));
  }
  // The header decides, before the decoder allocates anything for the picture: a few hundred
  // bytes can claim 65500 x 65500 pixels.
  std::optional<JpegLayout> layout = ReadJpegLayout(jpeg, size);
  if (!layout || layout->image != PixelSize{width, height}) {
    // libjpeg-turbo found a frame where our reading did not: judge its size the safe way.
    layout = JpegLayout{{width, height}, 4, true};
  }
  if (!WithinDecodeBounds(*layout)) {
    throw JpegTooLarge("libjpeg-turbo: " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels are beyond what a thumbnail may cost");
  }
  PixelSize image{width, height};
  PixelSize fitted = FitInto(image, {kThumbnailWidth, kThumbnailHeight});
  PixelSize decoded = DecodeSizeCovering(image, fitted);

  std::vector<unsigned char> pixels(static_cast<size_t>(decoded.width) * decoded.height * 3);
  if (tjDecompress2(handle.get(), jpeg, size, pixels.data(), decoded.width, 0, decoded.height,
                    TJPF_RGB, TJFLAG_FASTDCT) != 0 &&
      tjGetErrorCode(handle.get()) == TJERR_FATAL) {
    throw std::runtime_error(std::string("libjpeg-turbo: cannot decode: ") +
                             tjGetErrorStr2(handle.get()));
  }
  // A warning (a truncated or slightly damaged file) still leaves a usable picture.

  std::vector<unsigned char> thumbnail(kThumbnailBytes, 0);
  const int stride = kThumbnailWidth * 3;
  int left = (kThumbnailWidth - fitted.width) / 2;
  int top = (kThumbnailHeight - fitted.height) / 2;
  AverageInto(pixels, decoded, fitted,
              thumbnail.data() + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * 3,
              stride);
  return thumbnail;
}

std::optional<std::vector<unsigned char>> ExifThumbnail(const unsigned char* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  std::unique_ptr<ExifData, ExifUnref> exif(
      exif_data_new_from_data(data, static_cast<unsigned>(size)));
  if (!exif || exif->data == nullptr || exif->size == 0) return std::nullopt;
  return std::vector<unsigned char>(exif->data, exif->data + exif->size);
}

}  // namespace gphoto2_module
