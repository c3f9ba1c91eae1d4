// The contact sheet's PNG by the Windows Imaging Component's PNG encoder.
#include <stdexcept>

#include "host/sheets/png_writer.h"
#include "platform/wic_win32.h"

namespace host {

namespace win = platform::win32;

std::vector<uint8_t> EncodePng(const RgbImage& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) {
    error = "cannot encode a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
            " image";
    return {};
  }
  try {
    // The contact sheet's writer thread is one of camhost's own; COM starts on it here.
    win::ComApartment apartment;
    win::ComPtr<IWICImagingFactory> factory = win::CreateImagingFactory();
    return win::EncodeRgb(factory.get(), GUID_ContainerFormatPng, image.width, image.height,
                          image.Pixel(0, 0), nullptr);
  } catch (const std::runtime_error& failure) {
    error = std::string("PNG encoding: ") + failure.what();
    return {};
  }
}

}  // namespace host
