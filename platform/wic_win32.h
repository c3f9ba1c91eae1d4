// The Windows Imaging Component from code that may run on any thread of a host: COM started for
// the calling thread for as long as it is needed, interface pointers released by RAII, and the
// imaging factory. Header only, for the simulated camera and camhost, which share no library.
#pragma once

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Decoders that scale while they decode (Windows' JPEG decoder does) offer this interface; Debian's
// mingw-w64 headers do not declare it, so it is declared here as Windows defines it.
#ifndef __IWICBitmapSourceTransform_INTERFACE_DEFINED__
struct IWICBitmapSourceTransform : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rectangle, UINT width, UINT height,
                                               WICPixelFormatGUID* format,
                                               WICBitmapTransformOptions transform, UINT stride,
                                               UINT bufferSize, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                         BOOL* supported) = 0;
};
inline constexpr IID kIidBitmapSourceTransform = {
    0x3b16811b, 0x6a43, 0x4ec9, {0xb7, 0x13, 0x3d, 0x5a, 0x0c, 0x13, 0xb9, 0x40}};
#else
inline constexpr IID kIidBitmapSourceTransform = IID_IWICBitmapSourceTransform;
#endif

namespace platform::win32 {

// An interface pointer that releases what it holds.
template <typename Interface>
class ComPtr {
public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  // For the functions that hand one out; releases what was held before.
  Interface** out() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
    return &pointer_;
  }
  explicit operator bool() const { return pointer_ != nullptr; }

private:
  Interface* pointer_ = nullptr;
};

inline std::string HresultText(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return std::string(what) + " failed (" + code + ")";
}

// Raises an error naming the step when the call failed.
inline void Check(HRESULT result, const char* what) {
  if (FAILED(result)) throw std::runtime_error(HresultText(what, result));
}

// COM on the calling thread for the object's life. A thread the host has already put in a
// single-threaded apartment (RPC_E_CHANGED_MODE) keeps it: WIC works there too, and the apartment
// is the host's to end, so only a start of our own is undone.
class ComApartment {
public:
  ComApartment() {
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (result == RPC_E_CHANGED_MODE) return;
    Check(result, "CoInitializeEx");
    started_ = true;  // S_OK, or S_FALSE when already started: each success is undone once
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (started_) ::CoUninitialize();
  }

private:
  bool started_ = false;
};

inline ComPtr<IWICImagingFactory> CreateImagingFactory() {
  ComPtr<IWICImagingFactory> factory;
  Check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())),
        "creating the WIC imaging factory");
  return factory;
}

// Encodes width x height pixels of RGB (rows top first, no padding) with the encoder of the
// container format (GUID_ContainerFormatJpeg, ...Png) into the bytes of a file. setOptions writes
// the frame's encoder options into its property bag. Run inside a ComApartment.
inline std::vector<unsigned char> EncodeRgb(IWICImagingFactory* factory, const GUID& container,
                                            int width, int height, const unsigned char* rgb,
                                            const std::function<void(IPropertyBag2*)>& setOptions) {
  ComPtr<IStream> stream;
  Check(::CreateStreamOnHGlobal(nullptr, TRUE, stream.out()), "CreateStreamOnHGlobal");
  ComPtr<IWICBitmapEncoder> encoder;
  Check(factory->CreateEncoder(container, nullptr, encoder.out()), "creating the WIC encoder");
  Check(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), "starting the WIC encoder");
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  Check(encoder->CreateNewFrame(frame.out(), options.out()), "making the WIC frame");
  if (setOptions) setOptions(options.get());
  Check(frame->Initialize(options.get()), "starting the WIC frame");
  Check(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)), "setting its size");
  // Blue-green-red is what every WIC encoder takes; the encoder says which format it will write.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  Check(frame->SetPixelFormat(&format), "setting its pixel format");
  if (!::IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    throw std::runtime_error("the WIC encoder takes no 24-bit BGR pixels");
  }
  // A band of rows at a time, so a large image needs no second copy of itself.
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  constexpr int kBandRows = 64;
  std::vector<unsigned char> band(rowBytes * kBandRows);
  for (int top = 0; top < height; top += kBandRows) {
    const int rows = std::min(kBandRows, height - top);
    const unsigned char* from = rgb + rowBytes * top;
    for (size_t i = 0; i < rowBytes * rows; i += 3) {
      band[i] = from[i + 2];
      band[i + 1] = from[i + 1];
      band[i + 2] = from[i];
    }
    Check(frame->WritePixels(static_cast<UINT>(rows), static_cast<UINT>(rowBytes),
                             static_cast<UINT>(rowBytes * rows), band.data()),
          "writing the pixels");
  }
  Check(frame->Commit(), "finishing the WIC frame");
  Check(encoder->Commit(), "finishing the WIC file");

  STATSTG facts{};
  Check(stream->Stat(&facts, STATFLAG_NONAME), "measuring the encoded bytes");
  HGLOBAL memory = nullptr;
  Check(::GetHGlobalFromStream(stream.get(), &memory), "GetHGlobalFromStream");
  const void* bytes = ::GlobalLock(memory);
  if (bytes == nullptr) throw std::runtime_error("GlobalLock failed on the encoded bytes");
  const auto* first = static_cast<const unsigned char*>(bytes);
  std::vector<unsigned char> file(first, first + facts.cbSize.QuadPart);
  ::GlobalUnlock(memory);
  return file;
}

// Writes one encoder option; false when this encoder has no such option.
inline bool WriteOption(IPropertyBag2* options, const wchar_t* name, VARIANT value) {
  PROPBAG2 option{};
  option.pstrName = const_cast<LPOLESTR>(name);
  return SUCCEEDED(options->Write(1, &option, &value));
}

}  // namespace platform::win32
