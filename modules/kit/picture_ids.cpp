/*
 * Gives each new path the first of its candidates not yet in the taken set, which starts out with
 * the reserved values, and remembers the pair so that later calls return it.
 */
#include "modules/kit/picture_ids.h"

namespace modulekit {

PictureIdAllocator::PictureIdAllocator(IdCandidate candidate, std::vector<int32_t> reserved)
    : candidate_(candidate), taken_(reserved.begin(), reserved.end()) {}

int32_t PictureIdAllocator::AssignPath(const std::string& path) {
  auto known = byPath_.find(path);
  if (known != byPath_.end()) return known->second;
  int32_t id = 0;
  for (uint32_t attempt = 0;; ++attempt) {
    id = static_cast<int32_t>(candidate_(path, attempt));
    // The insert tests and claims the identifier in one step.
    if (taken_.insert(id).second) break;
  }
  byPath_.emplace(path, id);
  return id;
}

std::vector<int32_t> PictureIdAllocator::Assign(const std::vector<std::string>& paths) {
  std::vector<int32_t> ids;
  ids.reserve(paths.size());
  for (const std::string& path : paths) ids.push_back(AssignPath(path));
  return ids;
}

}  // namespace modulekit
