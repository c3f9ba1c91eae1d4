// The unchanged plug-in over the libgphoto2 module and a camera on USB, over PTP: libgphoto2's
// ptp2 driver and its virtual camera.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account.h"
#include "gphoto2/account_checks.h"
#include "gphoto2/virtual_ptp_camera.h"

namespace gphoto2_test {
namespace {

class PtpPluginTest : public AccountTest<VirtualPtpCameraTest> {
protected:
  static std::vector<std::string> Names(Account& account) {
    std::vector<std::string> names;
    for (int i = 0; i < account.GetItemCount(); ++i) {
      names.push_back(ItemName(account.GetItemAt(i)));
    }
    return names;
  }
};

TEST_F(PtpPluginTest, TheAccountListsTheCameraAndHandsOutItsFilesAndThumbnails) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ExpectAccountServesCard(*account, card);
}

TEST_F(PtpPluginTest, DeletionsReachTheCameraAndRefreshShowsWhatIsLeft) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), 4);
  const std::string kept = ItemId(*account, 0);
  account->DeleteItemAt(1);
  const std::vector<std::string> left = {card.pictures()[0].name, card.pictures()[2].name,
                                         card.pictures()[3].name};
  EXPECT_EQ(Names(*account), left);
  // Refresh lists what the camera reports, and the pictures keep their identifiers.
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(Names(*account), left);
  EXPECT_EQ(ItemId(*account, 0), kept);
  EXPECT_EQ(ItemImage(account->GetItemAt(2)), ReadFile(card.PathOf(card.pictures()[3])));

  account->DeleteAllItems();
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 0);
}

}  // namespace
}  // namespace gphoto2_test
