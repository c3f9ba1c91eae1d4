// Sample JPEGs encoded by the Windows Imaging Component's JPEG encoder.
#include <stdexcept>

#include "modules/simcam/sample_jpeg.h"
#include "platform/wic_win32.h"

namespace simcam {

namespace win = platform::win32;

std::vector<unsigned char> EncodeJpeg(const RgbImage& image, int quality) {
  if (image.width <= 0 || image.height <= 0) throw std::runtime_error("no picture to encode");
  try {
    win::ComApartment apartment;
    win::ComPtr<IWICImagingFactory> factory = win::CreateImagingFactory();
    return win::EncodeRgb(factory.get(), GUID_ContainerFormatJpeg, image.width, image.height,
                          image.rgb.data(), [quality](IPropertyBag2* options) {
                            VARIANT value;
                            ::VariantInit(&value);
                            value.vt = VT_R4;
                            value.fltVal = static_cast<float>(quality) / 100.0f;
                            if (!win::WriteOption(options, L"ImageQuality", value)) {
                              throw std::runtime_error("the encoder takes no quality");
                            }
                            // Full-resolution colour keeps colours where they were drawn; an
                            // encoder without the option subsamples them.
                            value.vt = VT_UI1;
                            value.bVal = WICJpegYCrCbSubsampling444;
                            win::WriteOption(options, L"JpegYCrCbSubsampling", value);
                          });
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("JPEG encoding: ") + error.what());
  }
}

}  // namespace simcam
