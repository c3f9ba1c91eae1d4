// Picture identifiers of a camera module: 32-bit values made from each file's path on the card,
// so that a file keeps its identifier from one listing, one module open and one run to the next,
// and every process serving the same card gives a file the same one.
//
// The rules, whichever module allocates:
//  - A path keeps the identifier it was given for the allocator's life, even while it is off the
//    card, so a file that comes back gets it again.
//  - An identifier once given, or reserved, is never given to another path: a host that retries
//    an operation on a picture that is gone can never reach another one.
//  - A path whose first choice is taken tries its next candidate, and so on. Paths come in card
//    order, so with the same files two processes resolve a clash alike.
//
// How the candidates are made differs between the modules and stays so: a host remembers pictures
// by their identifiers (camhost's import history does), and a new rule would make every picture
// a stranger to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace modulekit {

inline constexpr uint32_t kFnvOffsetBasis = 2166136261u;
inline constexpr uint32_t kFnvPrime = 16777619u;

// 32-bit FNV-1a over bytes, continuing from hash.
constexpr uint32_t Fnv1a(std::string_view bytes, uint32_t hash = kFnvOffsetBasis) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return hash;
}

// A path's candidate identifier number attempt (0: its first choice).
using IdCandidate = uint32_t (*)(std::string_view path, uint32_t attempt);

// Keeps identifiers positive.
inline constexpr uint32_t kPositiveIdMask = 0x7FFFFFFF;

// The simulated camera's candidates: the path's FNV-1a cut to 31 bits, then the values after it.
constexpr uint32_t NextAfterPositiveHash(std::string_view path, uint32_t attempt) {
  return (Fnv1a(path) + attempt) & kPositiveIdMask;
}

// The libgphoto2 module's candidates: FNV-1a over the attempt's four bytes (lowest first), then
// the path.
constexpr uint32_t SaltedPathHash(std::string_view path, uint32_t attempt) {
  uint32_t hash = kFnvOffsetBasis;
  for (int shift = 0; shift < 32; shift += 8) {
    hash = (hash ^ ((attempt >> shift) & 0xFFu)) * kFnvPrime;
  }
  return Fnv1a(path, hash);
}

class PictureIdAllocator {
public:
  // reserved: values no picture may have (the source's non-picture child).
  PictureIdAllocator(IdCandidate candidate, std::vector<int32_t> reserved);

  int32_t AssignPath(const std::string& path);
  // One identifier per path, in the given order.
  std::vector<int32_t> Assign(const std::vector<std::string>& paths);

private:
  IdCandidate candidate_;
  std::unordered_map<std::string, int32_t> byPath_;
  std::unordered_set<int32_t> taken_;
};

}  // namespace modulekit
