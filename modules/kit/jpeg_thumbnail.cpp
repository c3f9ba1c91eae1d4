#include "modules/kit/jpeg_thumbnail.h"

#include <stdexcept>

#include "modules/kit/exif_facts.h"
#include "modules/kit/jpeg_bounds.h"
#include "modules/kit/jpeg_decoder.h"
#include "modules/kit/thumbnail_fit.h"

namespace modulekit {

namespace {

// A reduced rendition that does not decode, or is beyond the bounds, leaves the picture itself.
std::optional<std::vector<unsigned char>> TryRendition(const std::vector<unsigned char>& jpeg,
                                                       int orientation) {
  if (jpeg.empty()) return std::nullopt;
  try {
    return JpegThumbnail(jpeg.data(), jpeg.size(), orientation);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<unsigned char> JpegThumbnail(const unsigned char* jpeg, size_t size, int orientation) {
  // The markers first, so that a bomb never reaches the decoder; then the size the decoder
  // believes, which the markers' reading may not have found.
  if (const std::optional<JpegLayout> layout = ReadJpegLayout(jpeg, size)) {
    CheckDecodeCost(*layout);
  }
  JpegDecoder decoder(jpeg, size);
  const PixelSize full = decoder.Size();
  CheckDecodeCost(LayoutToJudge(jpeg, size, full));
  // The smallest decoded size that still covers the fitted box: less to decode, nothing lost.
  const PixelSize need = NeededDecodeSize(full.width, full.height, orientation);
  CheckDecodedSize(decoder.ScaledSize(need));
  return FitDecoded(decoder.Decode(need), full.width, full.height, orientation);
}

std::vector<unsigned char> PictureThumbnail(PictureSource& source) {
  std::vector<unsigned char> picture;
  const std::optional<std::vector<unsigned char>> exif = source.ExifData();
  if (!exif) source.ReadPicture(picture, kExifHeadBytes);
  const ExifFacts facts = exif ? ReadExifData(exif->data(), exif->size()) : ReadExif(picture);
  if (auto thumbnail = TryRendition(facts.thumbnail, facts.orientation)) return *thumbnail;
  if (auto thumbnail = TryRendition(source.Preview(), facts.orientation)) return *thumbnail;

  // One too large to decode is refused by its head, before the rest is read.
  if (picture.empty()) source.ReadPicture(picture, kExifHeadBytes);
  CheckHeadCost(picture.data(), picture.size());
  source.ReadPicture(picture, UINT64_MAX);
  // The picture's own EXIF block is the one its orientation is read from.
  const int orientation = exif ? ReadExif(picture).orientation : facts.orientation;
  return JpegThumbnail(picture.data(), picture.size(), orientation);
}

}  // namespace modulekit
