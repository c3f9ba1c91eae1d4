#include "account_service.h"

#include <gtest/gtest.h>

#include <memory>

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
  EXPECT_EQ(service->connection->refCount, 3);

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

TEST_F(AccountServiceTest, ClosedModuleStillGivesAnAccountWithNoPictures) {
  AddPictures({1});
  SimcamSetModuleChildren(0, nullptr, 0);
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(service->connection->isOpen, 0);
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_EQ(account->Refresh(), -1);
}

}  // namespace
