// camhost import, import --move and thumbs onto the drives photographers carry: FAT32, exFAT and
// NTFS, each a real file system image made and mounted here through FUSE the way Linux mounts such
// a drive (no owners, no permissions kept, no hard links, no renameat2 flags).
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/file_bytes.h"
#include "support/child_process.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

constexpr long kFuseMagic = 0x65735546;
constexpr char kImageSize[] = "64M";

struct DriveKind {
  const char* name;
  std::vector<const char*> tools;  // every program the mount needs
  // Shell commands; IMAGE and DIR stand for the image file and the mount point.
  const char* make;
  const char* mount;
};

const DriveKind kDrives[] = {
    {"fat32", {"mkfs.vfat", "fusefat"}, "mkfs.vfat -F 32 IMAGE", "fusefat -o rw+ IMAGE DIR"},
    {"exfat",
     {"mkfs.exfat", "mount.exfat-fuse", "mount"},
     "mkfs.exfat IMAGE",
     // As root exfat-fuse wants a block device: a loop device that goes with the mount.
     "mount -t exfat-fuse -o loop IMAGE DIR"},
    {"ntfs", {"mkntfs", "ntfs-3g"}, "mkntfs -F -Q IMAGE", "ntfs-3g IMAGE DIR"},
};

void PrintTo(const DriveKind& kind, std::ostream* out) { *out << kind.name; }

bool OnPath(const std::string& program) {
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (access((std::string(folder) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Replaced(std::string text, const std::string& word, const std::string& value) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    text.replace(at, word.size(), value);
    at += value.size();
  }
  return text;
}

// Runs a shell command, its output into log; true when it exits 0.
bool Shell(const std::string& command, const fs::path& log) {
  const std::string line = command + " >>'" + log.string() + "' 2>&1";
  return std::system(line.c_str()) == 0;
}

// Every regular file directly in a folder, by name, hidden ones included.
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
                                  public ::testing::WithParamInterface<DriveKind> {
protected:
  void SetUp() override {
    CamhostFolderTest::SetUp();
    const DriveKind& kind = GetParam();
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse";
    for (const char* tool : kind.tools) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (std::string(kind.name) == "exfat" && access("/dev/loop-control", F_OK) != 0) {
      GTEST_SKIP() << "no loop devices for exfat-fuse";
    }
    const fs::path image = fs::path(folder_.path()) / "drive.img";
    log_ = fs::path(folder_.path()) / "mount.log";
    fs::create_directories(drive_);
    ASSERT_TRUE(
        Shell("truncate -s " + std::string(kImageSize) + " '" + image.string() + "'", log_));
    ASSERT_TRUE(Shell(Replaced(kind.make, "IMAGE", "'" + image.string() + "'"), log_))
        << ReadFile(log_);
    ASSERT_TRUE(Shell(Replaced(Replaced(kind.mount, "IMAGE", "'" + image.string() + "'"), "DIR",
                               "'" + drive_.string() + "'"),
                      log_))
        << ReadFile(log_);
    mounted_ = true;
    struct statfs about {};
    ASSERT_EQ(statfs(drive_.c_str(), &about), 0);
    ASSERT_EQ(about.f_type, kFuseMagic) << drive_ << " is not a FUSE mount";

    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    testing_support::ChildProcess making(maker, {card_.string()});
    ASSERT_TRUE(making.started()) << maker;
    ASSERT_EQ(making.Wait(), 0) << maker;
    for (const std::string& name : NamesIn(card_))
      cardBytes_.emplace_back(name, ReadFile(card_ / name));
    ASSERT_FALSE(cardBytes_.empty());
  }

  void TearDown() override {
    if (mounted_) {
      EXPECT_TRUE(Shell("umount '" + drive_.string() + "'", log_)) << ReadFile(log_);
    }
  }

  // Every picture of the card under its own name in folder, with the card's bytes, and nothing
  // else visible there; nothing of camhost's own left behind, there or in the temporary folder.
  void ExpectEveryPictureOnce(const fs::path& folder) {
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : cardBytes_) {
      expected.push_back(name);
      EXPECT_EQ(ReadFile(folder / name), bytes) << name << " on " << GetParam().name;
    }
    EXPECT_EQ(NamesIn(folder), expected);
    EXPECT_EQ(NamesIn(tmp_), std::vector<std::string>{}) << "left in the temporary folder";
  }

  const fs::path drive_ = fs::path(folder_.path()) / "drive";
  fs::path log_;
  bool mounted_ = false;
  std::vector<std::pair<std::string, std::string>> cardBytes_;
};

TEST_P(CamhostRemovableDriveTest, ImportSavesEveryPictureOnceAndNeverReplacesAFile) {
  const fs::path out = drive_ / "photos";
  Outcome first = Camhost({"import", "--out", out.string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ExpectEveryPictureOnce(out);

  // Again: every picture is recognised by its bytes under its name, nothing saved twice.
  Outcome again = Camhost({"import", "--all", "--out", out.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  ExpectEveryPictureOnce(out);

  // The user's own file under a picture's name stays as it is; the picture goes beside it.
  const fs::path other = drive_ / "other";
  const std::string& taken = cardBytes_.front().first;
  WriteFile(other / taken, "the user's own file");
  Outcome beside = Camhost({"import", "--all", "--out", other.string()});
  ASSERT_EQ(beside.exitCode, 0) << beside.err;
  EXPECT_EQ(ReadFile(other / taken), "the user's own file");
  const std::vector<std::string> names = NamesIn(other);
  EXPECT_EQ(names.size(), cardBytes_.size() + 1);
  const auto besideName = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
    return name != taken && name.rfind(fs::path(taken).stem().string() + "-", 0) == 0;
  });
  ASSERT_NE(besideName, names.end());
  EXPECT_EQ(ReadFile(other / *besideName), cardBytes_.front().second);
}

TEST_P(CamhostRemovableDriveTest, ImportMoveEmptiesTheCardOntoTheDrive) {
  const fs::path out = drive_ / "moved";
  Outcome moved = Camhost({"import", "--move", "--out", out.string()});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  ExpectEveryPictureOnce(out);
  EXPECT_EQ(NamesIn(card_), std::vector<std::string>{}) << "still on the card";
}

TEST_P(CamhostRemovableDriveTest, ThumbsWritesEveryThumbnailAndTheContactSheet) {
  const fs::path out = drive_ / "thumbs";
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
                         [](const ::testing::TestParamInfo<DriveKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace camhost_test
