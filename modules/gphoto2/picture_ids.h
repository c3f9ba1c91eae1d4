// Picture identifiers: 32-bit values derived from each file's path on the camera, so that a file
// keeps its identifier across refreshes and across runs, and never shared by two files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace gphoto2_module {

// FNV-1a over the salt's four bytes, then the path. Salt 0 is a file's first choice; a file whose
// first choice is taken tries salts 1, 2, ... in turn.
constexpr uint32_t PathHash(std::string_view path, uint32_t salt) {
  uint32_t hash = 2166136261u;
  for (int shift = 0; shift < 32; shift += 8) {
    hash = (hash ^ ((salt >> shift) & 0xFFu)) * 16777619u;
  }
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

class PictureIdAllocator {
public:
  // reserved: values no picture may have (the source's non-picture child).
  explicit PictureIdAllocator(std::vector<int32_t> reserved);

  // One identifier per path, in the given order. A path seen before keeps its identifier for the
  // allocator's life, even while it is absent, so a file that comes back gets it again and no
  // other file takes it meanwhile. A new path gets its first free hash; the caller passes paths in
  // a stable order, so with the same files two runs resolve a collision the same way.
  std::vector<int32_t> Assign(const std::vector<std::string>& paths);

private:
  std::unordered_map<std::string, int32_t> byPath_;
  std::unordered_set<int32_t> taken_;
};

}  // namespace gphoto2_module
