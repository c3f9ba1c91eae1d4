// camhost import, import --move and thumbs onto the drives photographers carry: FAT32, exFAT and
// NTFS, each a real file system image made and mounted here through FUSE the way Linux mounts such
// a drive (no owners, no permissions kept, no hard links, no renameat2 flags).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/file_bytes.h"
#include "host/fuse_drive.h"
#include "host/visible_entries.h"
#include "support/child_process.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

const DriveKind* const kDrives[] = {&kFat32Drive, &kExfatDrive, &kNtfsDrive};

// Every name directly in a folder, hidden ones included, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CamhostRemovableDriveTest : public CamhostFolderTest,
                                  public ::testing::WithParamInterface<const DriveKind*> {
protected:
  void SetUp() override {
    CamhostFolderTest::SetUp();
    const std::string unavailable = FuseDrive::Unavailable(*GetParam());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    drive_ = std::make_unique<FuseDrive>(*GetParam(), folder_.path());
    const std::string problem = drive_->Mount();
    ASSERT_EQ(problem, "");
    driveFolder_ = drive_->path();

    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    testing_support::ChildProcess making(maker, {card_.string()});
    ASSERT_TRUE(making.started()) << maker;
    ASSERT_EQ(making.Wait(), 0) << maker;
    for (const std::string& name : NamesIn(card_)) {
      cardBytes_.emplace_back(name, ReadFile(card_ / name));
    }
    ASSERT_FALSE(cardBytes_.empty());
  }

  // Every picture of the card under its own name in folder, with the card's bytes, and nothing
  // else there but the checksum manifests; nothing of camhost's own left behind, there or in the
  // temporary folder.
  void ExpectEveryPictureOnce(const fs::path& folder) {
    std::vector<std::string> expected{kChecksumsFolder};
    for (const auto& [name, bytes] : cardBytes_) {
      expected.push_back(name);
      EXPECT_EQ(ReadFile(folder / name), bytes) << name << " on " << GetParam()->name;
    }
    EXPECT_EQ(NamesIn(folder), expected);
    EXPECT_TRUE(OnlyManifestsIn(folder));
    EXPECT_EQ(NamesIn(tmp_), std::vector<std::string>{}) << "left in the temporary folder";
  }

  std::unique_ptr<FuseDrive> drive_;
  fs::path driveFolder_;
  std::vector<std::pair<std::string, std::string>> cardBytes_;
};

TEST_P(CamhostRemovableDriveTest, ImportSavesEveryPictureOnceAndNeverReplacesAFile) {
  const fs::path out = driveFolder_ / "photos";
  Outcome first = Camhost({"import", "--out", out.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ExpectEveryPictureOnce(out);

  // Again: every picture is recognised by its bytes under its name, nothing saved twice.
  Outcome again = Camhost({"import", "--all", "--out", out.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ExpectEveryPictureOnce(out);

  // The user's own file under a picture's name stays as it is; the picture goes beside it.
  const fs::path other = driveFolder_ / "other";
  const std::string& taken = cardBytes_.front().first;
  WriteFile(other / taken, "the user's own file");
  Outcome beside = Camhost({"import", "--all", "--out", other.string()});
  ASSERT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_EQ(ReadFile(other / taken), "the user's own file");
  const std::vector<std::string> names = NamesIn(other);
  EXPECT_EQ(names.size(), cardBytes_.size() + 2) << "the pictures, the user's file, the checksums";
  const auto besideName = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
    return name != taken && name.rfind(fs::path(taken).stem().string() + "-", 0) == 0;
  });
  ASSERT_NE(besideName, names.end());
  EXPECT_EQ(ReadFile(other / *besideName), cardBytes_.front().second);
}

TEST_P(CamhostRemovableDriveTest, ImportMoveEmptiesTheCardOntoTheDrive) {
  const fs::path out = driveFolder_ / "moved";
  Outcome moved = Camhost({"import", "--move", "--out", out.string()});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  ExpectEveryPictureOnce(out);
  EXPECT_EQ(NamesIn(card_), std::vector<std::string>{}) << "still on the card";
}

TEST_P(CamhostRemovableDriveTest, ThumbsWritesEveryThumbnailAndTheContactSheet) {
  const fs::path out = driveFolder_ / "thumbs";
  for (int run = 0; run < 2; ++run) {  // the second over the first's files
    Outcome thumbs = Camhost({"thumbs", "--out", out.string()});
    ASSERT_EQ(thumbs.exitCode, 0) << thumbs.err;
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : cardBytes_) expected.push_back(name + ".bmp");
    expected.push_back("contact-sheet-001.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn(out), expected);
    EXPECT_GT(fs::file_size(out / "contact-sheet-001.png"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, CamhostRemovableDriveTest, ::testing::ValuesIn(kDrives),
                         [](const ::testing::TestParamInfo<const DriveKind*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
}  // namespace camhost_test
