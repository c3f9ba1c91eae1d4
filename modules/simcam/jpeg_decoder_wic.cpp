// The Windows Imaging Component decodes. Where the JPEG decoder scales as it decodes
// (IWICBitmapSourceTransform, as Windows' own does, by 1/2, 1/4 or 1/8), the smallest scale that
// still covers the box is asked for; elsewhere a scaler takes a few samples a thumbnail pixel from
// the full decode, which the fitting then averages.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "modules/kit/jpeg_bounds.h"
#include "modules/simcam/jpeg_decoder.h"
#include "platform/wic_win32.h"

namespace simcam {

namespace {

namespace win = platform::win32;

// Samples a fitted pixel gets from a scaler, across and down: enough for the averaging to smooth
// what a nearest-pixel scaler picks.
constexpr int kScalerSamples = 4;

std::vector<unsigned char> BgrToRgb(std::vector<unsigned char> pixels) {
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

// The decode through the decoder's own scaling, when it has one that covers the need in BGR.
bool DecodeScaled(IWICBitmapFrameDecode* frame, PixelSize need, DecodedPicture& picture) {
  win::ComPtr<IWICBitmapSourceTransform> transform;
  if (FAILED(frame->QueryInterface(kIidBitmapSourceTransform,
                                   reinterpret_cast<void**>(transform.out())))) {
    return false;
  }
  UINT width = static_cast<UINT>(need.width);
  UINT height = static_cast<UINT>(need.height);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(transform->GetClosestSize(&width, &height)) ||
      FAILED(transform->GetClosestPixelFormat(&format)) ||
      !::IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ||
      width < static_cast<UINT>(need.width) || height < static_cast<UINT>(need.height)) {
    return false;
  }
  const UINT stride = width * 3;
  std::vector<unsigned char> bgr(static_cast<size_t>(stride) * height);
  if (FAILED(transform->CopyPixels(nullptr, width, height, &format, WICBitmapTransformRotate0,
                                   stride, static_cast<UINT>(bgr.size()), bgr.data()))) {
    return false;
  }
  picture = {static_cast<int>(width), static_cast<int>(height), BgrToRgb(std::move(bgr))};
  return true;
}

DecodedPicture DecodeThroughScaler(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame,
                                   PixelSize full, PixelSize need) {
  win::ComPtr<IWICFormatConverter> converter;
  win::Check(factory->CreateFormatConverter(converter.out()), "creating a format converter");
  win::Check(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom),
             "converting the picture to 24-bit BGR");
  const auto width = static_cast<UINT>(std::min(full.width, need.width * kScalerSamples));
  const auto height = static_cast<UINT>(std::min(full.height, need.height * kScalerSamples));
  win::ComPtr<IWICBitmapScaler> scaler;
  win::Check(factory->CreateBitmapScaler(scaler.out()), "creating a scaler");
  win::Check(scaler->Initialize(converter.get(), width, height, WICBitmapInterpolationModeFant),
             "scaling the picture");
  const UINT stride = width * 3;
  std::vector<unsigned char> bgr(static_cast<size_t>(stride) * height);
  win::Check(scaler->CopyPixels(nullptr, stride, static_cast<UINT>(bgr.size()), bgr.data()),
             "decoding the picture");
  return {static_cast<int>(width), static_cast<int>(height), BgrToRgb(std::move(bgr))};
}

}  // namespace

JpegDecode DecodeJpegForThumbnail(const std::vector<unsigned char>& jpeg, int orientation) {
  try {
    win::ComApartment apartment;
    win::ComPtr<IWICImagingFactory> factory = win::CreateImagingFactory();
    win::ComPtr<IWICStream> stream;
    win::Check(factory->CreateStream(stream.out()), "creating a stream");
    win::Check(stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()),
                                            static_cast<DWORD>(jpeg.size())),
               "reading the bytes");
    // The JPEG decoder, whatever the bytes claim to be.
    win::ComPtr<IWICBitmapDecoder> decoder;
    win::Check(factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, decoder.out()),
               "creating the JPEG decoder");
    win::Check(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand),
               "reading the JPEG header");
    win::ComPtr<IWICBitmapFrameDecode> frame;
    win::Check(decoder->GetFrame(0, frame.out()), "reading the JPEG frame");
    UINT width = 0;
    UINT height = 0;
    win::Check(frame->GetSize(&width, &height), "reading the picture's size");
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
      throw std::runtime_error("a picture of " + std::to_string(width) + "x" +
                               std::to_string(height));
    }
    JpegDecode decode;
    decode.full = {static_cast<int>(width), static_cast<int>(height)};
    // The size the decoder believes, which the markers' reading may not have found.
    modulekit::CheckDecodeCost(modulekit::LayoutToJudge(jpeg.data(), jpeg.size(), decode.full));
    const PixelSize need = NeededDecodeSize(decode.full.width, decode.full.height, orientation);
    if (!DecodeScaled(frame.get(), need, decode.picture)) {
      decode.picture = DecodeThroughScaler(factory.get(), frame.get(), decode.full, need);
    }
    return decode;
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("simcam: WIC: ") + error.what());
  }
}

}  // namespace simcam
