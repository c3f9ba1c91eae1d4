#include "modules/gphoto2/thumbnail.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace gphoto2_module {
namespace {

struct TjDestroy {
  void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

// The scale the thumbnail decodes at, for a header's size.
PixelSize ScaledSize(PixelSize image) {
  return DecodeSizeCovering(image, FitInto(image, {kThumbnailWidth, kThumbnailHeight}));
}

uint64_t ScaledPixels(const JpegLayout& layout) {
  PixelSize scaled = ScaledSize(layout.image);
  return static_cast<uint64_t>(scaled.width) * static_cast<uint64_t>(scaled.height);
}

}  // namespace

uint64_t DecodeBytes(const JpegLayout& layout) {
  return ScaledPixels(layout) * 3 + modulekit::CoefficientBytes(layout);
}

bool WithinDecodeBounds(const JpegLayout& layout) {
  return modulekit::WithinThumbnailBounds(layout) && ScaledPixels(layout) <= kMaxScaledPixels;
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
  // libjpeg-turbo may find a frame where our reading did not: that is judged the safe way.
  const JpegLayout layout = modulekit::LayoutToJudge(jpeg, size, {width, height});
  if (!WithinDecodeBounds(layout)) {
    throw JpegTooLarge("libjpeg-turbo: " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels are beyond what a thumbnail may cost");
  }
  const PixelSize image{width, height};
  const PixelSize scaled = ScaledSize(image);

  modulekit::DecodedPicture decoded{scaled.width, scaled.height, {}};
  decoded.rgb.resize(static_cast<size_t>(scaled.width) * scaled.height * 3);
  if (tjDecompress2(handle.get(), jpeg, size, decoded.rgb.data(), scaled.width, 0, scaled.height,
                    TJPF_RGB, TJFLAG_FASTDCT) != 0 &&
      tjGetErrorCode(handle.get()) == TJERR_FATAL) {
    throw std::runtime_error(std::string("libjpeg-turbo: cannot decode: ") +
                             tjGetErrorStr2(handle.get()));
  }
  // A warning (a truncated or slightly damaged file) still leaves a usable picture. The camera's
  // renditions are fitted as they are stored.
  return modulekit::FitDecoded(decoded, width, height, 1);
}

}  // namespace gphoto2_module
