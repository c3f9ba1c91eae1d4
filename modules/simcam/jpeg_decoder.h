// The system's JPEG decoder: TurboJPEG on Linux, the Windows Imaging Component on Windows. One
// file per decoder (jpeg_decoder_turbo.cpp, jpeg_decoder_wic.cpp); the build picks one.
#pragma once

#include <vector>

#include "modules/simcam/thumbnail_fit.h"

namespace simcam {

struct JpegDecode {
  PixelSize full;          // the picture's own size
  DecodedPicture picture;  // at least NeededDecodeSize of it, at the smallest scale that covers it
};

// Decodes the JPEG, already scaled down as far as the decoder can while still covering what a
// thumbnail of the given orientation needs. Raises an error when it cannot be decoded. The caller
// has run CheckDecodeCost.
JpegDecode DecodeJpegForThumbnail(const std::vector<unsigned char>& jpeg, int orientation);

}  // namespace simcam
