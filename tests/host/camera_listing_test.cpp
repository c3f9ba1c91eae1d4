// The gallery's listing alone: which marks a new reading of the camera's list starts with.
#include "host/gallery/camera_listing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using host::Mark;
using nlohmann::json;

host::PictureEntry Picture(const std::string& id, const std::string& name) {
  host::PictureEntry picture;
  picture.id = id;
  picture.name = name;
  picture.fileName = name;
  return picture;
}

// The listing after a first reading of five pictures, all but the last checked.
void ReadAndCheckFirst(host::CameraListing& listing) {
  // The identifiers and names here are what the rows of kRereads are matched against, so a change
  // in one list has to be carried into the other.
  const std::vector<host::PictureEntry> first = {Picture("1", "a.jpg"), Picture("2", "b.jpg"),
                                                 Picture("3", "c.jpg"), Picture("4", "d.jpg"),
                                                 Picture("5", "e.jpg")};
  const uint64_t version =
      listing.Replace(first, std::vector<Mark>(first.size(), Mark::kUnchecked), std::string());
  // The limit of 4 is what leaves the fifth picture unchecked.
  const std::vector<host::ListedPicture> unchecked = listing.Unchecked(version, 4);
  ASSERT_EQ(unchecked.size(), 4u);
  // The marks go by position: pictures 1, 3 and 4 become imported and 2 new. The version names the
  // reading these results belong to.
  listing.SetChecked(version, unchecked,
                     {Mark::kImported, Mark::kNew, Mark::kImported, Mark::kImported});
  // A page of no pictures still carries the count of unchecked ones, here picture 5 alone.
  ASSERT_EQ(listing.Page(0, 0).checking, 1u);
}

// One picture of the second reading with the mark it should end up with. In JSON, true stands for
// imported, false for new and null for not yet checked.
struct Reread {
  const char* what;
  host::PictureEntry picture;
  Mark fresh;  // as the history's cheap rule marks it in the new reading
  json kept;   // its mark when the reading only lets the plug-in's copies go
};

// A mark is kept only when identifier and name both match and the fresh mark is unchecked. Picture
// 4 was imported, but its fresh mark kNew wins, so false is expected.
const std::vector<Reread> kRereads = {
    {"same identifier and name, imported", Picture("1", "a.jpg"), Mark::kUnchecked, true},
    {"same identifier and name, new", Picture("2", "b.jpg"), Mark::kUnchecked, false},
    {"renamed", Picture("3", "c2.jpg"), Mark::kUnchecked, json()},
    {"another identifier for a known name", Picture("9", "a.jpg"), Mark::kUnchecked, json()},
    {"the history no longer may know it", Picture("4", "d.jpg"), Mark::kNew, false},
    {"not yet checked", Picture("5", "e.jpg"), Mark::kUnchecked, json()},
    {"new on the card", Picture("6", "f.jpg"), Mark::kUnchecked, json()},
};

std::vector<host::PictureEntry> RereadPictures() {
  std::vector<host::PictureEntry> pictures;
  for (const Reread& row : kRereads) pictures.push_back(row.picture);
  return pictures;
}

std::vector<Mark> RereadMarks() {
  std::vector<Mark> marks;
  for (const Reread& row : kRereads) marks.push_back(row.fresh);
  return marks;
}

TEST(CameraListingTest, AReadingOnlyToLetCopiesGoKeepsTheMarksOfPicturesOfTheSameIdAndName) {
  host::CameraListing listing;
  ReadAndCheckFirst(listing);
  const uint64_t before = listing.version();
  const uint64_t version =
      listing.ReplaceKeepingChecked(RereadPictures(), RereadMarks(), std::string());
  EXPECT_GT(version, before) << "the page has to start its grid over on another reading";
  const host::ListingPage page = listing.Page(0, kRereads.size());
  ASSERT_EQ(page.pictures.size(), kRereads.size());
  size_t unchecked = 0;
  for (size_t i = 0; i < kRereads.size(); ++i) {
    SCOPED_TRACE(kRereads[i].what);
    EXPECT_EQ(page.pictures[i]["id"], kRereads[i].picture.id);
    EXPECT_EQ(page.pictures[i]["imported"], kRereads[i].kept);
    // Counts the rows expected to be null, which are 3, 9, 5 and 6, so the page's checking figure
    // should be 4.
    if (kRereads[i].kept.is_null()) ++unchecked;
  }
  EXPECT_EQ(page.checking, unchecked);
  // Only the pictures still unchecked are handed out to be checked, the kept ones not again.
  std::vector<std::string> toCheck;
  for (const host::ListedPicture& picture : listing.Unchecked(version, kRereads.size()))
    toCheck.push_back(picture.second.id);
  // The order is that of the new reading, not of the identifiers. Picture 4 is absent because its
  // fresh mark already settled it.
  EXPECT_EQ(toCheck, (std::vector<std::string>{"3", "9", "5", "6"}));
}

// Runs the same rows through Replace, where the earlier results must not show: picture 1, imported
// before, is null again.
TEST(CameraListingTest, AReadingTheUserAsksForChecksEveryMarkAgain) {
  host::CameraListing listing;
  ReadAndCheckFirst(listing);
  listing.Replace(RereadPictures(), RereadMarks(), std::string());
  const host::ListingPage page = listing.Page(0, kRereads.size());
  ASSERT_EQ(page.pictures.size(), kRereads.size());
  for (size_t i = 0; i < kRereads.size(); ++i) {
    SCOPED_TRACE(kRereads[i].what);
    // The table holds only kUnchecked and kNew as fresh marks, so null and false cover every row.
    const json fresh = kRereads[i].fresh == Mark::kUnchecked ? json() : json(false);
    EXPECT_EQ(page.pictures[i]["imported"], fresh);
  }
  // Of the seven rows only picture 4 comes with a settled mark, which leaves six to check.
  EXPECT_EQ(page.checking, kRereads.size() - 1);
}

}  // namespace
