// A 64-bit digest of a file's bytes or of a block in memory, as 16 hexadecimal digits: how the
// import history recognises a picture's content and a thumbnail, and how a moved picture's copy is
// checked against what the camera sent. Not for defence against someone forging files.
//
// FNV-1a's multiply-and-xor over 64-bit little-endian words, in four lanes so that a core works
// on several words at once, mixed at the end: several gigabytes a second, where the byte-wise
// original manages one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace host {

class ContentHash {
public:
  // Which function this is, recorded beside every digest the import history keeps: a history row
  // written by another one is checked again (its saved file read and digested anew) rather than
  // compared. Any change to the digests this class gives needs a new number.
  static constexpr int kFunction = 1;

  void Add(const void* bytes, size_t size);
  std::string Hex() const;

private:
  static constexpr size_t kLanes = 4;
  static constexpr size_t kBlockBytes = kLanes * 8;
  void AddBlock(const unsigned char* block);

  std::array<uint64_t, kLanes> lanes_{0xcbf29ce484222325ull, 0x84222325cbf29ce4ull,
                                      0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full};
  std::array<unsigned char, kBlockBytes> pending_{};
  size_t pendingBytes_ = 0;
  uint64_t total_ = 0;
};

struct FileDigest {
  std::string hash;    // ContentHash, for the history's lookups
  std::string sha256;  // for the user's own checks (sha256sum)
  uint64_t size = 0;
};

// The file's digests and size, read once through to its end; nothing when it cannot be read.
std::optional<FileDigest> DigestFile(const std::string& path);

// Whether two files of the same size have the same bytes; false when either cannot be read.
bool SameBytes(const std::string& one, const std::string& other);

}  // namespace host
