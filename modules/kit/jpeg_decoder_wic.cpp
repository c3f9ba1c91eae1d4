// The Windows Imaging Component decodes. Where the JPEG decoder scales as it decodes
// (IWICBitmapSourceTransform, as Windows' own does, by 1/2, 1/4 or 1/8), the smallest scale that
// still covers the need is asked for; elsewhere a scaler takes a few samples a thumbnail pixel from
// the full decode, which the fitting then averages.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "modules/kit/jpeg_decoder.h"
#include "platform/wic_win32.h"

namespace modulekit {

namespace {

namespace win = platform::win32;

// Samples a fitted pixel gets from a scaler, across and down: enough for the averaging to smooth
// what a nearest-pixel scaler picks.
constexpr int kScalerSamples = 4;

// Steps three bytes at a time with no regard to rows, which works because both callers fill the
// buffer at a stride of exactly width * 3, without padding. A pixel stored as 10, 20, 30 comes out
// as 30, 20, 10.
std::vector<unsigned char> BgrToRgb(std::vector<unsigned char> pixels) {
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

std::string Failure(const std::runtime_error& error) { return std::string("WIC: ") + error.what(); }

}  // namespace

struct JpegDecoder::State {
  // COM outlives every interface taken from it: declared first, released last.
  win::ComApartment apartment;
  // Members are initialised in declaration order, so the factory is made once the apartment
  // exists.
  win::ComPtr<IWICImagingFactory> factory = win::CreateImagingFactory();
  win::ComPtr<IWICStream> stream;
  win::ComPtr<IWICBitmapDecoder> decoder;
  win::ComPtr<IWICBitmapFrameDecode> frame;
  PixelSize full;

  // The decoder's own scaling for need, when it has one that covers it in BGR.
  std::optional<PixelSize> TransformSize(PixelSize need,
                                         win::ComPtr<IWICBitmapSourceTransform>& transform) const {
    // A frame decoder need not offer this interface; without it the caller turns to the scaler. On
    // success transform stays filled, for Decode to copy through.
    if (FAILED(frame->QueryInterface(kIidBitmapSourceTransform,
                                     reinterpret_cast<void**>(transform.out())))) {
      return std::nullopt;
    }
    UINT width = static_cast<UINT>(need.width);
    UINT height = static_cast<UINT>(need.height);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // GetClosestSize overwrites width and height with a size the decoder can give, which may fall
    // short of need, as when a picture 100 pixels wide is to fill 160. Hence the check of both
    // sides afterwards.
    if (FAILED(transform->GetClosestSize(&width, &height)) ||
        FAILED(transform->GetClosestPixelFormat(&format)) ||
        !::IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ||
        width < static_cast<UINT>(need.width) || height < static_cast<UINT>(need.height)) {
      return std::nullopt;
    }
    return PixelSize{static_cast<int>(width), static_cast<int>(height)};
  }

  // Never enlarges: for a need of 160 x 120, a 4000 x 3000 picture gives 640 x 480, while a 500 x
  // 375 one keeps its full size.
  PixelSize ScalerSize(PixelSize need) const {
    return {std::min(full.width, need.width * kScalerSamples),
            std::min(full.height, need.height * kScalerSamples)};
  }

