// TurboJPEG decodes already scaled down (1/8 to 1/1) as far as it can while still covering the
// box.
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "modules/kit/jpeg_bounds.h"
#include "modules/simcam/jpeg_decoder.h"

namespace simcam {

namespace {

struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

JpegDecode DecodeJpegForThumbnail(const std::vector<unsigned char>& jpeg, int orientation) {
  std::unique_ptr<void, TurboJpegDestroy> decoder(tjInitDecompress());
  if (!decoder) throw std::runtime_error("simcam: no JPEG decoder");
  auto* source = const_cast<unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), source, size, &width, &height, &subsampling,
                          &colorspace) != 0 ||
      width <= 0 || height <= 0) {
    throw std::runtime_error(std::string("simcam: ") + tjGetErrorStr2(decoder.get()));
  }
  // The size the decoder believes, which the markers' reading may not have found.
  modulekit::CheckDecodeCost(modulekit::LayoutToJudge(jpeg.data(), jpeg.size(), {width, height}));

  // The smallest decoded size that still covers the fitted box: less to decode, nothing lost.
  const PixelSize need = NeededDecodeSize(width, height, orientation);
  tjscalingfactor chosen{1, 1};
  int factorCount = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  for (int i = 0; factors != nullptr && i < factorCount; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num > f.denom) continue;
    if (TJSCALED(width, f) >= need.width && TJSCALED(height, f) >= need.height &&
        f.num * chosen.denom < chosen.num * f.denom) {
      chosen = f;
    }
  }
  JpegDecode decode;
  decode.full = {width, height};
  decode.picture.width = TJSCALED(width, chosen);
  decode.picture.height = TJSCALED(height, chosen);
  decode.picture.rgb.resize(static_cast<size_t>(decode.picture.width) * decode.picture.height * 3);
  if (tjDecompress2(decoder.get(), source, size, decode.picture.rgb.data(), decode.picture.width, 0,
                    decode.picture.height, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(decoder.get()) != TJERR_WARNING) {
    throw std::runtime_error(std::string("simcam: ") + tjGetErrorStr2(decoder.get()));
  }
  return decode;
}

}  // namespace simcam
