// Picture IDs of a card folder: made from the file names alone, so that every process serving the
// same folder gives every file the same ID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace simcam {

inline constexpr uint32_t kPictureIdMask = 0x7FFFFFFF;

// FNV-1a over the name's bytes, cut to 31 bits: IDs stay positive.
inline int32_t NameHashId(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (unsigned char byte : name) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return static_cast<int32_t>(hash & kPictureIdMask);
}

// IDs for the names in card order. A name whose hash is taken, by an earlier name or by one of
// the reserved IDs, takes the next free value.
inline std::vector<int32_t> AssignPictureIds(const std::vector<std::string>& names,
                                             const std::vector<int32_t>& reserved) {
  std::unordered_set<int32_t> taken(reserved.begin(), reserved.end());
  std::vector<int32_t> ids;
  ids.reserve(names.size());
  for (const std::string& name : names) {
    uint32_t id = static_cast<uint32_t>(NameHashId(name));
    while (taken.contains(static_cast<int32_t>(id))) id = (id + 1) & kPictureIdMask;
    taken.insert(static_cast<int32_t>(id));
    ids.push_back(static_cast<int32_t>(id));
  }
  return ids;
}

}  // namespace simcam
