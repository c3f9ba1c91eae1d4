// Thumbnails of JPEG files: the embedded EXIF thumbnail where there is a usable one, else the
// picture itself, each decoded by the system's decoder (jpeg_decoder.h) and fitted upright.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "modules/simcam/card.h"
#include "modules/simcam/exif_facts.h"
#include "modules/simcam/jpeg_decoder.h"
#include "modules/simcam/jpeg_frame.h"
#include "modules/simcam/thumbnail_fit.h"

namespace simcam {

namespace {

void Append(std::vector<unsigned char>& bytes, ByteStream& file, uint64_t upTo) {
  while (file.Remaining() > 0 && bytes.size() < upTo) {
    std::span<const unsigned char> piece =
        file.Next(static_cast<size_t>(std::min<uint64_t>(upTo - bytes.size(), 1u << 20)));
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
}

// Decodes the JPEG and fits it upright into the thumbnail, centred on black.
std::vector<unsigned char> FitJpeg(const std::vector<unsigned char>& jpeg, int orientation) {
  CheckDecodeCost(jpeg);
  const JpegDecode decode = DecodeJpegForThumbnail(jpeg, orientation);
  return FitDecoded(decode.picture, decode.full.width, decode.full.height, orientation);
}

}  // namespace

std::vector<unsigned char> JpegFileThumbnail(ByteStream& file, const std::string& path) {
  // The EXIF block sits near the start: only a picture without a usable embedded thumbnail is
  // read whole, and one too large to decode is refused before that.
  constexpr uint64_t kHeadBytes = 256u << 10;
  std::vector<unsigned char> bytes;
  Append(bytes, file, kHeadBytes);
  const ExifFacts exif = ReadExif(bytes);
  if (!exif.thumbnail.empty()) {
    try {
      return FitJpeg(exif.thumbnail, exif.orientation);
    } catch (const std::runtime_error&) {
      // A broken embedded thumbnail: the picture itself still serves.
    }
  }
  try {
    CheckDecodeCost(bytes, true);
    Append(bytes, file, UINT64_MAX);
    return FitJpeg(bytes, exif.orientation);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + " (" + path + ")");
  }
}

}  // namespace simcam
