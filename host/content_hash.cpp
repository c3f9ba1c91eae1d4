/*
 * Computes a 64-bit FNV-1a hash over bytes added in pieces, and digests a file by feeding it
 * through in chunks.
 */
#include "host/content_hash.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace host {
namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr size_t kReadChunkBytes = 1u << 20;

}  // namespace

void ContentHash::Add(const void* bytes, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  uint64_t state = state_;
  // The exclusive or comes before the multiplication, which wraps at 64 bits; the other order
  // would change every digest.
  for (size_t i = 0; i < size; ++i) state = (state ^ at[i]) * kFnvPrime;
  state_ = state;
}

std::string ContentHash::Hex() const {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(state_));
  return text;
}

std::optional<FileDigest> DigestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> chunk(kReadChunkBytes);
  ContentHash hash;
  FileDigest digest;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<size_t>(in.gcount());
    hash.Add(chunk.data(), got);
    digest.size += got;
  }
  // The last, short read also ends the loop, with its bytes counted; any other end is a read
  // error.
  if (!in.eof()) return std::nullopt;
  digest.hash = hash.Hex();
  return digest;
}

}  // namespace host
