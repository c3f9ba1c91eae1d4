// The system's JPEG decoder: libjpeg-turbo on Linux, the Windows Imaging Component on Windows. One
// file per decoder (jpeg_decoder_turbo.cpp, jpeg_decoder_wic.cpp); the build picks one. It only
// decodes: the bounds, the choice of what to decode and the fitting are the thumbnailer's
// (jpeg_thumbnail.h), the same on every target.
#pragma once

#include <cstddef>
#include <memory>

#include "modules/kit/thumbnail_fit.h"

namespace modulekit {

class JpegDecoder {
public:
  // Reads the header; raises std::runtime_error when the bytes are no JPEG the decoder can read.
  // The bytes must outlive the decoder.
  JpegDecoder(const unsigned char* jpeg, size_t size);
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // The picture's own size, as the header gives it.
  PixelSize Size() const;
  // The size Decode gives for need: the smallest the decoder can scale to while still covering
  // need, or the nearest to it when none covers.
  PixelSize ScaledSize(PixelSize need) const;
  // The picture decoded at ScaledSize(need); raises std::runtime_error when it cannot be.
  DecodedPicture Decode(PixelSize need);

private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace modulekit
