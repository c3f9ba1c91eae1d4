// The unchanged plug-in over the libgphoto2 module and a camera on USB, over PTP: libgphoto2's
// ptp2 driver and its virtual camera.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "account.h"
#include "camera_contract.h"
#include "gphoto2/virtual_ptp_camera.h"
#include "platform/global_memory.h"
#include "plugin/camera_account_service.h"

namespace gphoto2_test {
namespace {

// Generous: other programs on the machine may hold the system-wide camera lock for a while.
constexpr uint32_t kLockTimeoutMilliseconds = 10000;

class PtpPluginTest : public VirtualPtpCameraTest {
protected:
  ScopedVariable tempVariable{"TEMP", nullptr};
  std::unique_ptr<plugin::CameraAccountService> service =
      std::make_unique<plugin::CameraAccountService>(0, 0, kLockTimeoutMilliseconds);

  std::unique_ptr<Account> CreateAccount() {
    return std::unique_ptr<Account>(service->CreateAccount(0));
  }
  static std::string Name(AccountItem* item) {
    char buffer[256];
    item->GetName(buffer, sizeof buffer);
    return buffer;
  }
  static std::vector<std::string> Names(Account& account) {
    std::vector<std::string> names;
    for (int i = 0; i < account.GetItemCount(); ++i) names.push_back(Name(account.GetItemAt(i)));
    return names;
  }
  static std::string Id(Account& account, int index) {
    char buffer[16];
    account.GetItemId(buffer, sizeof buffer, index);
    return buffer;
  }
  static std::vector<unsigned char> Image(AccountItem* item) {
    char path[1024];
    int word = -1;
    if (item->GetImageFile(path, sizeof path, 1, &word, 0, 0) != 0) return {};
    return ReadFile(path);
  }
};

TEST_F(PtpPluginTest, TheAccountListsTheCameraAndHandsOutItsFilesAndThumbnails) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), static_cast<int>(card.pictures().size()));
  for (int i = 0; i < account->GetItemCount(); ++i) {
    const CardPicture& picture = card.pictures()[static_cast<size_t>(i)];
    SCOPED_TRACE(picture.name);
    AccountItem* item = account->GetItemAt(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Name(item), picture.name);
    EXPECT_EQ(Image(item), ReadFile(card.PathOf(picture)));

    int word = -1;
    GlobalHandle thumbnail = item->GetThumbnail(0, &word, 0, 0);
    ASSERT_NE(thumbnail, nullptr);
    const auto* dib = static_cast<const unsigned char*>(platform::GlobalLockBlock(thumbnail));
    int32_t header[3];
    std::memcpy(header, dib, sizeof header);
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[1], camera::kThumbnailWidth);
    EXPECT_EQ(header[2], camera::kThumbnailHeight);
    // Rows bottom-up, bytes blue, green, red: the top-left quadrant sits near the block's end.
    const Rgb& expected = picture.hasExifThumbnail ? kExifColours[0] : kImageColours[0];
    int x = picture.height > picture.width ? 38 : 26;
    const unsigned char* pixel = dib + 40 + (79 - 20) * 320 + x * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[2 - c], expected[c], 40) << "channel " << c;
    platform::GlobalUnlockBlock(thumbnail);
  }
}

TEST_F(PtpPluginTest, DeletionsReachTheCameraAndRefreshShowsWhatIsLeft) {
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->GetItemCount(), 4);
  const std::string kept = Id(*account, 0);
  account->DeleteItemAt(1);
  const std::vector<std::string> left = {card.pictures()[0].name, card.pictures()[2].name,
                                         card.pictures()[3].name};
  EXPECT_EQ(Names(*account), left);
  // Refresh lists what the camera reports, and the pictures keep their identifiers.
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(Names(*account), left);
  EXPECT_EQ(Id(*account, 0), kept);
  EXPECT_EQ(Image(account->GetItemAt(2)), ReadFile(card.PathOf(card.pictures()[3])));

  account->DeleteAllItems();
  EXPECT_EQ(account->GetItemCount(), 0);
  EXPECT_EQ(account->Refresh(), 0);
  EXPECT_EQ(account->GetItemCount(), 0);
}

}  // namespace
}  // namespace gphoto2_test
