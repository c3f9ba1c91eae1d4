/*
 * Checks the picture list an account builds from the module's child count, names and IDs, and the
 * lookups, text copies and clean-up that rest on it. Well-formed cards come from AddPictures,
 * while SetChildren feeds the module's raw lists directly so that count, names and IDs can
 * disagree. Each test makes an account, which reads the camera at once, and later changes on the
 * camera are seen after Refresh. The last test has one thread delete pictures while another
 * refreshes, both through the same service.
 */
#include "catalogue/camera_account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/camera_picture.h"
#include "support/global_free_counter.h"
#include "support/simulated_camera.h"

namespace {

class CameraAccountTest : public testing_support::SimulatedCameraTest {
protected:
  // Makes the source report exactly these children, names and IDs.
  static void SetChildren(int32_t count, const std::vector<std::string>& names,
                          const std::vector<int32_t>& ids) {
    // The module's form for names: one after the other, each ended by a zero byte, so "A" and "B"
    // make the four bytes A, 0, B, 0. The count travels separately and need not match.
    std::string block;
    for (const std::string& name : names) block.append(name).push_back('\0');
    SimcamSetRawChildren(count, block.data(), block.size(), ids.data(), ids.size());
  }

  static std::string IdAt(Account& account, int index) {
    char id[16];
    EXPECT_EQ(account.GetItemId(id, sizeof id, index), 0);
    return id;
  }
};

TEST_F(CameraAccountTest, ListsEveryChildButTheLast) {
  struct Case {
    int32_t count;
    int expected;
  };
  // The last child the module reports is not listed as a picture, so 5 children give 4 entries and
  // 1 gives none; zero and negative counts give an empty list. AddPictures already allows for
  // this, so tests using it see as many entries as they add.
  const Case cases[] = {{5, 4}, {2, 1}, {1, 0}, {0, 0}, {-3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SimcamReset();
    // Five names and IDs are supplied whatever the count says, so the length of the list can come
    // only from the count.
    SetChildren(c.count, {"A", "B", "C", "D", "E"}, {1, 2, 3, 4, 5});
    std::unique_ptr<Account> account = CreateAccount();
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(account->GetItemCount(), c.expected);
    for (int i = 0; i < c.expected; ++i) {
      EXPECT_EQ(IdAt(*account, i), std::to_string(i + 1));
      char name[8];
      account->GetItemAt(i)->GetName(name, sizeof name);
      EXPECT_EQ(name, std::string(1, static_cast<char>('A' + i)));
    }
  }
}

TEST_F(CameraAccountTest, IdsWithTheTopBitSetRoundTripToTheModule) {
  // The first two have the top bit set and must stay negative in text and on the way back to the
  // module. Zero is an ordinary ID here, not a sign for "no picture".
  const int32_t ids[] = {-1, INT32_MIN, INT32_MAX, 0};
  AddPictures({ids[0], ids[1], ids[2], ids[3]});
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_EQ(account->GetItemCount(), 4);
  const char* texts[] = {"-1", "-2147483648", "2147483647", "0"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(IdAt(*account, i), texts[i]);
    int word = -1;
    ASSERT_NE(account->GetItemAt(i)->GetThumbnail(0, &word, 0, 0), nullptr);
    // The ID as it arrived at the module, after passing through the list and the thumbnail
    // request.
    EXPECT_EQ(SimcamLastItemId(), ids[i]);
  }
}

TEST_F(CameraAccountTest, PositionsAndIdsFindTheSamePictures) {
  // The IDs arrive unsorted, and the list keeps the camera's order. A lookup that mixed up the
  // order of IDs with the order of the list would return the wrong picture here.
  AddPictures({30, 10, 20});
  std::unique_ptr<Account> account = CreateAccount();
  for (int i = 0; i < 3; ++i) {
    AccountItem* byPosition = account->GetItemAt(i);
    ASSERT_NE(byPosition, nullptr);
    // The pointers are compared, not just the IDs: both ways must lead to the same object, since a
    // picture holds its own downloads and thumbnail.
    EXPECT_EQ(byPosition, account->FindItem(IdAt(*account, i).c_str()));
    char id[16];
    byPosition->GetId(id, sizeof id);
    EXPECT_EQ(id, IdAt(*account, i));
    EXPECT_EQ(byPosition->GetItemFlag(), 0);
  }
  // The whole text has to match: a prefix, a trailing space and null all find nothing.
  EXPECT_EQ(account->FindItem("40"), nullptr);
  EXPECT_EQ(account->FindItem("1"), nullptr) << "prefix of 10";
  EXPECT_EQ(account->FindItem("10 "), nullptr);
  EXPECT_EQ(account->FindItem(nullptr), nullptr);
  EXPECT_EQ(account->GetAccountFlag(), 1);
  EXPECT_EQ(account->GetAccountCode(), 3);
  // The camera's name, cut to the buffer.
  char text[4] = "xyz";
  EXPECT_EQ(account->GetAccountText(text, sizeof text), 0);
  EXPECT_STREQ(text, "Sim");
}

TEST_F(CameraAccountTest, AccountTextIsTheModelTheModuleNamesItsSourceBy) {
  struct Case {
    const char* what;
    std::optional<std::string> names;  // the module's list; none: the simulated camera's own
    bool listed = true;                // false: the module object has no list
    int size = 64;
    std::string expected;
  };
  const std::string longName(400, 'x');
  // The lengths are spelled out because a plain literal would end at its first zero byte. The
  // first list is 14 characters and a zero, then 6 characters and a zero: 22 bytes. A buffer of 6
  // leaves room for five characters and the terminator.
  const Case cases[] = {
      {"the simulated camera's own", std::nullopt, true, 64, "Simulated camera"},
      {"the first source only", std::string("Nikon DSC D750\0Second\0", 22), true, 64,
       "Nikon DSC D750"},
      {"cut to the buffer", std::string("Nikon DSC D750\0", 15), true, 6, "Nikon"},
      {"an empty name", std::string("\0", 1), true, 64, ""},
      {"no list", std::nullopt, false, 64, ""},
      {"cut to the name limit", longName + '\0', true, 1024,
       std::string(camera::kCameraNameLimit, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    AddPictures({1, 2});
    // Three situations: no list at all, a list given by the case, or the simulated camera's own,
    // which the reset has put back.
    if (!c.listed) {
      SimcamSetModuleNames(nullptr, 0);
    } else if (c.names) {
      SimcamSetModuleNames(c.names->data(), c.names->size());
    }
    // A service of its own: the name is read when the connection opens the module.
    plugin::CameraAccountService own(0, 0, testing_support::kTestLockTimeoutMilliseconds);
    // Declared after the service it comes from, so it is destroyed first.
    std::unique_ptr<Account> account(own.CreateAccount(0));
    ASSERT_NE(account, nullptr);
    // Filled with question marks, so that a call which wrote nothing for an empty or missing name
    // would not pass for an empty string.
    std::vector<char> text(static_cast<size_t>(c.size), '?');
    EXPECT_EQ(account->GetAccountText(text.data(), c.size), 0);
    EXPECT_EQ(std::string(text.data()), c.expected);
    // The name holds through a refresh, and the pictures are there as ever.
    EXPECT_EQ(account->Refresh(), 0);
    EXPECT_EQ(account->GetItemCount(), 2);
    EXPECT_EQ(account->GetAccountText(text.data(), c.size), 0);
    EXPECT_EQ(std::string(text.data()), c.expected);
  }
}

TEST_F(CameraAccountTest, DuplicateIdsResolveToTheFirstEntry) {
  // Four children, of which three are listed: ID 7 stands at positions 0 and 2.
  SetChildren(4, {"first", "other", "second"}, {7, 8, 7});
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_EQ(account->GetItemCount(), 3);
  AccountItem* first = account->FindItem("7");
  ASSERT_NE(first, nullptr);
  char name[16];
  first->GetName(name, sizeof name);
  EXPECT_STREQ(name, "first");
  // Position 2 has an entry of its own named "second", yet asking for it gives the first picture:
  // a position is turned into its ID, and the ID into the first entry that carries it.
  EXPECT_EQ(account->GetItemAt(2), first);

  // The first is deleted; the second entry with that ID is then the one found.
  SimcamClearRawChildren();
  account->DeleteItem("7");
  // One delete removes one entry, though two carry the ID. What is left is 8 at position 0 and the
  // second 7 at position 1, and both lookups must agree with the new positions.
  ASSERT_EQ(account->GetItemCount(), 2);
  EXPECT_EQ(IdAt(*account, 0), "8");
  AccountItem* now = account->FindItem("7");
  ASSERT_NE(now, nullptr);
  now->GetName(name, sizeof name);
  EXPECT_STREQ(name, "second");
  EXPECT_EQ(account->GetItemAt(1), now);
  EXPECT_EQ(account->FindItem("8"), account->GetItemAt(0));
}

TEST_F(CameraAccountTest, PositionsOutsideTheListAreRefusedWithoutCameraCalls) {
  AddPictures({1, 2});
  std::unique_ptr<Account> account = CreateAccount();
  // Taken after the listing, so the comparison at the end shows that none of the refused positions
  // and IDs below cost a module call.
  const uint64_t calls = SimcamEntryCalls();
  for (int index : {-1, 2, 3, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(account->GetItemAt(index), nullptr);
    // Filled beforehand, so the empty string checked below proves that a refused position still
    // leaves a terminated text in the buffer.
    char id[8] = "xxxxxxx";
    EXPECT_EQ(account->GetItemId(id, sizeof id, index), -1);
    EXPECT_STREQ(id, "");
    account->DeleteItemAt(index);
    EXPECT_EQ(account->GetItemCount(), 2);
  }
  // Null and an ID that is not listed are both ignored.
  account->DeleteItem(nullptr);
  account->DeleteItem("99");
  EXPECT_EQ(account->GetItemCount(), 2);
  EXPECT_EQ(SimcamEntryCalls(), calls);
}

TEST_F(CameraAccountTest, GetItemIdCutsToTheBufferSize) {
  AddPictures({123456});
  std::unique_ptr<Account> account = CreateAccount();
  char id[8] = "xxxxxxx";
  // The stated size rules, not the real one: 4 bytes take "123" and the terminator, and the fifth
  // byte keeps its x.
  EXPECT_EQ(account->GetItemId(id, 4, 0), 0);
  EXPECT_EQ(std::string(id, 5), std::string("123\0x", 5));
  char name[4] = "xyz";
  // A size of 1 has room for the terminator alone, so the second byte stays as it was.
  account->GetItemAt(0)->GetName(name, 1);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(name[1], 'y');
}

TEST_F(CameraAccountTest, RefreshReadsTheCameraAgain) {
  SetChildren(0, {}, {});
  std::unique_ptr<Account> account = CreateAccount();
  EXPECT_EQ(account->GetItemCount(), 0);
  // Three children make two entries, which is why ID 6, the last child, is not found below.
  SetChildren(3, {"X", "Y", "Z"}, {4, 5, 6});
  EXPECT_EQ(account->Refresh(), 0);
  ASSERT_EQ(account->GetItemCount(), 2);
  EXPECT_EQ(IdAt(*account, 1), "5");
  EXPECT_EQ(account->FindItem("4"), account->GetItemAt(0));
  EXPECT_EQ(account->FindItem("6"), nullptr);
}

TEST_F(CameraAccountTest, MissingListsFromTheModuleGiveADefinedList) {
  const int32_t ids[] = {1, 2, 3};
  // IDs without names: the three pictures can still be addressed, so they are listed with empty
  // names.
  SimcamSetRawChildren(4, nullptr, 0, ids, 3);
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_EQ(account->GetItemCount(), 3);
  char name[8] = "xxxxxxx";
  account->GetItemAt(2)->GetName(name, sizeof name);
  EXPECT_STREQ(name, "");

  const char names[] = "A\0B\0C";
  // Names without IDs: nothing could be asked of such pictures, so the list is empty, but the
  // refresh itself succeeds. The array's size of 6 includes the literal's closing zero, which ends
  // the name "C".
  SimcamSetRawChildren(4, names, sizeof names, nullptr, 0);
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 0);
}

TEST_F(CameraAccountTest, AFullCardListsPast32767Pictures) {
  // Beyond 32767, the largest signed 16-bit value, so a position or count kept in 16 bits would go
  // wrong. Of 40000 children 39999 are listed; the last stands at position 39998 with ID 119994
  // and name P39998.
  constexpr int32_t kChildren = 40000;
  std::vector<int32_t> ids(kChildren);
  std::string names;
  for (int32_t i = 0; i < kChildren; ++i) {
    ids[i] = i * 3;
    names.append("P" + std::to_string(i)).push_back('\0');
  }
  SimcamSetRawChildren(kChildren, names.data(), names.size(), ids.data(), ids.size());
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_EQ(account->GetItemCount(), kChildren - 1);
  AccountItem* last = account->GetItemAt(kChildren - 2);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last, account->FindItem(std::to_string((kChildren - 2) * 3).c_str()));
  char name[16];
  last->GetName(name, sizeof name);
  EXPECT_EQ(name, "P" + std::to_string(kChildren - 2));
}

TEST_F(CameraAccountTest, DestroyingTheAccountRemovesDownloadsAndFreesThumbnails) {
  AddPictures({1, 2});
  std::unique_ptr<Account> account = CreateAccount();
  char path[512];
  int word = -1;
  ASSERT_EQ(account->GetItemAt(0)->GetImageFile(path, sizeof path, 1, &word, 0, 0), 0);
  ASSERT_NE(account->GetItemAt(1)->GetThumbnail(0, &word, 0, 0), nullptr);
  struct stat status;
  ASSERT_EQ(stat(path, &status), 0);
  // Created after the download and the thumbnail, so it counts only what is freed from here on,
  // which is the account's destruction.
  testing_support::GlobalFreeCounter frees;
  account.reset();
  EXPECT_NE(stat(path, &status), 0) << "the download outlived its picture";
  EXPECT_EQ(frees.Frees(), 1) << "the thumbnail's block";
}

}  // namespace

namespace {

// The module rebuilds and frees its lists on any command, another thread's included, so an
// account must have copied them before the lock it read them under is let go. One thread deletes
// pictures through its own account while another reads the list again and again: every list read
// names each ID's own picture and holds only pictures still on the card when it was read.
TEST_F(CameraAccountTest, TheListStaysRightWhileAnotherThreadChangesTheCard) {
  constexpr int32_t kPictures = 2000;
  std::vector<int32_t> ids;
  for (int32_t id = 1; id <= kPictures; ++id) ids.push_back(id);
  AddPictures(ids, 64);
  // Each thread keeps to its own account until the join. What they share is the service behind
  // both accounts, and with it the module whose lists change.
  std::unique_ptr<Account> reader = CreateAccount();
  std::unique_ptr<Account> deleter = CreateAccount();
  ASSERT_EQ(reader->GetItemCount(), kPictures);

  std::atomic<bool> done{false};
  std::thread deleting([&] {
    // Deletes the odd IDs, which leaves 1000 pictures, the first of them with ID 2.
    for (int32_t id = 1; id <= kPictures; id += 2) deleter->DeleteItem(std::to_string(id).c_str());
    done = true;
  });
  int reads = 0;
  int wrong = 0;
  int previousCount = kPictures;
  // The second condition guarantees one read even when the deletions finish before the loop
  // starts.
  while (!done || reads == 0) {
    ASSERT_EQ(reader->Refresh(), 0);
    ++reads;
    const int count = reader->GetItemCount();
    // Pictures are only ever removed during the loop, so a count that rises means a read took in
    // something other than the card's state at that moment.
    if (count > previousCount) ++wrong;
    previousCount = count;
    for (int i = 0; i < count; ++i) {
      const std::string id = IdAt(*reader, i);
      auto* picture = static_cast<catalogue::CameraPicture*>(reader->GetItemAt(i));
      // AddPictures names a picture after its ID, so 17 goes with DSC_17.JPG. A list copied while
      // the module was rebuilding it would pair an ID with a neighbour's name.
      if (picture == nullptr || picture->Name() != "DSC_" + id + ".JPG") ++wrong;
    }
  }
  deleting.join();
  EXPECT_EQ(wrong, 0) << "over " << reads << " reads";
  // The last read in the loop may have come before the last deletion, so the final count needs a
  // fresh one.
  ASSERT_EQ(reader->Refresh(), 0);
  EXPECT_EQ(reader->GetItemCount(), kPictures / 2);
  EXPECT_EQ(IdAt(*reader, 0), "2");
}

}  // namespace
