// Thumbnails of JPEG pictures, for every module: the embedded EXIF thumbnail where there is a
// usable one, else a preview the camera made, else the picture itself; each held to the bounds on
// what a decode may cost (jpeg_bounds.h), decoded at a reduced scale by the target's decoder
// (jpeg_decoder.h), and fitted upright by the picture's EXIF orientation (thumbnail_fit.h).
//
// An embedded thumbnail or a camera's preview is stored the way the picture is, as the sensor saw
// it: the picture's orientation turns it upright too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace modulekit {

// What a module can fetch of one picture.
class PictureSource {
public:
  virtual ~PictureSource() = default;
  // EXIF data a camera hands over apart from the picture (the block alone, or the file's first
  // bytes); none when it has no such rendition, and the picture's own first bytes are read for it.
  virtual std::optional<std::vector<unsigned char>> ExifData() { return std::nullopt; }
  // A reduced JPEG the camera made of the picture, stored as the picture is; empty when it has
  // none.
  virtual std::vector<unsigned char> Preview() { return {}; }
  // Appends the picture's bytes after the bytes.size() already read from it, until bytes holds
  // upTo of them or the picture ends. A camera that hands over whole files only reads it whole.
  virtual void ReadPicture(std::vector<unsigned char>& bytes, uint64_t upTo) = 0;
};

// The picture's first bytes read for its EXIF block: only a picture without a usable embedded
// thumbnail is read further.
inline constexpr uint64_t kExifHeadBytes = uint64_t{256} << 10;

// The thumbnail (kThumbnailBytes of RGB) of the picture. Raises JpegTooLarge when the picture is
// beyond the bounds (and is then read no further than its head), std::runtime_error when it
// cannot be decoded, and whatever the source raises.
std::vector<unsigned char> PictureThumbnail(PictureSource& source);

// The thumbnail of one JPEG, turned upright by orientation. Raises JpegTooLarge beyond the bounds,
// before the decoder allocates anything for the picture, std::runtime_error when the bytes are
// no JPEG the decoder can read.
std::vector<unsigned char> JpegThumbnail(const unsigned char* jpeg, size_t size, int orientation);

}  // namespace modulekit
