// A 64-bit digest of a file's bytes or of a block in memory, as 16 hexadecimal digits: how the
// import history recognises a picture's content and a thumbnail, and how a moved picture's copy is
// checked against what the camera sent. Not for defence against someone forging files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace host {

class ContentHash {
public:
  void Add(const void* bytes, size_t size);
  std::string Hex() const;

private:
  uint64_t state_ = 0xcbf29ce484222325ull;  // FNV-1a's offset basis
};

struct FileDigest {
  std::string hash;
  uint64_t size = 0;
};

// The file's digest and size read through to its end; nothing when it cannot be read.
std::optional<FileDigest> DigestFile(const std::string& path);

}  // namespace host
