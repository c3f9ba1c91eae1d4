// Picture IDs of a card folder: made from each file's path on the card, so that every process
// serving the same folder gives a file the same ID, and a file keeps its ID from one listing and
// one module open to the next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace simcam {

inline constexpr uint32_t kPictureIdMask = 0x7FFFFFFF;

// FNV-1a over the path's bytes, cut to 31 bits: IDs stay positive.
inline int32_t NameHashId(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (unsigned char byte : name) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return static_cast<int32_t>(hash & kPictureIdMask);
}

// Gives each path its ID. A path keeps the ID it was given for the allocator's life, even while
// it is off the card, and no other path is ever given it: a host that retries an operation on a
// picture that is gone can never reach another one. A path whose hash is taken takes the next free
// value; paths come in card order, so with the same files two processes resolve a clash alike.
class PictureIdAllocator {
public:
  explicit PictureIdAllocator(std::vector<int32_t> reserved)
      : taken_(reserved.begin(), reserved.end()) {}

  int32_t Assign(const std::string& path) {
    auto known = byPath_.find(path);
    if (known != byPath_.end()) return known->second;
    uint32_t id = static_cast<uint32_t>(NameHashId(path));
    while (!taken_.insert(static_cast<int32_t>(id)).second) id = (id + 1) & kPictureIdMask;
    byPath_.emplace(path, static_cast<int32_t>(id));
    return static_cast<int32_t>(id);
  }

private:
  std::unordered_map<std::string, int32_t> byPath_;
  std::unordered_set<int32_t> taken_;
};

}  // namespace simcam
