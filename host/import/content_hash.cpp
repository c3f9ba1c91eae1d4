/*
 * Computes a fast 64-bit digest of bytes fed in pieces, and reads files to digest or compare them.
 * ContentHash runs whole 32-byte blocks through four lanes and keeps the remainder pending until
 * more bytes come or Hex folds it in. DigestFile feeds each chunk to this hash and to SHA-256, so
 * one reading of the file yields both.
 */
#include "host/import/content_hash.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "host/import/sha256.h"

namespace host {
namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr size_t kReadChunkBytes = 256u << 10;

// Gives the same word on any machine, and so the same digest: the bytes 01 02 followed by six
// zeros are 0x0201. memcpy also allows an address that is not aligned.
uint64_t LittleEndianWord(const unsigned char* bytes) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, bytes, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
  }
  return word;
}

// MurmurHash3's finaliser: every bit of the lanes reaches every bit of the digest.
uint64_t Mix(uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdull;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ull;
  value ^= value >> 33;
  return value;
}

}  // namespace

void ContentHash::AddBlock(const unsigned char* block) {
  for (size_t lane = 0; lane < kLanes; ++lane) {
    lanes_[lane] = (lanes_[lane] ^ LittleEndianWord(block + lane * 8)) * kFnvPrime;
  }
}

// The digest does not depend on how the bytes are split. Adding 20 and then 50 bytes leaves 20
// pending, takes 12 to fill that block, runs one more whole block and keeps the last 6.
void ContentHash::Add(const void* bytes, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  total_ += size;
  if (pendingBytes_ > 0) {
    const size_t taken = std::min(size, kBlockBytes - pendingBytes_);
    std::memcpy(pending_.data() + pendingBytes_, at, taken);
    pendingBytes_ += taken;
    at += taken;
    size -= taken;
    // Still short of a block: going on would reset pendingBytes_ to 0 and lose what is held.
    if (pendingBytes_ < kBlockBytes) return;
    AddBlock(pending_.data());
    pendingBytes_ = 0;
  }
  for (; size >= kBlockBytes; at += kBlockBytes, size -= kBlockBytes) AddBlock(at);
  std::memcpy(pending_.data(), at, size);
  pendingBytes_ = size;
}

std::string ContentHash::Hex() const {
  // The bytes short of a block, then the length, so that trailing zero bytes count.
  uint64_t digest = total_ * kFnvPrime;
  for (size_t i = 0; i < pendingBytes_; ++i) digest = (digest ^ pending_[i]) * kFnvPrime;
  // Each step mixes in the result of the one before, so the order of the lanes counts too.
  for (const uint64_t lane : lanes_) digest = Mix(digest ^ Mix(lane));
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
  return text;
}

std::optional<FileDigest> DigestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Not zeroed: every byte used is read first.
  const std::unique_ptr<char[]> chunk(new char[kReadChunkBytes]);
  ContentHash hash;
  Sha256 sha256;
  FileDigest digest;
  while (in) {
    in.read(chunk.get(), static_cast<std::streamsize>(kReadChunkBytes));
    const auto got = static_cast<size_t>(in.gcount());
    hash.Add(chunk.get(), got);
    sha256.Add(chunk.get(), got);
    digest.size += got;
  }
  // The loop also ends on a read error. Only reaching the end of the file makes the digests
  // complete; an empty file does so at once, with size 0.
  if (!in.eof()) return std::nullopt;
  digest.hash = hash.Hex();
  digest.sha256 = sha256.Hex();
  return digest;
}

bool SameBytes(const std::string& one, const std::string& other) {
  constexpr size_t kCompareChunkBytes = 1u << 20;
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  if (!a || !b) return false;
  std::vector<char> left(kCompareChunkBytes), right(kCompareChunkBytes);
  for (;;) {
    a.read(left.data(), static_cast<std::streamsize>(left.size()));
    b.read(right.data(), static_cast<std::streamsize>(right.size()));
    if (a.gcount() != b.gcount()) return false;
    if (!std::equal(left.begin(), left.begin() + a.gcount(), right.begin())) return false;
    // A file of exactly 1 MiB fills the first read without meeting its end; the second round gets
    // 0 bytes from both, each now at its end, and the answer is true.
    if (a.gcount() == 0 || !a || !b) return a.eof() == b.eof();
  }
}

}  // namespace host
