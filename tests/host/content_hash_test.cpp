// The digest that tells a picture's copy from what the camera sent: the same bytes give the same
// digest however they arrive, and any changed, added or missing byte gives another.
#include "host/import/content_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace host {
namespace {

std::string Digest(const std::string& bytes, size_t piece) {
  ContentHash hash;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    hash.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return hash.Hex();
}

TEST(ContentHashTest, TheSameBytesInAnyPiecesGiveTheSameDigest) {
  std::mt19937 random(3);
  std::string bytes(1000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  const std::string whole = Digest(bytes, bytes.size());
  for (size_t piece : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 999u}) {
    EXPECT_EQ(Digest(bytes, piece), whole) << piece;
  }
}

TEST(ContentHashTest, AnyChangedAddedOrMissingByteChangesTheDigest) {
  std::mt19937 random(5);
  std::string bytes(257, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::set<std::string> digests = {Digest(bytes, bytes.size())};
  size_t variants = 1;
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    digests.insert(Digest(changed, changed.size()));
    ++variants;
  }
  // Trailing zero bytes, which a digest of the words alone would not see, and a missing byte.
  for (const std::string& other : {bytes + std::string(1, '\0'), bytes + std::string(8, '\0'),
                                   bytes.substr(0, bytes.size() - 1), std::string(),
                                   std::string(1, '\0'), std::string(32, '\0')}) {
    digests.insert(Digest(other, 16));
    ++variants;
  }
  EXPECT_EQ(digests.size(), variants);
}

}  // namespace
}  // namespace host
