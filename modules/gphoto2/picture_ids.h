// Picture identifiers of the camera's files, made from each file's path by the modules' shared
// allocator (modules/kit/picture_ids.h) with this module's own candidates.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/kit/picture_ids.h"

namespace gphoto2_module {

// FNV-1a over the salt's four bytes, then the path. Salt 0 is a file's first choice; a file whose
// first choice is taken tries salts 1, 2, ... in turn.
constexpr uint32_t PathHash(std::string_view path, uint32_t salt) {
  return modulekit::SaltedPathHash(path, salt);
}

class PictureIdAllocator : public modulekit::PictureIdAllocator {
public:
  // reserved: values no picture may have (the source's non-picture child).
  explicit PictureIdAllocator(std::vector<int32_t> reserved)
      : modulekit::PictureIdAllocator(modulekit::SaltedPathHash, std::move(reserved)) {}
};

}  // namespace gphoto2_module
