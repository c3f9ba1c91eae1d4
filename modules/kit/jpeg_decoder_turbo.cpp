// libjpeg-turbo decodes at one of its DCT scales (1/8 to 2/1): the one that reduces most while
// still covering what the thumbnail needs, so that a large picture costs an eighth of its pixels.
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "modules/kit/jpeg_decoder.h"

namespace modulekit {

namespace {

struct TurboJpegDestroy {
  void operator()(void* handle) const noexcept { tjDestroy(handle); }
};

}  // namespace

struct JpegDecoder::State {
  std::unique_ptr<void, TurboJpegDestroy> handle{tjInitDecompress()};
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  PixelSize full;
};

JpegDecoder::JpegDecoder(const unsigned char* jpeg, size_t size)
    : state_(std::make_unique<State>()) {
  if (!state_->handle) throw std::runtime_error("libjpeg-turbo: cannot start a decoder");
  // TurboJPEG's older interface takes the bytes as writable, but only reads them.
  state_->jpeg = const_cast<unsigned char*>(jpeg);
  state_->size = static_cast<unsigned long>(size);
  int subsampling = 0;
  int colourspace = 0;
  if (jpeg == nullptr || size == 0 ||
      tjDecompressHeader3(state_->handle.get(), state_->jpeg, state_->size, &state_->full.width,
                          &state_->full.height, &subsampling, &colourspace) != 0 ||
      state_->full.width <= 0 || state_->full.height <= 0) {
    throw std::runtime_error(std::string("libjpeg-turbo: not a JPEG: ") +
                             tjGetErrorStr2(state_->handle.get()));
  }
}

JpegDecoder::~JpegDecoder() = default;

PixelSize JpegDecoder::Size() const { return state_->full; }

PixelSize JpegDecoder::ScaledSize(PixelSize need) const {
  const PixelSize image = state_->full;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  PixelSize best{};
  PixelSize largest{};
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const PixelSize scaled{TJSCALED(image.width, factors[i]), TJSCALED(image.height, factors[i])};
    if (scaled.width > largest.width) largest = scaled;
    if (scaled.width >= need.width && scaled.height >= need.height &&
        (best.width == 0 || scaled.width < best.width)) {
      best = scaled;
    }
  }
  return best.width != 0 ? best : largest;
}

DecodedPicture JpegDecoder::Decode(PixelSize need) {
  const PixelSize scaled = ScaledSize(need);
  DecodedPicture picture{scaled.width, scaled.height, {}};
  picture.rgb.resize(static_cast<size_t>(scaled.width) * scaled.height * 3);
  // A warning (a truncated or slightly damaged file) still leaves a usable picture.
  if (tjDecompress2(state_->handle.get(), state_->jpeg, state_->size, picture.rgb.data(),
                    scaled.width, 0, scaled.height, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(state_->handle.get()) != TJERR_WARNING) {
    throw std::runtime_error(std::string("libjpeg-turbo: cannot decode: ") +
                             tjGetErrorStr2(state_->handle.get()));
  }
  return picture;
}

}  // namespace modulekit
