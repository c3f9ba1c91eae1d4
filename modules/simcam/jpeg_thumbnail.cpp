// Thumbnails of card files, made by the modules' shared thumbnailer from the file's bytes as far
// as it asks for them.
#include "modules/kit/jpeg_thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "modules/simcam/card.h"
#include "modules/simcam/thumbnail_fit.h"

namespace simcam {

namespace {

class CardFileSource : public modulekit::PictureSource {
public:
  explicit CardFileSource(ByteStream& file) : file_(file) {}

  void ReadPicture(std::vector<unsigned char>& bytes, uint64_t upTo) override {
    while (file_.Remaining() > 0 && bytes.size() < upTo) {
      std::span<const unsigned char> piece =
          file_.Next(static_cast<size_t>(std::min<uint64_t>(upTo - bytes.size(), 1u << 20)));
      bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
  }

private:
  ByteStream& file_;
};

}  // namespace

std::vector<unsigned char> JpegFileThumbnail(ByteStream& file, const std::string& path) {
  CardFileSource source(file);
  try {
    return modulekit::PictureThumbnail(source);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string("simcam: ") + error.what() + " (" + path + ")");
  }
}

}  // namespace simcam
