// The gallery's thumbnail cache alone: what it keeps within its size, and for which reading of the
// camera's list.
#include "host/gallery/thumbnail_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::shared_ptr<const std::string> Png(size_t size, char fill) {
  return std::make_shared<const std::string>(size, fill);
}

TEST(ThumbnailCacheTest, TheOldestGoFirstOnceTheCacheIsFullAndAForgottenOneFreesItsRoom) {
  host::ThumbnailCache cache(10);
  cache.NewReading(1);
  cache.Keep("a", Png(4, 'a'), 1);
  cache.Keep("b", Png(4, 'b'), 1);
  ASSERT_NE(cache.Find("a"), nullptr);
  cache.Keep("c", Png(4, 'c'), 1);
  EXPECT_EQ(cache.Find("a"), nullptr) << "the oldest goes when the cache is over its size";
  ASSERT_NE(cache.Find("b"), nullptr);
  EXPECT_EQ(*cache.Find("c"), std::string(4, 'c'));

  // A second keep of the same picture changes nothing: the first one stays, counted once.
  cache.Keep("c", Png(4, 'x'), 1);
  EXPECT_EQ(*cache.Find("c"), std::string(4, 'c'));

  cache.Forget({"b", "unknown"});
  EXPECT_EQ(cache.Find("b"), nullptr);
  cache.Keep("d", Png(6, 'd'), 1);
  EXPECT_NE(cache.Find("c"), nullptr) << "the forgotten one's room is free again";
  EXPECT_NE(cache.Find("d"), nullptr);

  // One larger than the whole cache is not kept.
  cache.Keep("e", Png(11, 'e'), 1);
  EXPECT_EQ(cache.Find("e"), nullptr);
}

TEST(ThumbnailCacheTest, OnlyThumbnailsOfTheCurrentReadingAreKept) {
  struct Case {
    const char* what;
    uint64_t fetchedFor;
    bool kept;
  };
  const Case cases[] = {
      {"fetched for this reading", 2, true},
      {"fetched for the one before", 1, false},
      {"fetched for none yet made", 3, false},
  };
  for (const Case& keepCase : cases) {
    SCOPED_TRACE(keepCase.what);
    host::ThumbnailCache cache;
    cache.NewReading(1);
    cache.Keep("old", Png(4, 'o'), 1);
    cache.NewReading(2);
    EXPECT_EQ(cache.Find("old"), nullptr) << "a new reading lets the old ones go";
    cache.Keep("id", Png(4, 'i'), keepCase.fetchedFor);
    EXPECT_EQ(cache.Find("id") != nullptr, keepCase.kept);
  }
}

}  // namespace
