/*
 * Downloads pictures through an account from a simulated camera and checks the file that results,
 * the calls the camera saw and what is left in the image folder. The first fixture sets the
 * temporary name counter to zero before a test, so that tests can predict names such as ~im0.jpg,
 * and its download helper returns both the result and the path. The second fixture reuses all of
 * this for transfers that break off or go silent, and follows them with further transfers to show
 * that nothing leaks over. Faults are armed after the account is created, so that they strike the
 * download and not the account's own set-up.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "catalogue/camera_account.h"
#include "catalogue/transfer_failure.h"
#include "platform/process_folder.h"
#include "platform/system_calls.h"
#include "support/os_faults.h"
#include "support/simulated_camera.h"
#include "support/temp_image_counter.h"
#include "transfer/temp_image_path.h"

namespace {

// Binary mode keeps Windows from translating line ends inside the image bytes. A file that cannot
// be opened gives an empty vector, just as an empty file does.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ImageDownloadTest : public testing_support::SimulatedCameraTest {
protected:
  // The counter belongs to the process, not to the fixture, so without this reset the names would
  // depend on which tests ran earlier.
  void SetUp() override {
    SimulatedCameraTest::SetUp();
    transfer::SetTempImageCounter(0);
  }
  // Injected system call faults go first, so that the base class does its own clean-up with the
  // real calls.
  void TearDown() override {
    platform::ResetSystemCalls();
    SimulatedCameraTest::TearDown();
  }

  // The names in the image folder.
  std::set<std::string> FilesInImageFolder() const {
    // A folder that cannot be opened gives an empty set, so a check for no files passes both when
    // the folder was never made and when it holds no images. The folder's own mark file is left
    // out below, since it would otherwise be counted as an image.
    std::set<std::string> names;
    DIR* dir = opendir(ImageFolder().c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != platform::kProcessFolderMarkName) {
        names.insert(name);
      }
    }
    closedir(dir);
    return names;
  }

  // The word starts at -1 so that the check for 0 proves the call wrote it, on failure as well as
  // on success. A failed call also empties the path, so a caller that reuses the variable cannot
  // go on to read the file of an earlier download.
  static int Download(AccountItem* picture, std::string& path) {
    char buffer[1024];
    int word = -1;
    int result = picture->GetImageFile(buffer, sizeof buffer, 1, &word, 0, 0);
    EXPECT_EQ(word, 0);
    path = result == 0 ? buffer : "";
    return result;
  }
};

TEST_F(ImageDownloadTest, FileHoldsExactlyTheCameraBytesForAnyPieceSize) {
  // The sizes cover single bytes, pieces that do not divide the image evenly and one larger than
  // the whole image. For 200000 bytes, 4096 gives 48 full pieces (196608 bytes) and a last one of
  // 3392, while 1 << 20 fits everything into one.
  for (size_t piece : {size_t{1}, size_t{777}, size_t{4096}, size_t{65536}, size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    SimcamReset();
    SimcamSetPieceSize(piece);
    SimcamSetPiecesPerIdle(2);
    std::vector<testing_support::SimulatedPicture> pictures = AddPictures({3, 4}, 200000);
    std::unique_ptr<Account> account = CreateAccount();
    std::string path;
    ASSERT_EQ(Download(account->GetItemAt(1), path), 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(path.rfind(ImagePath("~im"), 0), 0u) << path;
    EXPECT_TRUE(ReadFile(path) == pictures[1].image);
    // Index 1 is the second picture, whose id is 4; the check shows that the camera was asked by
    // id and not by position.
    EXPECT_EQ(SimcamLastItemId(), 4);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    if (testing_support::HasPosixModes()) {
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(ImageDownloadTest, EmptyImageGivesAnEmptyFile) {
  SimcamAddPicture(1, "EMPTY.JPG", nullptr, nullptr, 0);
  std::unique_ptr<Account> account = CreateAccount();
  std::string path;
  ASSERT_EQ(Download(account->GetItemAt(0), path), 0);
  EXPECT_TRUE(ReadFile(path).empty());
}

TEST_F(ImageDownloadTest, SecondCallReturnsTheSameFileWithoutTheCamera) {
  AddPictures({1});
  std::unique_ptr<Account> account = CreateAccount();
  std::string first, second;
  ASSERT_EQ(Download(account->GetItemAt(0), first), 0);
  // The count is taken between the two downloads, so the comparison below shows that the second
  // one made no call to the module at all, not merely no second transfer.
  const uint64_t calls = SimcamEntryCalls();
  ASSERT_EQ(Download(account->GetItemAt(0), second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(SimcamEntryCalls(), calls);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandSendImageFile), 1u);
}

TEST_F(ImageDownloadTest, FileRemovedBehindThePicturesBackIsFetchedAgainUnderANewName) {
  std::vector<testing_support::SimulatedPicture> pictures = AddPictures({1});
  std::unique_ptr<Account> account = CreateAccount();
  std::string first, second;
  ASSERT_EQ(Download(account->GetItemAt(0), first), 0);
  // The remembered path alone is not enough for the next call: with its file gone, the picture
  // must be transferred again. The counter has already moved past the first number, which is why
  // the new name differs although the old one is free again.
  ASSERT_EQ(unlink(first.c_str()), 0);
  ASSERT_EQ(Download(account->GetItemAt(0), second), 0);
  EXPECT_NE(first, second);
  EXPECT_TRUE(ReadFile(second) == pictures[0].image);
  EXPECT_EQ(SimcamCommandCount(camera::kCommandSendImageFile), 2u);
}

TEST_F(ImageDownloadTest, OnlyKindOneIsAnImageFileAndShortBuffersGetACutPath) {
  AddPictures({1});
  std::unique_ptr<Account> account = CreateAccount();
  AccountItem* picture = account->GetItemAt(0);
  char buffer[8] = "xxxxxxx";
  // A refused kind still sets the word to 0 but makes no file, which the folder check after the
  // loop confirms.
  for (short kind : {0, 2, -1}) {
    int word = 42;
    EXPECT_EQ(picture->GetImageFile(buffer, sizeof buffer, kind, &word, 0, 0), -1);
    EXPECT_EQ(word, 0);
  }
  EXPECT_TRUE(FilesInImageFolder().empty());

  // With a size of 6 the path is cut to five characters and a terminator at index 5. Index 6 must
  // still hold the x from the initial fill, which proves that nothing is written past the given
  // size. The expected tail is built with an explicit length because a plain literal would end at
  // its null.
  ASSERT_EQ(picture->GetImageFile(buffer, 6, 1, nullptr, 0, 0), 0);
  EXPECT_EQ(std::string(buffer, 7), ImageFolder().substr(0, 5) + std::string("\0x", 2));
  // A null buffer of size 0 and a null word are accepted, and the call still succeeds.
  EXPECT_EQ(picture->GetImageFile(nullptr, 0, 1, nullptr, 0, 0), 0);
}

TEST_F(ImageDownloadTest, EveryPictureGetsItsOwnFileAndTheAccountRemovesThemAll) {
  AddPictures({1, 2, 3});
  std::unique_ptr<Account> account = CreateAccount();
  std::set<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    std::string path;
    ASSERT_EQ(Download(account->GetItemAt(i), path), 0);
    paths.insert(path);
  }
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(FilesInImageFolder().size(), 3u);
  // The files stay as long as the account does, as the count of three shows; destroying it is what
  // removes them.
  account.reset();
  EXPECT_TRUE(FilesInImageFolder().empty());
}

TEST_F(ImageDownloadTest, FailedWriteFailsTheDownloadAndLeavesNoFile) {
  std::vector<testing_support::SimulatedPicture> pictures = AddPictures({1}, 50000);
  SimcamSetPieceSize(4096);
  std::unique_ptr<Account> account = CreateAccount();
  for (bool diskFull : {true, false}) {
    // An image of 50000 bytes in pieces of 4096 has twelve full pieces (49152 bytes) and one of
    // 848, so 13 aims at the final short piece, while 1 and 2 break off near the start.
    for (int n : {1, 2, 13}) {
      SCOPED_TRACE(testing::Message()
                   << (diskFull ? "disk full" : "I/O error") << " at write " << n);
      testing_support::FailNthWrite(n, diskFull);
      std::string path;
      EXPECT_EQ(Download(account->GetItemAt(0), path), -1);
      // The fault is lifted before the checks, and also so that the next pass starts counting
      // writes afresh.
      platform::ResetSystemCalls();
      EXPECT_TRUE(FilesInImageFolder().empty());
      EXPECT_TRUE(testing_support::CameraLockIsFree());
    }
  }
  std::string path;
  ASSERT_EQ(Download(account->GetItemAt(0), path), 0) << "a failure was cached";
  EXPECT_TRUE(ReadFile(path) == pictures[0].image);
}

TEST_F(ImageDownloadTest, ModuleErrorAtAnyCallFailsCleanlyAndTheNextCallWorks) {
  std::vector<testing_support::SimulatedPicture> pictures = AddPictures({1}, 20000);
  SimcamSetPieceSize(4096);
  // A first, undisturbed download measures how many module calls one takes; the loop then fails
  // each of those calls in turn. Taking the difference leaves out the calls made while creating
  // the account.
  uint64_t calls = 0;
  {
    std::unique_ptr<Account> account = CreateAccount();
    const uint64_t before = SimcamEntryCalls();
    std::string path;
    ASSERT_EQ(Download(account->GetItemAt(0), path), 0);
    calls = SimcamEntryCalls() - before;
  }
  // Keeps the loop below from passing with next to nothing tested, should the measured count be
  // too small.
  ASSERT_GE(calls, 3u);
  for (uint64_t n = 1; n <= calls; ++n) {
    SCOPED_TRACE(n);
    // Each pass needs a new account, since one that already has the file would answer without
    // calling the module and never reach the fault.
    std::unique_ptr<Account> account = CreateAccount();
    SimcamFailAtCall(n, 0);
    std::string path;
    EXPECT_EQ(Download(account->GetItemAt(0), path), -1);
    EXPECT_TRUE(FilesInImageFolder().empty());
    EXPECT_TRUE(testing_support::CameraLockIsFree());
    // The fault strikes once, so the same account must succeed now without anything being cleared.
    ASSERT_EQ(Download(account->GetItemAt(0), path), 0);
    EXPECT_TRUE(ReadFile(path) == pictures[0].image);
  }
}

TEST_F(ImageDownloadTest, LinkPlantedAtTheNextNameIsSkippedAndItsTargetUntouched) {
  AddPictures({1, 2});
  std::unique_ptr<Account> account = CreateAccount();
  std::string first;
  ASSERT_EQ(Download(account->GetItemAt(0), first), 0);
  // Someone else's file, and a link to it at the names the next downloads would take.
  const std::string victim = temp.Join("victim.txt");
  std::ofstream(victim) << "keep me";
  // The first download took number 0, so the links start at 1. The search steps by ten over taken
  // names: 1, 11, 21 and 31 are links, and 41 is the first free one it reaches.
  for (int n = 1; n < 40; ++n) {
    symlink(victim.c_str(), ImagePath("~im" + std::to_string(n) + ".jpg").c_str());
  }
  std::string second;
  ASSERT_EQ(Download(account->GetItemAt(1), second), 0);
  struct stat status;
  // The link itself must be examined here: stat would follow a link to the victim file and report
  // a regular file too.
  ASSERT_EQ(lstat(second.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep me");
}

TEST_F(ImageDownloadTest, NameTakenBetweenChoosingAndCreatingMovesToTheNextName) {
  AddPictures({1});
  std::unique_ptr<Account> account = CreateAccount();
  ImageFolder();  // the process's folder exists, so the next file created is the download
  testing_support::TakeNameBeforeNextCreate();
  std::string path;
  ASSERT_EQ(Download(account->GetItemAt(0), path), 0);
  // Losing a name at creation moves on by one, from 0 to 1, unlike the step of ten over names that
  // the search itself finds taken. The file that took ~im0.jpg stays in the folder, so two names
  // are expected below.
  EXPECT_EQ(path, ImagePath("~im1.jpg"));
  EXPECT_EQ(FilesInImageFolder(), (std::set<std::string>{"~im0.jpg", "~im1.jpg"}));
}

TEST_F(ImageDownloadTest, ForeignImageFolderIsLeftAloneForAFreshOne) {
  if (!testing_support::HasPosixModes()) GTEST_SKIP() << "folder modes are POSIX";
  std::vector<testing_support::SimulatedPicture> pictures = AddPictures({1});
  const std::string foreign = UserImageFolder();
  ASSERT_EQ(mkdir(foreign.c_str(), 0777), 0);
  // The process's umask may remove bits from the mode given to mkdir; chmod sets it exactly, so
  // the folder really is open to others.
  ASSERT_EQ(chmod(foreign.c_str(), 0777), 0);
  std::unique_ptr<Account> account = CreateAccount();
  std::string path;
  ASSERT_EQ(Download(account->GetItemAt(0), path), 0);
  EXPECT_EQ(path.rfind(foreign + "-", 0), 0u) << path;
  EXPECT_TRUE(ReadFile(path) == pictures[0].image);
  DIR* dir = opendir(foreign.c_str());
  ASSERT_NE(dir, nullptr);
  int entries = 0;
  while (readdir(dir) != nullptr) ++entries;
  closedir(dir);
  // An empty folder lists just its two entries for itself and its parent.
  EXPECT_EQ(entries, 2) << "something was made in the foreign folder";
}

}  // namespace

namespace {

// A module error in the middle of one transfer leaves that transfer queued in the module. It must
// reach nothing of the next operation: not its file, not its completion.
class InterruptedTransferTest : public ImageDownloadTest {};

TEST_F(InterruptedTransferTest, LeftoverTransferNeverEndsOrFillsTheNextOne) {
  enum class First { kThumbnail, kImage };
  struct Case {
    const char* name;
    First first;
    uint64_t failingCall;  // counted from the first operation's own first call
  };
  const Case cases[] = {
      {"image, failing on its second idle call", First::kImage, 4},
      {"image, failing on a later idle call", First::kImage, 9},
      {"thumbnail, failing while the pixels come", First::kThumbnail, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimcamReset();
    SimcamSetPieceSize(4096);
    // At one piece of 4096 bytes per idle call, 200000 bytes need 49 pieces, so an error at call 4
    // or 9 falls well inside the image and leaves much of it untransferred.
    SimcamSetPiecesPerIdle(1);
    SimcamSetKeepsWorkAfterError(1);
    std::vector<testing_support::SimulatedPicture> pictures = AddPictures({3, 4}, 200000);
    std::unique_ptr<Account> account = CreateAccount();
    AccountItem* first = account->GetItemAt(0);
    AccountItem* second = account->GetItemAt(1);

    SimcamFailAtCall(c.failingCall, 0);
    std::string path;
    int word = -1;
    if (c.first == First::kImage) {
      EXPECT_EQ(Download(first, path), -1);
    } else {
      EXPECT_EQ(first->GetThumbnail(0, &word, 0, 0), nullptr);
    }
    ASSERT_TRUE(testing_support::CameraLockIsFree());

    // The second picture's download runs while the first one's transfer is still queued.
    ASSERT_EQ(Download(second, path), 0);
    EXPECT_TRUE(ReadFile(path) == pictures[1].image) << "the next download took leftover bytes";
    EXPECT_NE(second->GetThumbnail(0, &word, 0, 0), nullptr);
    // The interrupted picture comes last: its retry must deliver the whole image from the start,
    // not the remainder of the broken transfer.
    ASSERT_EQ(Download(first, path), 0);
    EXPECT_TRUE(ReadFile(path) == pictures[0].image);
  }
}

TEST_F(InterruptedTransferTest, SilentModuleFailsTheWaitWithoutSpinningAndFreesTheLock) {
  constexpr uint32_t kSilenceLimitMilliseconds = 400;
  // Transfers have a limit of their own, as short here.
  service = std::make_unique<plugin::CameraAccountService>(
      0, 0, testing_support::kTestLockTimeoutMilliseconds, kSilenceLimitMilliseconds,
      kSilenceLimitMilliseconds);
  std::vector<testing_support::SimulatedPicture> pictures = AddPictures({8}, 5000);
  std::unique_ptr<Account> account = CreateAccount();
  AccountItem* picture = account->GetItemAt(0);

  // Silence begins only after the account exists, so it is the transfers that run into the limit.
  SimcamSetNeverComplete(1);
  const uint64_t idlesBefore = SimcamCommandCount(camera::kCommandIdle);
  std::string path;
  EXPECT_EQ(Download(picture, path), -1);
  int word = -1;
  EXPECT_EQ(picture->GetThumbnail(0, &word, 0, 0), nullptr);
  // Two silent waits of 400 ms: a hot loop makes hundreds of thousands of idle calls, one that
  // backs off a few hundred at most.
  EXPECT_LT(SimcamCommandCount(camera::kCommandIdle) - idlesBefore, 2000u);
  EXPECT_TRUE(testing_support::CameraLockIsFree());
  EXPECT_TRUE(FilesInImageFolder().empty());

  SimcamSetNeverComplete(0);
  ASSERT_EQ(Download(picture, path), 0);
  EXPECT_TRUE(ReadFile(path) == pictures[0].image);
}

// A camera that hangs on one picture: the transfer is given up once no data came for the stall
// limit, however long the silence limit of other operations is, and says so; the lock is free
// again, nothing is left behind, and the next picture, and the hung one once the camera works
// again, transfer as ever.
TEST_F(InterruptedTransferTest, TransferWithoutDataForTheStallLimitIsGivenUpAndSaysSo) {
  constexpr uint32_t kStallMilliseconds = 300;
  // Far beyond the test's run: a wait that ended on it would not say the transfer stalled.
  constexpr uint32_t kSilenceLimitMilliseconds = 600000;
  enum class Kind { kImage, kThumbnail };
  struct Case {
    const char* name;
    Kind kind;
    // How much arrives before the stall: 3 * 4096 is exactly three pieces at the size set below,
    // and 1000 is less than one.
    size_t bytesFirst;
  };
  const Case cases[] = {
      {"image, no data at all", Kind::kImage, 0},
      {"image, a few pieces and then nothing", Kind::kImage, 3 * 4096},
      {"thumbnail, no data at all", Kind::kThumbnail, 0},
      {"thumbnail, part of its pixels and then nothing", Kind::kThumbnail, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimcamReset();
    SimcamSetPieceSize(4096);
    service = std::make_unique<plugin::CameraAccountService>(
        0, 0, testing_support::kTestLockTimeoutMilliseconds, kSilenceLimitMilliseconds,
        kStallMilliseconds);
    std::vector<testing_support::SimulatedPicture> pictures = AddPictures({5, 6}, 200000);
    std::unique_ptr<Account> account = CreateAccount();
    AccountItem* hung = account->GetItemAt(0);
    AccountItem* next = account->GetItemAt(1);
    const bool image = c.kind == Kind::kImage;
    // The stall is tied to picture 5, so picture 6 can be transferred below while the fault is
    // still armed.
    SimcamStallTransfer(5, image ? camera::kCommandSendImageFile : camera::kCommandSendThumbnail,
                        c.bytesFirst);

    std::string path;
    int word = -1;
    if (image) {
      EXPECT_EQ(Download(hung, path), -1);
    } else {
      EXPECT_EQ(hung->GetThumbnail(0, &word, 0, 0), nullptr);
    }
    // This must be read before the next download, whose own outcome replaces it, as the later
    // check for success shows.
    EXPECT_EQ(catalogue::LastTransferFailure(), camera::TransferFailure::kStalled);
    EXPECT_EQ(SimcamLastItemId(), 5);
    EXPECT_TRUE(testing_support::CameraLockIsFree());
    EXPECT_TRUE(FilesInImageFolder().empty());

    ASSERT_EQ(Download(next, path), 0);
    EXPECT_TRUE(ReadFile(path) == pictures[1].image)
        << "the next picture took the hung one's bytes";
    EXPECT_EQ(catalogue::LastTransferFailure(), camera::TransferFailure::kSucceeded);
    EXPECT_NE(next->GetThumbnail(0, &word, 0, 0), nullptr);

    // The hung picture can only be tried again once its stall is lifted; the account is still the
    // same one.
    SimcamClearFaults();
    ASSERT_EQ(Download(hung, path), 0);
    EXPECT_TRUE(ReadFile(path) == pictures[0].image);
    EXPECT_NE(hung->GetThumbnail(0, &word, 0, 0), nullptr);
  }
}

// A transfer that fails for another reason says that, not that the camera hung.
TEST_F(InterruptedTransferTest, FailedTransferSaysItFailedRatherThanStalled) {
  std::vector<testing_support::SimulatedPicture> pictures = AddPictures({5}, 20000);
  std::unique_ptr<Account> account = CreateAccount();
  AccountItem* picture = account->GetItemAt(0);
  // The fault applies to the image command alone and strikes once, so the second download below
  // succeeds without a reset.
  SimcamFailOnCommand(camera::kCommandSendImageFile, 0);
  std::string path;
  EXPECT_EQ(Download(picture, path), -1);
  EXPECT_EQ(catalogue::LastTransferFailure(), camera::TransferFailure::kFailed);
  ASSERT_EQ(Download(picture, path), 0);
  EXPECT_EQ(catalogue::LastTransferFailure(), camera::TransferFailure::kSucceeded);
}

}  // namespace
