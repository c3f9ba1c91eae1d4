/*
 * Runs GetThumbnail against the simulated camera and checks the pixels, the module calls it costs
 * and what stays cached. The tests get an account with one picture from AccountWithThumbnail, and
 * PixelsOf turns a returned bitmap back into the RGB order in which the pixels were supplied. The
 * simulator is shared state, so loops that make a new account per round call SimcamReset first. An
 * unchanged SimcamEntryCalls shows that a request was answered without entering the camera module.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/camera_account.h"
#include "support/simulated_camera.h"
#include "transfer/thumbnail_acquisition.h"
#include "transfer/thumbnail_dib.h"

namespace {

using camera::kThumbnailBytes;
using camera::kThumbnailHeight;
using camera::kThumbnailWidth;

std::vector<unsigned char> Pixels(unsigned seed) {
  std::vector<unsigned char> rgb(kThumbnailBytes);
  // The i / 251 term breaks the period of 256 that i * 7 + seed alone would have, so data
  // misplaced by 256 bytes is noticed. With seed 3, byte 0 is 3 while byte 256 is 1792 + 3 + 1 =
  // 1796, stored as 4.
  for (size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<unsigned char>(i * 7 + seed + i / 251);
  return rgb;
}

// The RGB pixel (x, y), y from the top, as the bitmap holds it.
std::vector<unsigned char> PixelsOf(GlobalHandle bitmap) {
  const auto* bytes = static_cast<const unsigned char*>(bitmap);
  const size_t stride = transfer::DibStride(kThumbnailWidth);
  std::vector<unsigned char> rgb;
  // Undoes both orders of the bitmap: y = 0 reads the last stored row, and each blue, green, red
  // triple is turned round. Pad bytes at the end of a row are skipped because x stops at the
  // width.
  for (int y = 0; y < kThumbnailHeight; ++y) {
    const unsigned char* row =
        bytes + transfer::kDibHeaderSize + (kThumbnailHeight - 1 - y) * stride;
    for (int x = 0; x < kThumbnailWidth; ++x) {
      rgb.insert(rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
  }
  return rgb;
}

class ThumbnailTest : public testing_support::SimulatedCameraTest {
protected:
  // One picture whose thumbnail is the given pixels.
  std::unique_ptr<Account> AccountWithThumbnail(const std::vector<unsigned char>& rgb) {
    const unsigned char image[] = {1, 2, 3};
    // The picture is added before the account is created, because the check below expects the new
    // account to list it at index 0.
    SimcamAddPicture(77, "T.JPG", rgb.data(), image, sizeof image);
    std::unique_ptr<Account> account = CreateAccount();
    // Thrown rather than returned: the test fails on it instead of using a picture that is not
    // there.
    if (account == nullptr || account->GetItemAt(0) == nullptr) {
      throw std::runtime_error("the account did not list the picture");
    }
    return account;
  }
};

TEST_F(ThumbnailTest, PiecesLandInOrderWhateverTheirSize) {
  const std::vector<unsigned char> rgb = Pixels(3);
  // Covers single bytes, sizes that split the data at odd places, the whole thumbnail at once, and
  // a piece size larger than all there is to send.
  for (size_t piece :
       {size_t{1000}, size_t{1}, size_t{4097}, kThumbnailBytes, kThumbnailBytes * 2}) {
    SCOPED_TRACE(piece);
    SimcamReset();
    SimcamSetPieceSize(piece);
    SimcamSetPiecesPerIdle(3);
    std::unique_ptr<Account> account = AccountWithThumbnail(rgb);
    int word = -1;
    GlobalHandle bitmap = account->GetItemAt(0)->GetThumbnail(0, &word, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(PixelsOf(bitmap) == rgb);
  }
}

TEST_F(ThumbnailTest, SetsTheCapabilityThenAsksForThePixelsAndCachesTheBitmap) {
  std::unique_ptr<Account> account = AccountWithThumbnail(Pixels(1));
  AccountItem* picture = account->GetItemAt(0);
  int word = -1;
  GlobalHandle first = picture->GetThumbnail(0, &word, 0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(SimcamCapabilityWritten());
  EXPECT_EQ(SimcamCapabilityValue(), 12.0);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandApplyCapability), 1u);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandSendThumbnail), 1u);
  // 77 is the ID given in AccountWithThumbnail, so the last item the module saw has to be this
  // picture.
  EXPECT_EQ(SimcamLastItemId(), 77);
  const ModuleObject item = SimcamLastItemState();
  EXPECT_NE(item.eventCallback, nullptr);
  EXPECT_NE(item.dataCallback, nullptr);
  EXPECT_NE(item.completionCallback, nullptr);
  // The completion word carries the command's token, so a late completion cannot end a later wait.
  EXPECT_NE(item.completionWord, 0u);
  EXPECT_EQ(item.childIds, 0u);

  // From here on the count must stand still: the second request returns the same handle and still
  // sets the word to 0, with no call into the module.
  const uint64_t calls = SimcamEntryCalls();
  word = -1;
  EXPECT_EQ(picture->GetThumbnail(0, &word, 0, 0), first);
  EXPECT_EQ(word, 0);
  EXPECT_EQ(SimcamEntryCalls(), calls);
  EXPECT_TRUE(testing_support::CameraLockIsFree());
}

TEST_F(ThumbnailTest, OnlyKindZeroIsAThumbnail) {
  std::unique_ptr<Account> account = AccountWithThumbnail(Pixels(1));
  const uint64_t calls = SimcamEntryCalls();
  for (short kind : {1, -1, 2}) {
    // 42 is a marker: a refused kind must return before it writes the word, unlike a failed
    // transfer, which sets it to 0.
    int word = 42;
    EXPECT_EQ(account->GetItemAt(0)->GetThumbnail(kind, &word, 0, 0), nullptr);
    EXPECT_EQ(word, 42);
  }
  EXPECT_EQ(SimcamEntryCalls(), calls);
  // A null word pointer is accepted, and the refusals before it must not have spoiled the item for
  // a valid request.
  EXPECT_NE(account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0), nullptr);
}

TEST_F(ThumbnailTest, WhatTheCameraDoesNotSendIsBlackAndWhatOverflowsIsDropped) {
  const std::vector<unsigned char> rgb = Pixels(9);
  struct Case {
    const char* what;
    size_t sent;
    bool capability;
    size_t expectedKept;
  };
  // A short transfer still gives a bitmap, with the rest black; the 5000 surplus bytes must not be
  // written past the pixels; and without the capability no pixels are requested, so the bitmap is
  // black throughout but not null.
  const Case cases[] = {
      {"short transfer", 1000, true, 1000},
      {"long transfer", kThumbnailBytes + 5000, true, kThumbnailBytes},
      {"no capability, no transfer", kThumbnailBytes, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    SimcamSetThumbnailBytes(c.sent);
    SimcamSetCapabilityOffered(c.capability, 3);
    std::unique_ptr<Account> account = AccountWithThumbnail(rgb);
    GlobalHandle bitmap = account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0);
    ASSERT_NE(bitmap, nullptr);
    std::vector<unsigned char> expected(kThumbnailBytes, 0);
    for (size_t i = 0; i < c.expectedKept; ++i) expected[i] = rgb[i % rgb.size()];
    EXPECT_TRUE(PixelsOf(bitmap) == expected);
    EXPECT_EQ(SimcamCommandCount(camera::kCommandSendThumbnail), c.capability ? 1u : 0u);
    // Cached either way: the camera is not asked again.
    const uint64_t calls = SimcamEntryCalls();
    EXPECT_EQ(account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0), bitmap);
    EXPECT_EQ(SimcamEntryCalls(), calls);
  }
}

TEST_F(ThumbnailTest, ModuleErrorAtAnyCallFailsCleanlyAndTheNextCallWorks) {
  const std::vector<unsigned char> rgb = Pixels(5);
  uint64_t calls = 0;
  {
    std::unique_ptr<Account> account = AccountWithThumbnail(rgb);
    // Counted from after the account exists, so the total covers GetThumbnail alone. The loop
    // below then fails each of those calls in turn.
    const uint64_t before = SimcamEntryCalls();
    ASSERT_NE(account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0), nullptr);
    calls = SimcamEntryCalls() - before;
  }
  // Keeps the loop from passing with next to nothing tested, should the count come out near zero.
  ASSERT_GE(calls, 5u);
  for (uint64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    SimcamReset();
    std::unique_ptr<Account> account = AccountWithThumbnail(rgb);
    // Armed only once the account is made, so that the failure falls inside GetThumbnail and not
    // in the listing of the pictures.
    SimcamFailAtCall(n, 0);
    int word = -1;
    EXPECT_EQ(account->GetItemAt(0)->GetThumbnail(0, &word, 0, 0), nullptr);
    EXPECT_EQ(word, 0);
    EXPECT_TRUE(testing_support::CameraLockIsFree());
    // Nothing is reset in between: the same item must recover by itself, which it could not if the
    // null result had been stored.
    GlobalHandle bitmap = account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0);
    ASSERT_NE(bitmap, nullptr) << "a failure was cached";
    EXPECT_TRUE(PixelsOf(bitmap) == rgb);
  }
}

TEST_F(ThumbnailTest, LockHeldElsewhereGivesNoThumbnailAndCachesNothing) {
  std::unique_ptr<Account> account = AccountWithThumbnail(Pixels(2));
  std::thread holder;
  {
    // Another thread takes the lock and keeps it for longer than the test's lock wait.
    platform::OpenMutexResult opened =
        platform::CreateNamedMutex(camera::CameraMutexName().c_str());
    std::atomic<bool> taken{false};
    std::atomic<bool> done{false};
    // The lock has to be held by another thread, because a Windows mutex lets its owning thread in
    // again and GetThumbnail would then succeed. The taken flag holds the test back until the lock
    // is really held, and done tells the holder to let go.
    holder = std::thread([&] {
      EXPECT_EQ(platform::WaitForNamedMutex(opened->get(), 1000).value(),
                platform::WaitStatus::kSignalled);
      taken = true;
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(platform::ReleaseNamedMutex(opened->get()).ok());
    });
    while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t calls = SimcamEntryCalls();
    EXPECT_EQ(account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0), nullptr);
    // No module call at all may happen without the lock, not even one that is later given up.
    EXPECT_EQ(SimcamEntryCalls(), calls);
    done = true;
    // Joined before the block ends, since the thread uses opened, taken and done by reference.
    holder.join();
  }
  EXPECT_NE(account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0), nullptr);
}

}  // namespace
