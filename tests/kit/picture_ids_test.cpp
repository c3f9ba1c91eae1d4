#include "modules/kit/picture_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace modulekit {
namespace {

// Every path's candidates are 0, 1, 2, ...: every path clashes with every other.
constexpr uint32_t AllClash(std::string_view, uint32_t attempt) { return attempt; }

struct Rule {
  const char* what;
  IdCandidate candidate;
};
const Rule kRules[] = {
    {"the simulated camera's", NextAfterPositiveHash},
    {"the libgphoto2 module's", SaltedPathHash},
    {"one where every path clashes", AllClash},
};

int32_t Candidate(const Rule& rule, const std::string& path, uint32_t attempt) {
  return static_cast<int32_t>(rule.candidate(path, attempt));
}

TEST(PictureIds, APathKeepsItsIdentifierAndAReservedValueIsNeverGiven) {
  const std::string a = "DCIM/100TEST/A.JPG";
  const std::string b = "DCIM/100TEST/B.JPG";
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.what);
    // a's first choice is reserved: it takes its second.
    PictureIdAllocator allocator(rule.candidate, {Candidate(rule, a, 0)});
    const int32_t first = allocator.AssignPath(a);
    EXPECT_EQ(first, Candidate(rule, a, 1));
    const std::vector<int32_t> both = allocator.Assign({b, a});
    EXPECT_EQ(both[1], first);
    EXPECT_NE(both[0], first);
    EXPECT_NE(both[0], Candidate(rule, a, 0));
    EXPECT_EQ(allocator.Assign({a, b}), (std::vector<int32_t>{first, both[0]}));
  }
}

TEST(PictureIds, AGonePathsIdentifierIsNeverGivenToAnother) {
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.what);
    PictureIdAllocator allocator(rule.candidate, {});
    std::vector<int32_t> given;
    // Each listing holds one path only: the others are gone from the card, yet keep theirs.
    for (int i = 0; i < 50; ++i) {
      const int32_t id = allocator.AssignPath("P" + std::to_string(i));
      for (int32_t earlier : given) ASSERT_NE(id, earlier) << i;
      given.push_back(id);
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(allocator.AssignPath("P" + std::to_string(i)), given[i]);
  }
  // Clashing paths take the candidates in the order they came.
  PictureIdAllocator allocator(AllClash, {1});
  EXPECT_EQ(allocator.Assign({"x", "y", "z"}), (std::vector<int32_t>{0, 2, 3}));
}

TEST(PictureIds, EachModuleKeepsTheIdentifiersItAlwaysGave) {
  // FNV-1a's own values: "" is the offset basis, "a" 0xE40C292C.
  EXPECT_EQ(Fnv1a(""), 0x811C9DC5u);
  EXPECT_EQ(Fnv1a("a"), 0xE40C292Cu);
  // The simulated camera: positive, then the values after it, round past the largest.
  EXPECT_EQ(NextAfterPositiveHash("a", 0), 0x640C292Cu);
  EXPECT_EQ(NextAfterPositiveHash("a", 1), 0x640C292Du);
  EXPECT_EQ(NextAfterPositiveHash("a", kPositiveIdMask - 0x640C292Cu + 1), 0u);
  // The libgphoto2 module: the salt's four bytes, then the path.
  EXPECT_EQ(SaltedPathHash("", 0), 0x4b95f515u);
  EXPECT_EQ(SaltedPathHash("/DCIM/A.JPG", 0), 0x9dec4634u);
  EXPECT_EQ(SaltedPathHash("/DCIM/A.JPG", 1), 0xee94db5fu);
}

}  // namespace
}  // namespace modulekit
