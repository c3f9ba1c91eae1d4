// What a host may pass that it should not, and what it gets for it:
//
// | host input                              | operations                        | result          |
// |-----------------------------------------|-----------------------------------|-----------------|
// | null, empty, non-numeric, padded, "+1", | FindItem, DeleteItem              | null; nothing   |
// | "01", "-0", beyond 32 bits              |                                   | (IDs are texts, |
// |                                         |                                   | compared as is) |
// | position -1, count, INT_MAX, INT_MIN    | GetItemAt, GetItemId,             | null; -1 and "";|
// |                                         | DeleteItemAt                      | nothing         |
// | size 0 or -1                            | GetAccountText, GetItemId, GetId, | usual result,   |
// |                                         | GetName, GetImageFile             | buffer untouched|
// | null buffer                             | the same                          | usual result,   |
// |                                         |                                   | nothing written |
// | null out-pointer                        | GetThumbnail, GetImageFile,       | usual result    |
// |                                         | GetItemValue                      |                 |
// | kind other than 0 / 1                   | GetThumbnail / GetImageFile       | null / -1       |
// | any argument                            | CreateAccount                     | an account      |
//
// Pictures fetched after Refresh or DeleteAllItems work like any others. A picture fetched before
// is gone (the host was told so): nothing in the interface can tell a stale pointer from a live
// one, and neither can the plug-in; the same holds for a size larger than the buffer really is.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "support/simulated_camera.h"

namespace {

using testing_support::SimulatedCameraTest;

class HostileHostTest : public SimulatedCameraTest {
protected:
  static constexpr int kPictures = 3;

  void SetUp() override {
    SimulatedCameraTest::SetUp();
    pictures = AddPictures({5, 2147483647, -2147483647 - 1});
    account = CreateAccount();
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(account->GetItemCount(), kPictures);
  }

