#include "account_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "plugin/camera_account_service.h"
#include "support/simulated_camera.h"

namespace {

class AccountServiceTest : public testing_support::SimulatedCameraTest {};

TEST_F(AccountServiceTest, AnyCreationTextGivesAWorkingService) {
  AddPictures({1, 2, 3});
  const char* texts[] = {
      "0,0", "12,-7", "",     "no numbers here", "99999999999999999999,-99999999999999",
      "5",   ",",     nullptr};
  for (const char* text : texts) {
    SCOPED_TRACE(text == nullptr ? "(null)" : text);
    std::unique_ptr<AccountService> created(ExtCreateAccountService(text));
    ASSERT_NE(created, nullptr);
    std::unique_ptr<Account> account(created->CreateAccount(0));
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->GetItemCount(), 3);
  }
}

TEST_F(AccountServiceTest, AccountsShareOneModuleThatClosesWithTheLastHolder) {
  AddPictures({10, 20});
  std::unique_ptr<Account> first = CreateAccount();
  std::unique_ptr<Account> second = CreateAccount();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(SimcamOpenCount(), 1u);
  // The service and both accounts hold it.
  camera::CameraConnection* connection = service->GetConnection();
  EXPECT_EQ(connection->AddRef(), 4);
  EXPECT_EQ(connection->Release(), 3);

  // The service goes first; the accounts keep working on their own references.
  service.reset();
  EXPECT_EQ(SimcamCloseCount(), 0u);
  first.reset();
  EXPECT_EQ(SimcamCloseCount(), 0u);
  EXPECT_EQ(second->GetItemCount(), 2);
  AccountItem* picture = second->GetItemAt(1);
  ASSERT_NE(picture, nullptr);
  int word = -1;
  EXPECT_NE(picture->GetThumbnail(0, &word, 0, 0), nullptr);
  second.reset();
  EXPECT_EQ(SimcamCloseCount(), 1u);
  EXPECT_EQ(SimcamOpenCount(), 1u);
}

// Hosts make and drop accounts from several threads at once: every account gets the one shared
// connection, and the module closes exactly once, after the last of them.
TEST_F(AccountServiceTest, AccountsMadeAndDroppedOnManyThreadsShareOneConnection) {
  AddPictures({1, 2, 3});
  constexpr int kThreads = 8;
  constexpr int kAccountsPerThread = 40;
  std::vector<int> listed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &listed] {
      for (int i = 0; i < kAccountsPerThread; ++i) {
        std::unique_ptr<Account> account = CreateAccount();
        if (account && account->GetItemCount() == 3) ++listed[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(listed[t], kAccountsPerThread) << "thread " << t;
  EXPECT_EQ(SimcamOpenCount(), 1u);
  EXPECT_EQ(SimcamCloseCount(), 0u);
  service.reset();
  EXPECT_EQ(SimcamCloseCount(), 1u);
}

TEST_F(AccountServiceTest, ClosedModuleStillGivesAnAccountWithNoPictures) {
  AddPictures({1});
  SimcamSetModuleChildren(0, nullptr, 0);
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  EXPECT_FALSE(service->GetConnection()->IsOpen());
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_EQ(account->Refresh(), -1);
}

// A host that made an account before the camera was plugged in gets the camera in its next
// account, without a restart; the account made before keeps its empty list.
TEST_F(AccountServiceTest, CameraPluggedInAfterTheFirstAccountShowsInTheNext) {
  AddPictures({4, 5});
  SimcamSetModuleChildren(0, nullptr, 0);
  std::unique_ptr<Account> before = CreateAccount();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->GetItemCount(), 0);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandOpenSource), 0u);

  const int32_t camera[] = {0};
  SimcamSetModuleChildren(1, camera, 1);
  std::unique_ptr<Account> after = CreateAccount();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetItemCount(), 2);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandOpenSource), 1u);
  EXPECT_EQ(before->GetItemCount(), 0);
  EXPECT_EQ(before->Refresh(), -1);

  // An open connection is shared, not opened again; the dead one closed with its module.
  std::unique_ptr<Account> third = CreateAccount();
  EXPECT_EQ(third->GetItemCount(), 2);
  EXPECT_EQ(SimcamOpenCount(), 2u);
  before.reset();
  after.reset();
  third.reset();
  service.reset();
  EXPECT_EQ(SimcamCloseCount(), 2u);
  EXPECT_FALSE(SimcamIsOpen());
}

}  // namespace
