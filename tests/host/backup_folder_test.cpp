// A backup folder on its own: what it does with a name already taken, and a folder that goes
// away between two batches (a drive pulled out) stops taking pictures and says so.
#include "host/import/backup_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/import/content_hash.h"
#include "support/temp_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A picture saved in the output folder under relative, as the import hands it on.
struct SavedPicture {
  BackupFolder::Picture picture;
  std::string relative;
};

// One batch, as the import runs it: every picture staged, then every one placed.
std::vector<std::string> Save(BackupFolder& backup, const std::vector<SavedPicture>& pictures) {
  std::vector<BackupFolder::Picture> staged;
  std::vector<BackupFolder::Placed> placed;
  for (const SavedPicture& each : pictures) {
    placed.push_back({staged.size(), each.relative});
    staged.push_back(each.picture);
  }
  backup.Stage(staged);
  return backup.Commit(placed, /*readBackSaved=*/true).problems;
}

class BackupFolderTest : public ::testing::Test {
protected:
  SavedPicture Saved(const std::string& relative, const std::string& bytes) {
    const fs::path source = fs::path(folder_.path()) / "out" / relative;
    Write(source, bytes);
    const std::optional<FileDigest> digest = DigestFile(source.string());
    EXPECT_TRUE(digest.has_value());
    return {{source.string(), digest ? digest->sha256 : "", bytes.size()}, relative};
  }

  testing_support::TempFolder folder_;
  const fs::path root_ = fs::path(folder_.path()) / "backup";
};

TEST_F(BackupFolderTest, ANameTakenByOtherBytesLacksOnlyThatCopyAndTheSameBytesCount) {
  Write(root_ / "a" / "IMG_1.JPG", "someone else's picture");
  Write(root_ / "b" / "IMG_2.JPG", "picture two");
  BackupFolder backup(root_.string(), std::chrono::system_clock::now());
  const std::vector<std::string> problems =
      Save(backup, {Saved("a/IMG_1.JPG", "picture one"), Saved("b/IMG_2.JPG", "picture two"),
                    Saved("c/d/IMG_3.JPG", "picture three")});
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "another file is already under " + (root_ / "a" / "IMG_1.JPG").string());
  EXPECT_EQ(problems[1], "");
  EXPECT_EQ(problems[2], "");
  EXPECT_EQ(backup.failure(), "");
  EXPECT_EQ(Read(root_ / "a" / "IMG_1.JPG"), "someone else's picture") << "left as it was";
  EXPECT_EQ(Read(root_ / "c" / "d" / "IMG_3.JPG"), "picture three");
  // The manifest lists the two copies that are there, and not the other file.
  const std::string manifest = Read(backup.manifestPath());
  EXPECT_NE(manifest.find("  ../../b/IMG_2.JPG\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("  ../../c/d/IMG_3.JPG\n"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("IMG_1"), std::string::npos) << manifest;
}

TEST_F(BackupFolderTest, AFolderGoneBetweenTwoBatchesStopsAndRefusesEveryLaterPicture) {
  BackupFolder backup(root_.string(), std::chrono::system_clock::now());
  ASSERT_EQ(Save(backup, {Saved("IMG_1.JPG", "one")}), std::vector<std::string>{""});
  // The drive is pulled out: its folder is gone with everything in it.
  std::error_code code;
  fs::remove_all(root_, code);
  if (fs::exists(root_)) GTEST_SKIP() << "this system removes no folder while it is open";
  const std::vector<std::string> problems =
      Save(backup, {Saved("IMG_2.JPG", "two"), Saved("IMG_3.JPG", "three")});
  const std::string prefix = "the backup folder " + root_.string() + " is gone (";
  EXPECT_EQ(backup.failure().rfind(prefix, 0), 0u) << backup.failure();
  EXPECT_EQ(problems, std::vector<std::string>(2, backup.failure()));
  // It stays stopped: a folder made again under that name is not taken for the drive.
  fs::create_directories(root_);
  EXPECT_EQ(Save(backup, {Saved("IMG_4.JPG", "four")}), std::vector<std::string>{backup.failure()});
  EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace
}  // namespace host
