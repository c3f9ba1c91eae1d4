// The digest that tells a picture's copy from what the camera sent: the same bytes give the same
// digest however they arrive, and any changed, added or missing byte gives another.
#include "host/import/content_hash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "host/import/sha256.h"
#include "support/temp_folder.h"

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

// The import history keeps these digests for good: a change to the function, however small,
// changes them and fails here, and then ContentHash::kFunction needs a new number, so that rows of
// the old one are checked again rather than compared.
struct PinnedDigest {
  std::string bytes;
  const char* digest;
};

std::string Counting(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  return bytes;
}

TEST(ContentHashTest, KnownBytesGiveTheDigestsTheHistoryHolds) {
  const PinnedDigest kPinned[] = {
      {"", "1fcc698b17fa852b"},
      {"a", "fa86751d0e480671"},
      {"abc", "b5bd6b97ca3d462e"},
      {std::string(31, 'x'), "610f92d0bc934a13"},
      {std::string(32, 'x'), "fd5ec7c99c20fea9"},
      {std::string(32, '\0'), "017bf86004988115"},
      {Counting(1000), "05cd97a430c5b84c"},
      {Counting(1u << 20), "f61edad852b814ec"},
  };
  EXPECT_EQ(ContentHash::kFunction, 1);
  for (const PinnedDigest& pinned : kPinned) {
    EXPECT_EQ(Digest(pinned.bytes, pinned.bytes.size()), pinned.digest) << pinned.bytes.size();
    EXPECT_EQ(Digest(pinned.bytes, 13), pinned.digest) << pinned.bytes.size();
  }
}

std::string Sha256Of(const std::string& bytes, size_t piece) {
  Sha256 hash;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    hash.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  return hash.Hex();
}

// FIPS 180-2's examples, which every SHA-256 gives.
TEST(Sha256Test, GivesTheStandardsKnownAnswers) {
  const struct {
    std::string bytes;
    const char* digest;
  } kKnown[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& known : kKnown) {
    for (size_t piece : {size_t{1} << 30, size_t{1}, size_t{63}, size_t{64}, size_t{65}}) {
      if (piece == 1 && known.bytes.size() > 1000) continue;
      EXPECT_EQ(Sha256Of(known.bytes, piece), known.digest) << known.bytes.size() << " " << piece;
    }
  }
}

// A file is read once for both digests: each the same as of its bytes in memory.
TEST(ContentHashTest, AFileGivesBothDigestsOfItsBytes) {
  testing_support::TempFolder folder;
  const std::string bytes = Counting((3u << 18) + 5);  // more than one read's worth
  const std::filesystem::path path = std::filesystem::path(folder.path()) / "picture.jpg";
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::optional<FileDigest> digest = DigestFile(path.string());
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->size, bytes.size());
  EXPECT_EQ(digest->hash, Digest(bytes, bytes.size()));
  EXPECT_EQ(digest->sha256, Sha256Of(bytes, bytes.size()));
  EXPECT_FALSE(DigestFile((std::filesystem::path(folder.path()) / "gone.jpg").string()));
}

}  // namespace
}  // namespace host
