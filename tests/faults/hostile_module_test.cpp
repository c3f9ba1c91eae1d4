// What a camera module may hand the plug-in that it did not expect: child counts that mean
// nothing, thumbnails of any length in any pieces, no item object at all, and an image far larger
// than memory should hold. Each gives a defined result, and under AddressSanitizer no read or
// write outside a buffer.
//
// What the plug-in trusts, since the module gives it nothing to check against: that the source
// lists at least count - 1 names and IDs, and that every name it lists ends in a NUL. A count
// above the lists (and a name without its NUL) makes it read past them, as it would any
// module's. The simulated module pads each list with one zero element, so a count one above reads
// that padding: the case below shows what that gives, not that a larger count is safe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "faults/fault_support.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"
#include "support/simulated_camera.h"

namespace {

using testing_support::SimulatedCameraTest;

class HostileModuleTest : public SimulatedCameraTest {
protected:
  void TearDown() override {
    platform::ResetSystemCalls();
    SimulatedCameraTest::TearDown();
  }
};

TEST_F(HostileModuleTest, ChildCountsThatMeanNothingListWhatTheyAllow) {
  const int32_t ids[] = {7, 8, 9};
  const char names[] = "A\0B\0C";
  struct Case {
    int32_t count;
    // Without it the last name ends only at the module's padding.
    bool lastNul;
    std::vector<std::string> listed;  // IDs, in order
  };
  const Case cases[] = {
      {-1, true, {}},
      {INT32_MIN, true, {}},
      {0, true, {}},
      {4, true, {"7", "8", "9"}},
      {4, false, {"7", "8", "9"}},
      // One above the list: its padding, ID 0 with an empty name.
      {5, true, {"7", "8", "9", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << (c.lastNul ? "" : ", last name unterminated"));
    SimcamReset();
    AddPictures({7, 8, 9});
    SimcamSetRawChildren(c.count, names, sizeof names - (c.lastNul ? 0 : 1), ids, 3);
    std::unique_ptr<Account> account = CreateAccount();
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(account->GetItemCount(), static_cast<int>(c.listed.size()));
    for (int i = 0; i < account->GetItemCount(); ++i) {
      char id[16];
      ASSERT_EQ(account->GetItemId(id, sizeof id, i), 0);
      EXPECT_EQ(id, c.listed[i]);
      AccountItem* picture = account->GetItemAt(i);
      ASSERT_NE(picture, nullptr);
      char name[8];
      picture->GetName(name, sizeof name);
      EXPECT_EQ(std::string(name), i < 3 ? std::string(1, static_cast<char>('A' + i)) : "");
      // A picture the card does not hold: the module raises, the plug-in fails cleanly.
      const bool onCard = i < 3;
      EXPECT_EQ(picture->GetThumbnail(0, nullptr, 0, 0) != nullptr, onCard);
      char path[512];
      EXPECT_EQ(picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0), onCard ? 0 : -1);
    }
    EXPECT_TRUE(testing_support::CameraLockIsFree());
  }
}

TEST_F(HostileModuleTest, ThumbnailsOfAnyLengthInAnyPiecesFillWhatTheyCanAndNoMore) {
  const std::vector<unsigned char> rgb = faults::ThumbnailRgb(4);
  const unsigned char image[] = {0xFF, 0xD8, 0xFF, 0xD9};
  const size_t kBytes = camera::kThumbnailBytes;
  for (size_t sent : {size_t{0}, size_t{1}, kBytes - 1, kBytes + 1, kBytes * 10}) {
    for (size_t piece : {size_t{1}, size_t{3}, kBytes + 7}) {
      SCOPED_TRACE(testing::Message() << sent << " bytes in pieces of " << piece);
      SimcamReset();
      SimcamAddPicture(1, "T.JPG", rgb.data(), image, sizeof image);
      SimcamSetThumbnailBytes(sent);
      SimcamSetPieceSize(piece);
      std::unique_ptr<Account> account = CreateAccount();
      GlobalHandle bitmap = account->GetItemAt(0)->GetThumbnail(0, nullptr, 0, 0);
      // What the module did not send is black; what it sent beyond the bitmap is dropped. (The
      // module repeats its 25,440 bytes to send more.)
      std::vector<unsigned char> expected(kBytes, 0);
      for (size_t i = 0; i < std::min(sent, kBytes); ++i) expected[i] = rgb[i];
      EXPECT_TRUE(faults::BitmapHolds(bitmap, expected));
    }
  }
}

TEST_F(HostileModuleTest, NoItemObjectFailsEveryPictureOperationAndChangesNothing) {
  AddPictures({1, 2});
  std::unique_ptr<Account> account = CreateAccount();
  // The card loses the pictures behind the list's back; the module then gives no item for them.
  SimcamReset();
  SimcamSetMissingItemIsNull(1);
  AccountItem* picture = account->GetItemAt(0);
  EXPECT_EQ(picture->GetThumbnail(0, nullptr, 0, 0), nullptr);
  char path[512] = "x";
  EXPECT_EQ(picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0), -1);
  EXPECT_TRUE(faults::FilesIn(ImageFolder()).empty());
  account->DeleteItemAt(0);
  account->DeleteItem("2");
  EXPECT_EQ(account->GetItemCount(), 2);
  EXPECT_EQ(SimcamLiveItems(), 0u);
  EXPECT_TRUE(testing_support::CameraLockIsFree());
}

