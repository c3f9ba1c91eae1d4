// What the unchanged plug-in hands out over the libgphoto2 module, read through its account as a
// host reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account.h"
#include "gphoto2/test_card.h"
#include "plugin/camera_account_service.h"

namespace gphoto2_test {

// A test of the plug-in's account on the camera that CameraTest serves, its temporary files in
// CameraTest's folder.
template <class CameraTest>
class AccountTest : public CameraTest {
protected:
  // Generous: other programs on the machine may hold the system-wide camera lock for a while.
  static constexpr uint32_t kLockTimeoutMilliseconds = 10000;

  ScopedVariable tempVariable{"TEMP", nullptr};
  std::unique_ptr<plugin::CameraAccountService> service =
      std::make_unique<plugin::CameraAccountService>(0, 0, kLockTimeoutMilliseconds);

  std::unique_ptr<Account> CreateAccount() {
    return std::unique_ptr<Account>(service->CreateAccount(0));
  }
};

std::string ItemName(AccountItem* item);
std::string ItemId(Account& account, int index);
// The image file through the plug-in; empty when GetImageFile fails.
std::vector<unsigned char> ItemImage(AccountItem* item);

// Fails the test unless the account lists the card's pictures in its order, each under its name,
// with its file byte for byte and a thumbnail that shows its top-left quadrant's colour.
void ExpectAccountServesCard(Account& account, const TestCard& card);

}  // namespace gphoto2_test