  // Chains frame, converter and scaler; the pixels are produced when CopyPixels pulls them through
  // at the end, so damaged picture data can surface as late as that call. Converting first lets
  // the scaler work on 24-bit BGR whatever format the frame has.
  DecodedPicture ThroughScaler(PixelSize need) const {
    const PixelSize size = ScalerSize(need);
    win::ComPtr<IWICFormatConverter> converter;
    win::Check(factory->CreateFormatConverter(converter.out()), "creating a format converter");
    win::Check(
        converter->Initialize(frame.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom),
        "converting the picture to 24-bit BGR");
    const auto width = static_cast<UINT>(size.width);
    const auto height = static_cast<UINT>(size.height);
    win::ComPtr<IWICBitmapScaler> scaler;
    win::Check(factory->CreateBitmapScaler(scaler.out()), "creating a scaler");
    win::Check(scaler->Initialize(converter.get(), width, height, WICBitmapInterpolationModeFant),
               "scaling the picture");
    // Rows are packed: 640 x 480 takes a stride of 1920 and 921600 bytes, the width * height * 3
    // that FitDecoded insists on.
    const UINT stride = width * 3;
    std::vector<unsigned char> bgr(static_cast<size_t>(stride) * height);
    win::Check(scaler->CopyPixels(nullptr, stride, static_cast<UINT>(bgr.size()), bgr.data()),
               "decoding the picture");
    return {size.width, size.height, BgrToRgb(std::move(bgr))};
  }
};

// Each step builds on the one before: stream, decoder, frame, size. State is made inside the try
// as well, so that a runtime_error from starting COM or the factory also leaves with the WIC
// prefix.
JpegDecoder::JpegDecoder(const unsigned char* jpeg, size_t size) {
  try {
    if (jpeg == nullptr || size == 0) throw std::runtime_error("no bytes to decode");
    state_ = std::make_unique<State>();
    State& s = *state_;
    win::Check(s.factory->CreateStream(s.stream.out()), "creating a stream");
    // The stream reads the caller's memory in place rather than copying it, which is why the bytes
    // must outlive the decoder.
    win::Check(s.stream->InitializeFromMemory(const_cast<BYTE*>(jpeg), static_cast<DWORD>(size)),
               "reading the bytes");
    // The JPEG decoder, whatever the bytes claim to be.
    win::Check(s.factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, s.decoder.out()),
               "creating the JPEG decoder");
    win::Check(s.decoder->Initialize(s.stream.get(), WICDecodeMetadataCacheOnDemand),
               "reading the JPEG header");
    win::Check(s.decoder->GetFrame(0, s.frame.out()), "reading the JPEG frame");
    UINT width = 0;
    UINT height = 0;
    win::Check(s.frame->GetSize(&width, &height), "reading the picture's size");
    // A JPEG frame header holds each side in 16 bits, so a larger value is no real size. The bound
    // also keeps the casts to int and the later width * 3 in range.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
      throw std::runtime_error("a picture of " + std::to_string(width) + "x" +
                               std::to_string(height));
    }
    s.full = {static_cast<int>(width), static_cast<int>(height)};
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(Failure(error));
  }
}

// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
JpegDecoder::~JpegDecoder() = default;

PixelSize JpegDecoder::Size() const { return state_->full; }

// Puts the same question to TransformSize as Decode does, so the size a caller checks beforehand
// is the one the transform path fills.
PixelSize JpegDecoder::ScaledSize(PixelSize need) const {
  win::ComPtr<IWICBitmapSourceTransform> transform;
  if (const std::optional<PixelSize> scaled = state_->TransformSize(need, transform))
    return *scaled;
  return state_->ScalerSize(need);
}

DecodedPicture JpegDecoder::Decode(PixelSize need) {
  try {
    win::ComPtr<IWICBitmapSourceTransform> transform;
    if (const std::optional<PixelSize> scaled = state_->TransformSize(need, transform)) {
      const auto width = static_cast<UINT>(scaled->width);
      const auto height = static_cast<UINT>(scaled->height);
      const UINT stride = width * 3;
      std::vector<unsigned char> bgr(static_cast<size_t>(stride) * height);
      WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
      // A failure here is not raised but falls through to the scaler. No rotation is asked for,
      // since FitDecoded applies the orientation.
      if (SUCCEEDED(transform->CopyPixels(nullptr, width, height, &format,
                                          WICBitmapTransformRotate0, stride,
                                          static_cast<UINT>(bgr.size()), bgr.data()))) {
        return {scaled->width, scaled->height, BgrToRgb(std::move(bgr))};
      }
    }
    return state_->ThroughScaler(need);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(Failure(error));
  }
}

}  // namespace modulekit