// --- A gigabyte image
// ------------------------------------------------------------------------------

constexpr uint64_t kGigabyte = uint64_t{1} << 30;
constexpr size_t kMarkBytes = 4096;
// Where the sparse card file holds data rather than a hole.
constexpr uint64_t kMarks[] = {0, kGigabyte / 2 + 12345, kGigabyte - kMarkBytes};

unsigned char MarkByte(uint64_t offset) { return static_cast<unsigned char>(offset * 131 + 7); }

// What reaches the image file: checked against the card file's bytes as it arrives and never
// written, so that the gigabyte needs neither memory nor disk.
struct StreamCheck {
  uint64_t pieces = 0;
  uint64_t received = 0;
  uint64_t wrong = 0;
  long largestResidentKb = 0;
};
StreamCheck streamCheck;

long ResidentKb() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  long pages = 0, resident = 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

ssize_t CheckingWrite(int, const void* data, size_t bytes) {
  static const std::vector<unsigned char> zeros(size_t{1} << 20);
  const auto* piece = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes;) {
    const uint64_t offset = streamCheck.received + i;
    // Up to the next place where holes and marks change.
    uint64_t end = streamCheck.received + bytes;
    bool inMark = false;
    for (uint64_t mark : kMarks) {
      if (offset >= mark && offset < mark + kMarkBytes) {
        inMark = true;
        end = std::min(end, mark + kMarkBytes);
      } else if (mark > offset) {
        end = std::min(end, mark);
      }
    }
    const size_t length = static_cast<size_t>(std::min<uint64_t>(end - offset, zeros.size()));
    if (inMark) {
      for (size_t k = 0; k < length; ++k) streamCheck.wrong += piece[i + k] != MarkByte(offset + k);
    } else if (std::memcmp(piece + i, zeros.data(), length) != 0) {
      streamCheck.wrong +=
          length - static_cast<size_t>(std::count(piece + i, piece + i + length, 0));
    }
    i += length;
  }
  const uint64_t before = streamCheck.received;
  ++streamCheck.pieces;
  streamCheck.received += bytes;
  if (before / (64u << 20) != streamCheck.received / (64u << 20)) {
    streamCheck.largestResidentKb = std::max(streamCheck.largestResidentKb, ResidentKb());
  }
  return static_cast<ssize_t>(bytes);
}

TEST_F(HostileModuleTest, AGigabyteImageIsStreamedThroughWithoutBeingHeld) {
  testing_support::TempFolder card;
  const std::string big = card.Join("BIG.JPG");
  {
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kGigabyte)), 0);
    for (uint64_t mark : kMarks) {
      std::vector<unsigned char> bytes(kMarkBytes);
      for (size_t i = 0; i < kMarkBytes; ++i) bytes[i] = MarkByte(mark + i);
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(mark)),
                static_cast<ssize_t>(kMarkBytes));
    }
    close(fd);
  }
  ASSERT_EQ(SimcamUseCardFolder(card.path().c_str()), 1);
  SimcamSetPieceSize(size_t{1} << 20);
  std::unique_ptr<Account> account = CreateAccount();
  ASSERT_EQ(account->GetItemCount(), 1);

  const long residentBefore = ResidentKb();
  streamCheck = {};
  platform::ReplaceSystemCall<platform::SystemCall::kWrite>(&CheckingWrite);
  char path[512];
  EXPECT_EQ(account->GetItemAt(0)->GetImageFile(path, sizeof path, 1, nullptr, 0, 0), 0);
  platform::ResetSystemCalls();

  EXPECT_EQ(streamCheck.received, kGigabyte);
  EXPECT_EQ(streamCheck.wrong, 0u);
  // Neither the module nor the plug-in kept the image: the process grew by far less than it.
  // (AddressSanitizer keeps freed blocks for a while, hence the room.)
  const long grownKb = streamCheck.largestResidentKb - residentBefore;
  EXPECT_LT(grownKb, static_cast<long>(kGigabyte / 1024 / 2));
  std::printf("1 GiB image: streamed in %llu pieces, %llu bytes wrong, process grew by %ld KiB\n",
              static_cast<unsigned long long>(streamCheck.pieces),
              static_cast<unsigned long long>(streamCheck.wrong), grownKb);
  std::fflush(stdout);
}

}  // namespace
