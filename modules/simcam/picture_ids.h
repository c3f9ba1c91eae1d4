// Picture IDs of a card folder, made from each file's path on the card by the modules' shared
// allocator (modules/kit/picture_ids.h) with the simulated camera's own candidates.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/kit/picture_ids.h"

namespace simcam {

// A path's first choice: FNV-1a over its bytes, cut to 31 bits.
inline int32_t NameHashId(std::string_view name) {
  return static_cast<int32_t>(modulekit::NextAfterPositiveHash(name, 0));
}

class PictureIdAllocator : public modulekit::PictureIdAllocator {
public:
  explicit PictureIdAllocator(std::vector<int32_t> reserved)
      : modulekit::PictureIdAllocator(modulekit::NextAfterPositiveHash, std::move(reserved)) {}
};

}  // namespace simcam
