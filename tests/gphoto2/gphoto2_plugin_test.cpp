// The unchanged plug-in over the libgphoto2 module: its load of "e300.dll" finds the module this
// test links, which serves a card through libgphoto2's folder driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account.h"
#include "gphoto2/account_checks.h"
#include "gphoto2/directory_camera_test.h"
#include "gphoto2/test_card.h"
#include "modules/gphoto2/gphoto2_module.h"

namespace gphoto2_test {
namespace {

using PluginTest = AccountTest<DirectoryCameraTest>;

TEST_F(PluginTest, TheAccountListsTheCardAndHandsOutItsFilesAndThumbnails) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  // Named by libgphoto2's model of the camera: here its folder driver.
  char camera[64] = "?";
  EXPECT_EQ(account->GetAccountText(camera, sizeof camera), 0);
  EXPECT_STREQ(camera, "Directory Browse");
  ExpectAccountServesCard(*account, card);
}

TEST_F(PluginTest, DeletionsReachTheCardAndRefreshShowsWhatIsLeft) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), 4);
  const std::string kept = ItemId(*account, 0);
  account->DeleteItemAt(1);
  EXPECT_FALSE(std::filesystem::exists(card.PathOf(card.pictures()[1])));
  EXPECT_EQ(account->GetItemCount(), 3);
  EXPECT_EQ(account->Refresh(), 0);
  ASSERT_EQ(account->GetItemCount(), 3);
  EXPECT_EQ(ItemId(*account, 0), kept);

  account->DeleteAllItems();
  EXPECT_EQ(account->GetItemCount(), 0);
  for (const CardPicture& picture : card.pictures()) {
    EXPECT_FALSE(std::filesystem::exists(card.PathOf(picture))) << picture.name;
  }
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 0);
}

TEST_F(PluginTest, AFileRemovedBehindTheBackFailsItsDownloadAndTheNextOneWorks) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), 4);
  std::filesystem::remove(card.PathOf(card.pictures()[2]));
  EXPECT_TRUE(ItemImage(account->GetItemAt(2)).empty());
  int word = -1;
  EXPECT_EQ(account->GetItemAt(2)->GetThumbnail(0, &word, 0, 0), nullptr);
  EXPECT_EQ(ItemImage(account->GetItemAt(3)), ReadFile(card.PathOf(card.pictures()[3])));
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 3);
}

TEST_F(PluginTest, RefreshListsTheCardAgainAndACardTakenOutListsNothing) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), 4);
  // Changed behind the module's back: one picture gone, one new.
  const std::filesystem::path first = card.PathOf(card.pictures()[0]);
  std::filesystem::copy_file(first, first.parent_path() / "ZZZ_9999.JPG");
  std::filesystem::remove(card.PathOf(card.pictures()[1]));
  EXPECT_EQ(account->Refresh(), 0);
  std::vector<std::string> names;
  for (int i = 0; i < account->GetItemCount(); ++i)
    names.push_back(ItemName(account->GetItemAt(i)));
  EXPECT_EQ(names.size(), 4u);
  EXPECT_NE(std::find(names.begin(), names.end(), "ZZZ_9999.JPG"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), card.pictures()[1].name), names.end());

  std::filesystem::remove_all(card.root());
  account->Refresh();
  EXPECT_EQ(account->GetItemCount(), 0);
}

TEST_F(PluginTest, WithNoCameraTheAccountIsEmpty) {
  ScopedVariable missing(gphoto2_module::kPortVariable, ("disk:" + temp.Join("none")).c_str());
  std::unique_ptr<Account> account = CreateAccount();
  if (account) {
    EXPECT_EQ(account->GetItemCount(), 0);
  }
  EXPECT_FALSE(service->GetConnection()->IsOpen());
}

}  // namespace
}  // namespace gphoto2_test

#include <malloc.h>

namespace gphoto2_test {
namespace {

// Each deletion makes the module publish a new list. Deleting a full card picture by picture
// must not keep the lists it replaced: what the heap holds at the end is no more than at the
// start, give or take one list.
TEST_F(PluginTest, DeletingPictureByPictureKeepsOneListNotEvery) {
  constexpr int kExtraPictures = 1500;
  for (int i = 0; i < kExtraPictures; ++i) {
    WriteFile(card.root() + "/101TEST/LONG_PICTURE_NAME_" + std::to_string(10000 + i) + ".JPG",
              {0xFF, 0xD8, 0xFF, 0xD9});
  }
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ASSERT_GE(account->GetItemCount(), kExtraPictures);
  if (mallinfo2().uordblks == 0) GTEST_SKIP() << "this allocator does not report its use";
  // A few deletions first, for whatever the first ones allocate for good.
  auto deleteFirst = [&account] {
    account->DeleteItemAt(0);
    ASSERT_EQ(account->Refresh(), 0);
  };
  for (int i = 0; i < 5; ++i) deleteFirst();
  const size_t before = mallinfo2().uordblks;
  constexpr int kDeletions = 200;
  for (int i = 0; i < kDeletions; ++i) deleteFirst();
  const size_t after = mallinfo2().uordblks;
  // One list of this card: its names and IDs.
  const size_t oneList = static_cast<size_t>(account->GetItemCount()) * (24 + 4);
  EXPECT_LT(after, before + 2 * oneList) << "grew " << (after - before) << " bytes";
}

}  // namespace
}  // namespace gphoto2_test
