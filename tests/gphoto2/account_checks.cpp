/*
 * Reads pictures back through the plug-in's account and compares them with the files on the test
 * card. The helpers turn the buffer-filling calls into values, and the full check walks account
 * and card by the same index, so order matters as much as content. A failed image fetch becomes an
 * empty vector, which then differs from the card's file.
 */
#include "gphoto2/account_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "camera_contract.h"
#include "platform/global_memory.h"

namespace gphoto2_test {

std::string ItemName(AccountItem* item) {
  char buffer[256];
  item->GetName(buffer, sizeof buffer);
  return buffer;
}

std::string ItemId(Account& account, int index) {
  char buffer[16];
  account.GetItemId(buffer, sizeof buffer, index);
  return buffer;
}

std::vector<unsigned char> ItemImage(AccountItem* item) {
  char path[1024];
  int word = -1;
  if (item->GetImageFile(path, sizeof path, 1, &word, 0, 0) != 0) return {};
  return ReadFile(path);
}

void ExpectAccountServesCard(Account& account, const TestCard& card) {
  // Asserted first because the loop uses the account's indexes on the card's list.
  ASSERT_EQ(account.GetItemCount(), static_cast<int>(card.pictures().size()));
  for (int i = 0; i < account.GetItemCount(); ++i) {
    const CardPicture& picture = card.pictures()[static_cast<size_t>(i)];
    SCOPED_TRACE(picture.name);
    AccountItem* item = account.GetItemAt(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ItemName(item), picture.name);
    EXPECT_EQ(ItemImage(item), ReadFile(card.PathOf(picture)));

    int word = -1;
    GlobalHandle thumbnail = item->GetThumbnail(0, &word, 0, 0);
    ASSERT_NE(thumbnail, nullptr);
    const auto* dib = static_cast<const unsigned char*>(platform::GlobalLockBlock(thumbnail));
    int32_t header[3];
    std::memcpy(header, dib, sizeof header);
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[1], camera::kThumbnailWidth);
    EXPECT_EQ(header[2], camera::kThumbnailHeight);
    // Rows are stored bottom-up, bytes blue, green, red: the top-left quadrant's colour sits near
    // the end of the block.
    const Rgb& expected = picture.hasExifThumbnail ? kExifColours[0] : kImageColours[0];
    // Samples row 20 from the top, stored as row 59: 59 * 320 = 18880 bytes past the 40-byte
    // header, plus 78 for x = 26. A portrait is sampled further right, at x = 38.
    int x = picture.height > picture.width ? 38 : 26;
    const unsigned char* pixel = dib + 40 + (79 - 20) * 320 + x * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[2 - c], expected[c], 40) << "channel " << c;
    platform::GlobalUnlockBlock(thumbnail);
  }
}

}  // namespace gphoto2_test