  std::vector<testing_support::SimulatedPicture> pictures;
  std::unique_ptr<Account> account;
};

TEST_F(HostileHostTest, IdentifiersThatNameNoPictureFindAndDeleteNothing) {
  const uint64_t calls = SimcamEntryCalls();
  const char* texts[] = {nullptr,
                         "",
                         "abc",
                         " 5",
                         "5 ",
                         "+5",
                         "05",
                         "-0",
                         "5x",
                         "2147483648",
                         "-2147483649",
                         "4294967301",
                         "99999999999999999999",
                         "0x5"};
  for (const char* text : texts) {
    SCOPED_TRACE(text == nullptr ? "(null)" : text);
    EXPECT_EQ(account->FindItem(text), nullptr);
    account->DeleteItem(text);
    EXPECT_EQ(account->GetItemCount(), kPictures);
  }
  EXPECT_EQ(SimcamEntryCalls(), calls) << "the camera was asked about a picture nobody listed";
  EXPECT_EQ(SimcamPictureCount(), static_cast<size_t>(kPictures));
}

TEST_F(HostileHostTest, PositionsOutsideTheListGiveNothingWhateverTheBuffer) {
  for (int index : {-1, kPictures, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(account->GetItemAt(index), nullptr);
    char id[4] = "xyz";
    EXPECT_EQ(account->GetItemId(id, sizeof id, index), -1);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(account->GetItemId(nullptr, 16, index), -1);
    account->DeleteItemAt(index);
  }
  EXPECT_EQ(account->GetItemCount(), kPictures);
  EXPECT_EQ(SimcamPictureCount(), static_cast<size_t>(kPictures));
}

TEST_F(HostileHostTest, SizesBelowOneAndNullBuffersWriteNothing) {
  AccountItem* picture = account->GetItemAt(0);
  ASSERT_NE(picture, nullptr);
  struct TextCall {
    const char* what;
    int expected;
    int (*call)(Account&, AccountItem&, char*, int);
  };
  const TextCall calls[] = {
      {"GetAccountText", 0,
       [](Account& a, AccountItem&, char* b, int n) { return a.GetAccountText(b, n); }},
      {"GetItemId", 0,
       [](Account& a, AccountItem&, char* b, int n) { return a.GetItemId(b, n, 0); }},
      {"GetId", 0, [](Account&, AccountItem& p, char* b, int n) { return p.GetId(b, n); }},
      {"GetName", 0, [](Account&, AccountItem& p, char* b, int n) { return p.GetName(b, n); }},
      {"GetImageFile", 0,
       [](Account&, AccountItem& p, char* b, int n) {
         return p.GetImageFile(b, n, 1, nullptr, 0, 0);
       }},
  };
  for (const TextCall& c : calls) {
    for (int size : {0, -1, INT_MIN}) {
      SCOPED_TRACE(testing::Message() << c.what << " size " << size);
      char buffer[8] = "xxxxxxx";
      EXPECT_EQ(c.call(*account, *picture, buffer, size), c.expected);
      EXPECT_STREQ(buffer, "xxxxxxx");
    }
    SCOPED_TRACE(testing::Message() << c.what << " null buffer");
    EXPECT_EQ(c.call(*account, *picture, nullptr, 64), c.expected);
  }
  // The download made for the calls above is still the picture's, and correct.
  char path[512];
  ASSERT_EQ(picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0), 0);
  EXPECT_TRUE(faults::ReadWholeFile(path) == pictures[0].image);
}

TEST_F(HostileHostTest, NullOutPointersAndOtherKinds) {
  AccountItem* picture = account->GetItemAt(1);
  EXPECT_NE(picture->GetThumbnail(0, nullptr, 0, 0), nullptr);
  char path[512];
  EXPECT_EQ(picture->GetImageFile(path, sizeof path, 1, nullptr, INT_MIN, INT_MAX), 0);
  EXPECT_EQ(picture->GetItemValue(INT_MAX, nullptr), 0);
  for (short kind : {short{-1}, short{2}, short{SHRT_MAX}, short{SHRT_MIN}}) {
    SCOPED_TRACE(kind);
    int word = 42;
    EXPECT_EQ(picture->GetThumbnail(kind, &word, 0, 0), nullptr);
    EXPECT_EQ(word, 42);
    EXPECT_EQ(picture->GetImageFile(path, sizeof path, kind, &word, 0, 0), -1);
    EXPECT_EQ(word, 0) << "GetImageFile clears it whatever the kind";
  }
  for (int argument : {INT_MIN, -1, INT_MAX}) {
    std::unique_ptr<Account> other(service->CreateAccount(argument));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetItemCount(), kPictures);
  }
}

TEST_F(HostileHostTest, PicturesFetchedAfterRefreshAndDeleteAllWorkLikeAnyOther) {
  // Every operation on a picture, with what it must give.
  auto exercise = [this](int position, const testing_support::SimulatedPicture& expected) {
    AccountItem* picture = account->GetItemAt(position);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(account->FindItem(std::to_string(expected.id).c_str()), picture);
    char text[512];
    EXPECT_EQ(picture->GetId(text, sizeof text), 0);
    EXPECT_EQ(text, std::to_string(expected.id));
    EXPECT_EQ(picture->GetName(text, sizeof text), 0);
    EXPECT_EQ(text, expected.name);
    EXPECT_NE(picture->GetThumbnail(0, nullptr, 0, 0), nullptr);
    ASSERT_EQ(picture->GetImageFile(text, sizeof text, 1, nullptr, 0, 0), 0);
    EXPECT_TRUE(faults::ReadWholeFile(text) == expected.image);
  };
  exercise(0, pictures[0]);
  ASSERT_EQ(account->Refresh(), 0);
  exercise(0, pictures[0]);
  exercise(2, pictures[2]);
  account->DeleteItemAt(1);
  exercise(1, pictures[2]);

  account->DeleteAllItems();
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_EQ(account->GetItemAt(0), nullptr);
  EXPECT_EQ(account->FindItem("5"), nullptr);
  account->DeleteItemAt(0);
  EXPECT_TRUE(faults::FilesIn(ImageFolder()).empty()) << "the pictures took their files along";
  const std::vector<testing_support::SimulatedPicture> again = AddPictures({77});
  ASSERT_EQ(account->Refresh(), 0);
  exercise(0, again[0]);
  account.reset();
  EXPECT_TRUE(faults::FilesIn(ImageFolder()).empty());
}

}  // namespace
