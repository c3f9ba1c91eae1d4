/*
 * Checks the holder that keeps a picture's downloaded file and its bitmap, each with a flag saying
 * whether the holder must dispose of it. Files are real ones in a temporary folder, and freed
 * bitmaps are counted. Many checks follow an inner block, because leaving it destroys the holder
 * and so shows what it deletes or frees at the end.
 */
#include "catalogue/item_resource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/global_memory.h"
#include "platform/system_calls.h"
#include "support/global_free_counter.h"
#include "support/os_faults.h"
#include "support/temp_folder.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void Touch(const std::string& path) { std::ofstream(path) << "jpeg"; }

class ItemResourceTest : public ::testing::Test {
protected:
  // Puts the real status query back even if a test stops before doing so itself.
  void TearDown() override { platform::ResetSystemCalls(); }
  testing_support::TempFolder folder;
};

TEST_F(ItemResourceTest, SamePathKeepsTheFileAndTakesTheNewFlag) {
  const std::string path = folder.Join("a.jpg");
  Touch(path);
  {
    catalogue::ItemResource holder;
    holder.SetFile(path, 1);
    // Setting the same path again is not a replacement: deleting the "old" file here would delete
    // the current one. Only the flag changes, and the last one given counts.
    holder.SetFile(path, 0);
    EXPECT_TRUE(Exists(path));
    EXPECT_FALSE(holder.DeletesFile());
  }
  EXPECT_TRUE(Exists(path)) << "deletion was switched off";
  {
    catalogue::ItemResource holder;
    holder.SetFile(path, 0);
    holder.SetFile(path, 1);
  }
  EXPECT_FALSE(Exists(path));
}

TEST_F(ItemResourceTest, NewPathDeletesTheOldFileWhenMarked) {
  const std::string first = folder.Join("first.jpg");
  const std::string second = folder.Join("second.jpg");
  Touch(first);
  Touch(second);
  catalogue::ItemResource holder;
  holder.SetFile(first, 1);
  // The first file goes because of the flag it was set with; the 0 given here belongs to the
  // second file.
  holder.SetFile(second, 0);
  EXPECT_FALSE(Exists(first));
  EXPECT_EQ(holder.GetFile(), second);
  // Unmarked: replacing it leaves it on disk.
  holder.SetFile(first, 0);
  EXPECT_TRUE(Exists(second));
}

TEST_F(ItemResourceTest, VanishedFileIsForgottenAndNeverDeletedLater) {
  const std::string path = folder.Join("gone.jpg");
  Touch(path);
  {
    catalogue::ItemResource holder;
    holder.SetFile(path, 1);
    EXPECT_EQ(holder.GetFile(), path);
    unlink(path.c_str());
    // Asking for the file is what notices the loss. The holder then drops the path, so neither a
    // later question nor its destruction touches a new file there.
    EXPECT_EQ(holder.GetFile(), "");
    // Something new at that path is not the holder's to delete.
    Touch(path);
    EXPECT_EQ(holder.GetFile(), "");
  }
  EXPECT_TRUE(Exists(path));
}

TEST_F(ItemResourceTest, FailedStatusQueryForgetsThePathWithoutLeavingItsFile) {
  for (int marked : {1, 0}) {
    SCOPED_TRACE(marked);
    const std::string path = folder.Join("held.jpg");
    Touch(path);
    catalogue::ItemResource holder;
    holder.SetFile(path, marked);
    // The file exists but its status cannot be read. The holder forgets the path either way, so a
    // marked file has to be deleted now, as no later step would know of it.
    testing_support::FailStatusQueries();
    EXPECT_EQ(holder.GetFile(), "");
    platform::ResetSystemCalls();
    // Ours is gone rather than orphaned; one we were not to delete stays.
    EXPECT_EQ(Exists(path), marked == 0);
    unlink(path.c_str());
  }
}

TEST_F(ItemResourceTest, BitmapIsFreedOnlyWhenOwnedAndReplacedOrDestroyed) {
  testing_support::GlobalFreeCounter frees;
  GlobalHandle first = platform::GlobalAllocFixed(16).value();
  GlobalHandle second = platform::GlobalAllocFixed(16).value();
  {
    catalogue::ItemResource holder;
    holder.SetBitmap(first, 1);
    holder.SetBitmap(first, 0);  // same handle: only ownership changes
    EXPECT_EQ(frees.Frees(), 0);
    EXPECT_FALSE(holder.OwnsBitmap());
    holder.SetBitmap(first, 1);
    holder.SetBitmap(second, 1);  // the owned first one goes
    // One free so far, for the first block; the second is still held and is freed when the holder
    // goes, which makes two.
    EXPECT_EQ(frees.Frees(), 1);
    EXPECT_EQ(holder.Bitmap(), second);
  }
  EXPECT_EQ(frees.Frees(), 2);
}

}  // namespace
