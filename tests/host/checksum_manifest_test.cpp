// The checksum manifest as sha256sum itself reads it: every line checks out in the manifest's
// folder, names of any bytes included (escaped as sha256sum escapes them), and a file changed
// afterwards fails the check.
#include "host/import/checksum_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/import/content_hash.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// sha256sum -c's exit code, run in the manifest's folder as a user does.
int CheckWithSha256sum(const std::string& manifest) {
  // The manifest is passed by bare file name and the child starts in its parent folder, so
  // relative names in it resolve from there, not from the test's own working directory. With
  // --strict a malformed line also makes the exit code nonzero, where sha256sum would otherwise
  // only warn; --quiet drops the OK line for each file that matches.
  testing_support::ChildProcess check(
      "/usr/bin/sha256sum",
      {"--check", "--strict", "--quiet", fs::path(manifest).filename().string()},
      fs::path(manifest).parent_path().string());
  EXPECT_TRUE(check.started());
  return check.Wait();
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, and a
  // digest taken right afterwards reads the complete file. Opening it also truncates, so writing
  // to an existing path replaces its content.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A name holding a backslash, newline or carriage return is escaped, and its line then starts with
// an extra backslash before the digest, which tells sha256sum to undo the escapes. Spaces need
// neither.
TEST(ChecksumLineTest, EscapesNamesAsSha256sumDoes) {
  const std::string digest(64, 'a');
  const struct {
    std::string name;
    std::string line;
  } kCases[] = {
      {"2024/IMG_0001.JPG", digest + "  2024/IMG_0001.JPG\n"},
      {"a picture.jpg", digest + "  a picture.jpg\n"},
      {"back\\slash.jpg", "\\" + digest + "  back\\\\slash.jpg\n"},
      {"new\nline.jpg", "\\" + digest + "  new\\nline.jpg\n"},
      {"carriage\rreturn.jpg", "\\" + digest + "  carriage\\rreturn.jpg\n"},
  };
  for (const auto& each : kCases) EXPECT_EQ(ChecksumLine(digest, each.name), each.line);
}

class ChecksumManifestTest : public ::testing::Test {
protected:
  // Saves a file under the destination and gives its manifest entry.
  ChecksumManifest::Entry Saved(const std::string& relative, const std::string& bytes) {
    const fs::path path = root_ / relative;
    Write(path, bytes);
    const std::optional<FileDigest> digest = DigestFile(path.string());
    // ASSERT_TRUE can't be used in a function that returns a value, so a failed digest is recorded
    // here and the entry falls back to an empty one instead of dereferencing nothing.
    EXPECT_TRUE(digest);
    return {digest ? digest->sha256 : std::string(), path.string()};
  }

  testing_support::TempFolder folder_;
  // Must stay declared after folder_, whose path initializes it. The Pictures folder itself first
  // appears when Write makes a file's parents.
  const fs::path root_ = fs::path(folder_.path()) / "Pictures";
};

TEST_F(ChecksumManifestTest, Sha256sumChecksEveryLineInTheManifestsFolder) {
  ChecksumManifest manifest(root_.string(), std::chrono::system_clock::now());
  EXPECT_EQ(manifest.path(), "");
  std::string error;
  // Two batches, as an import appends them.
  ASSERT_TRUE(manifest.Append(
      {Saved("2024/2024-05-17/IMG_0001.JPG", "first"), Saved("with space/a picture.jpg", "second")},
      error))
      << error;
  ASSERT_TRUE(
      manifest.Append({Saved("odd/back\\slash.jpg", "third"), Saved("odd/new\nline.jpg", "fourth"),
                       Saved("odd/carriage\rreturn.jpg", "fifth")},
                      error))
      << error;
  ASSERT_NE(manifest.path(), "");
  EXPECT_EQ(fs::path(manifest.path()).parent_path(),
            fs::path(ChecksumManifest::FolderFor(root_.string())));
  EXPECT_EQ(fs::path(manifest.path()).extension(), ".sha256");
  EXPECT_EQ(CheckWithSha256sum(manifest.path()), 0);

  // A copy changed afterwards, however little, fails the check.
  Write(root_ / "odd/new\nline.jpg", "fourtH");
  // Only the case of one letter differs and the size stays at six bytes, so the digest alone gives
  // the change away.
  EXPECT_EQ(CheckWithSha256sum(manifest.path()), 1);
}

TEST_F(ChecksumManifestTest, EachRunHasAManifestOfItsOwnEvenInTheSameSecond) {
  const auto started = std::chrono::system_clock::now();
  ChecksumManifest first(root_.string(), started);
  ChecksumManifest second(root_.string(), started);
  std::string error;
  ASSERT_TRUE(first.Append({Saved("a.jpg", "a")}, error)) << error;
  ASSERT_TRUE(second.Append({Saved("b.jpg", "b")}, error)) << error;
  EXPECT_NE(first.path(), second.path());
  EXPECT_EQ(CheckWithSha256sum(first.path()), 0);
  EXPECT_EQ(CheckWithSha256sum(second.path()), 0);
  // Nothing appended, nothing made.
  ChecksumManifest empty(root_.string(), started);
  ASSERT_TRUE(empty.Append({}, error));
  EXPECT_EQ(empty.path(), "");
  // Counts whatever lies in the folder, so a stray file left beside the two manifests would fail
  // this too.
  EXPECT_EQ(std::distance(fs::directory_iterator(ChecksumManifest::FolderFor(root_.string())),
                          fs::directory_iterator()),
            2);
}

TEST_F(ChecksumManifestTest, AFolderThatCannotBeMadeIsSaid) {
  // A regular file now holds the name, so no directory can be created there.
  Write(root_ / ".camhost", "a file where the folder would be");
  ChecksumManifest manifest(root_.string(), std::chrono::system_clock::now());
  std::string error;
  EXPECT_FALSE(manifest.Append({Saved("a.jpg", "a")}, error));
  EXPECT_NE(error.find(".camhost"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
