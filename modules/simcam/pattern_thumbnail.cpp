// Built without the JPEG libraries: a card file's thumbnail is the pattern of its path's ID.
#include "modules/simcam/card.h"
#include "modules/simcam/picture_ids.h"

namespace simcam {

std::vector<unsigned char> JpegFileThumbnail(ByteStream&, const std::string& path) {
  return PatternThumbnail(NameHashId(path));
}

}  // namespace simcam
