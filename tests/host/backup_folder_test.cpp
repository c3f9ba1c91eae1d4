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

class BackupFolderTest : public ::testing::Test {
protected:
  // A picture saved in the output folder under relative, as the backup is handed it.
  BackupFolder::Picture Saved(const std::string& relative, const std::string& bytes) {
    const fs::path source = fs::path(folder_.path()) / "out" / relative;
    Write(source, bytes);
    const std::optional<FileDigest> digest = DigestFile(source.string());
    EXPECT_TRUE(digest.has_value());
    return {source.string(), relative, digest ? digest->sha256 : "", bytes.size()};
  }

  testing_support::TempFolder folder_;
  const fs::path root_ = fs::path(folder_.path()) / "backup";
};

TEST_F(BackupFolderTest, ANameTakenByOtherBytesLacksOnlyThatCopyAndTheSameBytesCount) {
  Write(root_ / "a" / "IMG_1.JPG", "someone else's picture");
  Write(root_ / "b" / "IMG_2.JPG", "picture two");
  BackupFolder backup(root_.string(), std::chrono::system_clock::now());
  const BackupFolder::Saved saved =
      backup.Save({Saved("a/IMG_1.JPG", "picture one"), Saved("b/IMG_2.JPG", "picture two"),
                   Saved("c/d/IMG_3.JPG", "picture three")},
                  /*readBackSaved=*/true);
  ASSERT_EQ(saved.problems.size(), 3u);
  EXPECT_EQ(saved.problems[0], "another file is already under " + (root_ / "a/IMG_1.JPG").string());
  EXPECT_EQ(saved.problems[1], "");
  EXPECT_EQ(saved.problems[2], "");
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
  ASSERT_EQ(backup.Save({Saved("IMG_1.JPG", "one")}, false).problems, std::vector<std::string>{""});
  // The drive is pulled out: its folder is gone with everything in it.
  fs::remove_all(root_);
  const BackupFolder::Saved saved =
      backup.Save({Saved("IMG_2.JPG", "two"), Saved("IMG_3.JPG", "three")}, false);
  const std::string prefix = "the backup folder " + root_.string() + " is gone (";
  EXPECT_EQ(backup.failure().rfind(prefix, 0), 0u) << backup.failure();
  EXPECT_EQ(saved.problems, std::vector<std::string>(2, backup.failure()));
  // It stays stopped: a folder made again under that name is not taken for the drive.
  fs::create_directories(root_);
  EXPECT_EQ(backup.Save({Saved("IMG_4.JPG", "four")}, false).problems,
            std::vector<std::string>{backup.failure()});
  EXPECT_TRUE(fs::is_empty(root_));
}

}  // namespace
}  // namespace host
