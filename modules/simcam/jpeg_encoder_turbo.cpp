// Sample JPEGs encoded by TurboJPEG.
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>

#include "modules/simcam/sample_jpeg.h"

namespace simcam {

namespace {

struct TurboJpegDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct TurboJpegFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

std::vector<unsigned char> EncodeJpeg(const RgbImage& image, int quality) {
  std::unique_ptr<void, TurboJpegDestroy> encoder(tjInitCompress());
  if (!encoder) throw std::runtime_error("no JPEG encoder");
  unsigned char* output = nullptr;
  unsigned long size = 0;
  const int result = tjCompress2(encoder.get(), image.rgb.data(), image.width, 0, image.height,
                                 TJPF_RGB, &output, &size, TJSAMP_444, quality, 0);
  std::unique_ptr<unsigned char, TurboJpegFree> owned(output);
  if (result != 0) throw std::runtime_error(tjGetErrorStr2(encoder.get()));
  return std::vector<unsigned char>(output, output + size);
}

}  // namespace simcam
