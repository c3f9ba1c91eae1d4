// Deleting pictures on the camera, and what the list does when the camera fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/camera_account.h"
#include "support/child_process.h"
#include "support/read_only_folder.h"
#include "support/simulated_camera.h"
#include "support/temp_folder.h"

namespace {

// Reads the list back through the account's own calls, in list order, so that a comparison covers
// positions as well as contents.
class AccountDeletionTest : public testing_support::SimulatedCameraTest {
protected:
  static std::vector<std::string> Ids(Account& account) {
    std::vector<std::string> ids;
    for (int i = 0; i < account.GetItemCount(); ++i) {
      // The longest 32-bit ID, -2147483648, takes 11 characters and a terminator, so 16 bytes
      // never cut one short.
      char id[16];
      account.GetItemId(id, sizeof id, i);
      ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(AccountDeletionTest, DeleteItemAtWaitsForTheCameraThenRemovesTheEntry) {
  AddPictures({5, -6, 7});
  // The simulated camera reports the delete complete only after three idle commands, so a
  // DeleteItemAt that returned without waiting would show fewer than three below.
  SimcamSetCompletionDelay(3);
  std::unique_ptr<Account> account = CreateAccount();
  account->DeleteItemAt(1);

  EXPECT_EQ(SimcamCommandCount(camera::kCommandDeleteItem), 1u);
  EXPECT_EQ(SimcamLastItemId(), -6);
  EXPECT_GE(SimcamCommandCount(camera::kCommandIdle), 3u) << "returned before completion";
  // The state of the item as the module last saw it: the wait rests on the completion callback
  // alone, with the event and data callbacks left null.
  const ModuleObject item = SimcamLastItemState();
  EXPECT_EQ(item.eventCallback, nullptr);
  EXPECT_EQ(item.dataCallback, nullptr);
  EXPECT_NE(item.completionCallback, nullptr);
  // The completion word carries the command's token, so a late completion cannot end a later wait.
  EXPECT_NE(item.completionWord, 0u);
  EXPECT_FALSE(SimcamHasPicture(-6));
  EXPECT_EQ(Ids(*account), (std::vector<std::string>{"5", "7"}));
  // The picture after the deleted one has moved from position 2 to 1, and the lookup by ID has to
  // follow it there.
  EXPECT_EQ(account->FindItem("7"), account->GetItemAt(1));
  EXPECT_TRUE(testing_support::CameraLockIsFree());
}

TEST_F(AccountDeletionTest, DeleteAllSendsOneCommandAndDoesNotWait) {
  AddPictures({1, 2, 3});
  std::unique_ptr<Account> account = CreateAccount();
  // Counted once the account exists, so idle commands spent on listing the card do not blur the
  // comparison below.
  const uint64_t idles = SimcamCommandCount(camera::kCommandIdle);
  account->DeleteAllItems();
  EXPECT_EQ(SimcamCommandCount(camera::kCommandDeleteAll), 1u);
  // The command goes to the source as a whole, not to one picture after another, which is why a
  // single command empties the card.
  EXPECT_EQ(SimcamLastObject(camera::kCommandDeleteAll),
            reinterpret_cast<Word>(service->GetConnection()->Source()));
  EXPECT_EQ(SimcamCommandCount(camera::kCommandIdle), idles);
  EXPECT_EQ(SimcamPictureCount(), 0u);
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_EQ(account->FindItem("1"), nullptr);
  // An empty card is a successful refresh with nothing in it; -1 is kept for a card that could not
  // be read.
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 0);
}

TEST_F(AccountDeletionTest, DeletedPictureTakesItsDownloadWithIt) {
  AddPictures({1, 2});
  std::unique_ptr<Account> account = CreateAccount();
  char path[512];
  int word = -1;
  // The call writes the path of the downloaded file into the buffer. The list entry answers for
  // that file, so removing the entry has to remove the file too.
  ASSERT_EQ(account->GetItemAt(0)->GetImageFile(path, sizeof path, 1, &word, 0, 0), 0);
  account->DeleteItem("1");
  EXPECT_NE(access(path, F_OK), 0);
}

TEST_F(AccountDeletionTest, LockHeldElsewhereLeavesTheCameraAndListUntouched) {
  AddPictures({1, 2, 3});
  std::unique_ptr<Account> account = CreateAccount();
  testing_support::ChildProcess holder(testing_support::BuiltProgram("tests/support/mutex_holder"),
                                       {camera::CameraMutexName(), "wait", "0"});
  ASSERT_TRUE(holder.WaitForLine("locked", 10000));
  // The baseline is taken after the account has listed the card. The three deletions must give up
  // at the lock, before a single module call.
  const uint64_t calls = SimcamEntryCalls();
  account->DeleteItemAt(0);
  account->DeleteItem("2");
  account->DeleteAllItems();
  EXPECT_EQ(SimcamEntryCalls(), calls);
  EXPECT_EQ(SimcamPictureCount(), 3u);
  EXPECT_EQ(Ids(*account), (std::vector<std::string>{"1", "2", "3"}));
  // A refresh that cannot lock leaves the list empty and says so.
  EXPECT_EQ(account->Refresh(), -1);
  EXPECT_EQ(account->GetItemCount(), 0);
  holder.CloseInput();
  // The holder has exited and its hold is gone before the refresh that is expected to succeed.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 3);
}

// Every module call of an operation fails in turn, once and for good: the operation fails in its
// own way, the list is as it was, and the lock is free again.
TEST_F(AccountDeletionTest, ModuleErrorAtAnyCallLeavesTheListAndFreesTheLock) {
  struct Operation {
    const char* name;
    void (*run)(Account&);
    std::vector<std::string> afterSuccess;
  };
  // The expected IDs start from 1, 2, 3: position 1 is the picture with ID 2, so DeleteItemAt
  // leaves 1 and 3.
  const Operation operations[] = {
      {"DeleteItemAt", [](Account& a) { a.DeleteItemAt(1); }, {"1", "3"}},
      {"DeleteItem", [](Account& a) { a.DeleteItem("3"); }, {"1", "2"}},
      {"DeleteAllItems", [](Account& a) { a.DeleteAllItems(); }, {}},
  };
  for (const Operation& operation : operations) {
    // A clean run tells how many module calls the operation makes.
    SimcamReset();
    AddPictures({1, 2, 3});
    uint64_t calls = 0;
    {
      std::unique_ptr<Account> account = CreateAccount();
      // Counting starts after the account is created, because the faulty runs below also arm their
      // fault after that point. Call 1 is then the operation's own first call in both.
      const uint64_t before = SimcamEntryCalls();
      operation.run(*account);
      calls = SimcamEntryCalls() - before;
      EXPECT_EQ(Ids(*account), operation.afterSuccess) << operation.name;
    }
    ASSERT_GT(calls, 0u) << operation.name;
    for (uint64_t n = 1; n <= calls; ++n) {
      for (int persistent : {0, 1}) {
        SCOPED_TRACE(std::string(operation.name) + " failing at call " + std::to_string(n) +
                     (persistent ? " for good" : " once"));
        SimcamReset();
        AddPictures({1, 2, 3});
        std::unique_ptr<Account> account = CreateAccount();
        // Armed after the listing has succeeded, so n counts the operation's calls and the list
        // being protected is complete.
        SimcamFailAtCall(n, persistent);
        operation.run(*account);
        EXPECT_EQ(Ids(*account), (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_TRUE(testing_support::CameraLockIsFree());
        SimcamClearFaults();
        if (!persistent) {
          // The camera may have done the work before failing; a refresh shows the truth and the
          // operation then works.
          EXPECT_EQ(account->Refresh(), 0);
          // The list is not compared after this run, because what is left depends on how far the
          // failed one got. If the camera had already deleted picture 2, the refreshed list is 1,
          // 3 and DeleteItemAt(1) now removes 3.
          operation.run(*account);
          EXPECT_TRUE(testing_support::CameraLockIsFree());
        }
      }
    }
  }
}

TEST_F(AccountDeletionTest, RefreshHasTheModuleReadTheCardAgainAndAFailureEmptiesTheList) {
  AddPictures({1, 2});
  std::unique_ptr<Account> account = CreateAccount();
  const uint64_t opens = SimcamCommandCount(camera::kCommandOpenSource);
  EXPECT_EQ(account->Refresh(), 0);
  // Opening the source again is what makes the module read the card anew. The command is addressed
  // to the module, as it was when the connection first opened.
  EXPECT_EQ(SimcamCommandCount(camera::kCommandOpenSource), opens + 1);
  EXPECT_EQ(SimcamLastObject(camera::kCommandOpenSource),
            reinterpret_cast<Word>(service->GetConnection()->Module()));
  EXPECT_EQ(Ids(*account), (std::vector<std::string>{"1", "2"}));

  // A camera that cannot read its card lists nothing rather than the pictures of before.
  SimcamFailOnCommand(camera::kCommandOpenSource, 0);
  EXPECT_EQ(account->Refresh(), -1);
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_TRUE(testing_support::CameraLockIsFree());
  // The account and the service are torn down after this, against a module that works again.
  SimcamClearFaults();
}

// Puts a real folder behind the simulated camera, so that adding, removing or protecting files on
// disk changes what the camera can list and delete.
class FolderCardAccountTest : public AccountDeletionTest {
protected:
  void SetUp() override {
    AccountDeletionTest::SetUp();
    // The folder and its pictures must exist before the simulated camera is pointed at them; the
    // assertion below stops the test if it does not accept the folder.
    std::filesystem::create_directory(card);
    for (const char* name : {"a.jpg", "b.jpg"}) Write(name);
    ASSERT_EQ(SimcamUseCardFolder(card.c_str()), 1);
  }
  void Write(const std::string& name) { std::ofstream(card + "/" + name) << name; }
  std::vector<std::string> Names(Account& account) {
    std::vector<std::string> names;
    for (int i = 0; i < account.GetItemCount(); ++i) {
      char name[64];
      account.GetItemAt(i)->GetName(name, sizeof name);
      names.push_back(name);
    }
    return names;
  }

  // Declared before the path built from it: members are initialised in declaration order, and Join
  // needs a finished folder object.
  testing_support::TempFolder cardFolder;
  const std::string card = cardFolder.Join("card");
};

TEST_F(FolderCardAccountTest, RefreshSeesTheCardAsItIsNowAndAGoneCardFails) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_EQ(Names(*account), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  std::filesystem::remove(card + "/a.jpg");
  // One file goes and one comes, so the count stays at 2 and only the names show whether the card
  // was read again.
  Write("c.jpg");
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(Names(*account), (std::vector<std::string>{"b.jpg", "c.jpg"}));

  std::filesystem::remove_all(card);
  // A missing folder is a failure, unlike an empty card, and the old entries are dropped with it.
  EXPECT_EQ(account->Refresh(), -1);
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_TRUE(testing_support::CameraLockIsFree());
}

TEST_F(FolderCardAccountTest, APictureAWriteProtectedCardKeepsStaysListed) {
  if (!testing_support::CanMakeReadOnlyFolder()) GTEST_SKIP() << "needs root for a read-only mount";
  std::unique_ptr<Account> account = CreateAccount();
  // The steps run while the folder is read-only and hand back what they saw as text. No text at
  // all means that the folder could not be protected.
  const std::optional<std::string> report = testing_support::RunWithReadOnlyFolder(card, [&] {
    account->DeleteItemAt(0);
    std::string seen;
    for (const std::string& name : Names(*account)) seen += name + ",";
    seen += account->Refresh() == 0 ? " refreshed: " : " not refreshed: ";
    for (const std::string& name : Names(*account)) seen += name + ",";
    return seen;
  });
  ASSERT_TRUE(report) << "the card folder could not be made read-only";
  // Before the word "refreshed" stands the list right after the failed delete, behind it the list
  // read afresh from the card. Both keep a.jpg, so the entry was not dropped on the strength of a
  // delete that never happened.
  EXPECT_EQ(*report, "a.jpg,b.jpg, refreshed: a.jpg,b.jpg,");
  EXPECT_TRUE(std::filesystem::exists(card + "/a.jpg"));
}

}  // namespace
