/*
 * Gives each path a 32-bit identifier hashed from the path itself and remembers it, so the same
 * path gets the same identifier on every later call.
 */
#include "modules/gphoto2/picture_ids.h"

namespace gphoto2_module {

PictureIdAllocator::PictureIdAllocator(std::vector<int32_t> reserved)
    : taken_(reserved.begin(), reserved.end()) {}

std::vector<int32_t> PictureIdAllocator::Assign(const std::vector<std::string>& paths) {
  std::vector<int32_t> ids;
  ids.reserve(paths.size());
  for (const std::string& path : paths) {
    auto known = byPath_.find(path);
    if (known != byPath_.end()) {
      ids.push_back(known->second);
      continue;
    }
    int32_t id = 0;
    for (uint32_t salt = 0;; ++salt) {
      id = static_cast<int32_t>(PathHash(path, salt));
      // The insert fails for a reserved value or another path's identifier, and the next salt is
      // tried.
      if (taken_.insert(id).second) break;
    }
    byPath_.emplace(path, id);
    ids.push_back(id);
  }
  return ids;
}

}  // namespace gphoto2_module
