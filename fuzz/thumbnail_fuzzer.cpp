// Fuzz target: the camera modules' shared thumbnailer over this target's decoder, on the input as
// a JPEG file read piece by piece and, after its first byte (an orientation), as a camera's
// rendition. Whatever the bytes, it gives a thumbnail of the contract's size or refuses with an
// error; a picture claiming more than the bounds allow is refused before it is decoded (the
// fuzzer's memory limit catches one that is not).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "modules/kit/jpeg_thumbnail.h"
#include "modules/kit/thumbnail_fit.h"

namespace {

class InputSource : public modulekit::PictureSource {
public:
  InputSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void ReadPicture(std::vector<unsigned char>& bytes, uint64_t upTo) override {
    const size_t end = static_cast<size_t>(std::min<uint64_t>(upTo, size_));
    if (bytes.size() < end) bytes.insert(bytes.end(), data_ + bytes.size(), data_ + end);
  }

private:
  const uint8_t* data_;
  size_t size_;
};

void Check(const std::vector<unsigned char>& thumbnail, const char* entry) {
  if (thumbnail.size() != modulekit::kThumbnailBytes) {
    std::fprintf(stderr, "%s gave a thumbnail of %zu bytes\n", entry, thumbnail.size());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputSource source(data, size);
  try {
    Check(modulekit::PictureThumbnail(source), "PictureThumbnail");
  } catch (const std::runtime_error&) {
    // Refused: no JPEG, or beyond the bounds.
  }
  if (size == 0) return 0;
  // The picture's copy, so that a read past the rendition is caught.
  const std::vector<unsigned char> rendition(data + 1, data + size);
  try {
    Check(modulekit::JpegThumbnail(rendition.data(), rendition.size(), data[0] % 10),
          "JpegThumbnail");
  } catch (const std::runtime_error&) {
  }
  return 0;
}
