// camhost import --backup: every picture copied into each backup folder in the same pass, on real
// file systems mounted in a mount namespace of this test's own (a tmpfs, a small one that fills
// up, a read-only one, a FAT32 drive through FUSE), so that nothing outside it ever sees them.
// Linux only; the mounts need root, and those tests skip without it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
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

// Each test runs camhost on a generated card and compares the folders it leaves, read as maps from
// relative path to file bytes. The fixture builds the expected map, cardLayout_, and Pictures()
// reads the actual one, so a single comparison catches missing, extra, misplaced and altered
// files. Tests that mount a tmpfs must call OwnMountNamespace() first, or the mount would land in
// the host's own namespace. With --json, ParseJson() turns the output into records by picture
// name, which are then held against what is really on the disks.
constexpr size_t kCardPictures = 12;
// Each picture in a folder of its own, so that the backups' folders are made as OUT's are.
constexpr char kLayout[] = "{stem}/{name}";

// The static runs this once per process, and later calls return the first answer. Child processes
// started afterwards inherit the namespace, which is how camhost sees the same mounts as the test.
bool OwnMountNamespace() {
  // The order matters: unshare comes first, so without root nothing has been changed. A new
  // namespace keeps the propagation type of the mounts it copies, so on a system with shared
  // mounts a tmpfs would still appear outside until the whole tree is made private.
  static const bool own = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

// A tmpfs of a given size on a folder, for as long as this lives.
class Tmpfs {
public:
  // A failed mount is only recorded, not thrown. Callers must assert mounted() before going on,
  // since otherwise the test would write into the ordinary folder underneath, with no size limit
  // and no read-only flag.
  Tmpfs(const fs::path& folder, const std::string& size, bool readOnly = false) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0,
                     ("size=" + size).c_str()) == 0;
  }
  ~Tmpfs() {
    // MNT_DETACH takes the mount out of the tree even while a file on it is still open, where a
    // plain unmount would fail as busy. As a local of the test body, the object goes before the
    // fixture does.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the folder when it is destroyed, while the first object still counts on
  // it.
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }

private:
  fs::path folder_;
  bool mounted_ = false;
};

// Every picture file under a folder by its path there, camhost's own hidden folders left out.
std::map<std::string, std::string> Pictures(const fs::path& folder) {
  std::map<std::string, std::string> pictures;
  std::error_code code;
  // The error code keeps a missing folder from throwing: it gives an empty map, and a failure
  // midway ends the walk with what was gathered so far.
  for (auto it = fs::recursive_directory_iterator(folder, code);
       !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    if (it->path().filename().string()[0] == '.') {
      // This has to be set before the next increment, which would otherwise step into the hidden
      // folder and count its files.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      // The key has the form of cardLayout_'s keys, such as "DSC_0001/DSC_0001.JPG", so the two
      // maps can be compared directly.
      pictures[it->path().lexically_relative(folder).generic_string()] = ReadFile(it->path());
    }
  }
  return pictures;
}

// Looks at the top level only, for names that start with ".camhost-". The hyphen matters: the
// ".camhost" folder with the manifests is meant to stay and does not match.
bool HoldsARunFolder(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".camhost-", 0) == 0) return true;
  }
  return false;
}

// The manifests a destination holds.
std::vector<fs::path> Manifests(const fs::path& root) {
  std::vector<fs::path> manifests;
  std::error_code code;
  // A destination without a checksums folder gives an empty list instead of an exception. The
  // order is whatever the file system returns, so an index is meaningful only when there is a
  // single manifest.
  for (fs::directory_iterator it(root / ".camhost" / "checksums", code), end; !code && it != end;
       it.increment(code)) {
    manifests.push_back(it->path());
  }
  return manifests;
}

// sha256sum's exit code, run in the manifest's folder as a user does.
int CheckWithSha256sum(const fs::path& manifest) {
  // The manifest names its files relative to itself, so the check depends on the working folder.
  // With --strict a malformed line fails the check too, instead of only causing a warning.
  testing_support::ChildProcess check(
      "/usr/bin/sha256sum", {"--check", "--strict", "--quiet", manifest.filename().string()},
      manifest.parent_path().string());
  EXPECT_TRUE(check.started());
  return check.Wait();
}

// The number of lines in the manifest.
size_t Lines(const fs::path& manifest) {
  const std::string text = ReadFile(manifest);
  // Counts line ends, so a last line without one would not be counted.
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A second line for the same name replaces the first, so the size of pictures is the number of
// distinct names and not of lines.
struct JsonRun {
  std::map<std::string, nlohmann::json> pictures;  // by name
  nlohmann::json summary;
};

// A line with a "summary" key is the summary, and any other line must be a picture with a string
// "name", or get() throws. Without a summary line, summary stays null.
JsonRun ParseJson(const std::string& out) {
  JsonRun run;
  for (nlohmann::json& line : JsonLines(out)) {
    if (line.contains("summary")) {
      run.summary = line["summary"];
    } else {
      run.pictures[line["name"].get<std::string>()] = line;
    }
  }
  return run;
}

class CamhostBackupTest : public CamhostFolderTest {
protected:
  // A fatal failure in here keeps the test body from running, so the tests can rely on a complete
  // card and a filled cardLayout_.
  void SetUp() override {
    CamhostFolderTest::SetUp();
    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    testing_support::ChildProcess making(maker, {card_.string()});
    ASSERT_TRUE(making.started()) << maker;
    ASSERT_EQ(making.Wait(), 0) << maker;
    for (const fs::directory_entry& entry : fs::directory_iterator(card_)) {
      const std::string name = entry.path().filename().string();
      // Repeats by hand what kLayout asks of camhost: "DSC_0001.JPG" is expected at
      // "DSC_0001/DSC_0001.JPG".
      cardLayout_[fs::path(name).stem().string() + "/" + name] = ReadFile(entry.path());
    }
    // Two files that ended up under one key would shrink the map, and the comparisons below would
    // then expect too little.
    ASSERT_EQ(cardLayout_.size(), kCardPictures);
  }

  // The card's pictures, laid out as kLayout puts them.
  std::map<std::string, std::string> cardLayout_;
  // Only a path: nothing creates it here, and the test of refused folders relies on it not
  // existing.
  const fs::path backups_ = fs::path(folder_.path()) / "backups";
};

TEST_F(CamhostBackupTest, EveryPictureHasTheSameBytesAndPathInEachBackupAndItsOwnChecksums) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "needs root, to mount a second file system";
  const fs::path other = backups_ / "other-disk";
  Tmpfs disk(other, "16m");
  ASSERT_TRUE(disk.mounted()) << strerror(errno);
  // One on another file system, one on OUT's own, where a hard link would be no second copy.
  const fs::path sameDisk = backups_ / "same-disk";
  Outcome outcome = Camhost({"import", "--out", out_.string(), "--layout", kLayout, "--backup",
                             other.string(), "--backup", sameDisk.string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out.rfind("imported 12 pictures", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.out.find("backup " + other.string() + ": checksums: "), std::string::npos)
      << outcome.out;

  EXPECT_EQ(Pictures(out_), cardLayout_);
  for (const fs::path& backup : {other, sameDisk}) {
    EXPECT_EQ(Pictures(backup), cardLayout_) << backup;
    EXPECT_TRUE(OnlyManifestsIn(backup)) << "nothing of the run's own left in " << backup;
    EXPECT_FALSE(HoldsARunFolder(backup)) << backup;
    const std::vector<fs::path> manifests = Manifests(backup);
    ASSERT_EQ(manifests.size(), 1u) << backup;
    // sha256sum checks only the files a manifest lists, so the count is what shows that no picture
    // was left out of it.
    EXPECT_EQ(Lines(manifests[0]), kCardPictures);
    EXPECT_EQ(CheckWithSha256sum(manifests[0]), 0) << manifests[0];
    // Its manifest checks its own files: named as OUT's is, relative to the manifest.
    EXPECT_EQ(ReadFile(manifests[0]), ReadFile(Manifests(out_).at(0)));
  }
  for (const auto& [path, bytes] : cardLayout_) {
    struct stat saved {
    }, copy{};
    ASSERT_EQ(stat((out_ / path).c_str(), &saved), 0);
    ASSERT_EQ(stat((sameDisk / path).c_str(), &copy), 0);
    // Inode numbers can be compared only within one file system, which is why this looks at the
    // same-disk backup and not at the tmpfs.
    EXPECT_NE(saved.st_ino, copy.st_ino) << path << " is one file under two names";
  }

  // The history names the copy in OUT, which camhost verify checks.
  Outcome history = Camhost({"history", "--json"});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  std::set<std::string> recorded;
  for (const nlohmann::json& entry : nlohmann::json::parse(history.out)) {
    recorded.insert(entry["path"].get<std::string>());
  }
  std::set<std::string> expected;
  for (const auto& [path, bytes] : cardLayout_) expected.insert((out_ / path).string());
  // Equality also rules out entries for the backup copies, which would appear as extra paths.
  EXPECT_EQ(recorded, expected);

  // Again: every picture is known, nothing is copied twice.
  Outcome again = Camhost({"import", "--out", out_.string(), "--layout", kLayout, "--backup",
                           other.string(), "--backup", sameDisk.string()});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // A run that copies nothing adds no manifest, so the one from the first import is still alone.
  EXPECT_EQ(Manifests(other).size(), 1u);
  EXPECT_EQ(Pictures(other), cardLayout_);
}

TEST_F(CamhostBackupTest, AFullBackupStopsItselfWhileTheImportGoesOnAndOnlyWhatIsInItCountsSaved) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "needs root, to mount a small file system";
  const fs::path full = backups_ / "full";
  Tmpfs small(full, "256k");  // room for a few of the card's pictures
  ASSERT_TRUE(small.mounted()) << strerror(errno);
  const fs::path roomy = backups_ / "roomy";
  Outcome outcome = Camhost({"import", "--out", out_.string(), "--layout", kLayout, "--backup",
                             full.string(), "--backup", roomy.string(), "--json"});
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;

  // OUT and the other backup have every picture.
  EXPECT_EQ(Pictures(out_), cardLayout_);
  EXPECT_EQ(Pictures(roomy), cardLayout_);
  const std::map<std::string, std::string> inFull = Pictures(full);
  // These two bounds keep the test meaningful: with none or all 12 pictures in the full backup,
  // one branch of the loop below would never run.
  ASSERT_GE(inFull.size(), 1u) << outcome.err;
  ASSERT_LT(inFull.size(), kCardPictures) << outcome.err;
  for (const auto& [path, bytes] : inFull) EXPECT_EQ(bytes, cardLayout_.at(path)) << path;
  EXPECT_FALSE(HoldsARunFolder(full)) << "its half-made copies are gone";

  // The same text is expected word for word in three places: the error output, the reason of each
  // failed picture and the summary's entry for this backup.
  const std::string cause =
      "no space left on the backup folder " + full.string() + " (No space left on device)";
  EXPECT_NE(outcome.err.find("camhost: backups stopped: " + cause), std::string::npos)
      << outcome.err;
  const JsonRun run = ParseJson(outcome.out);
  ASSERT_EQ(run.pictures.size(), kCardPictures) << outcome.out;
  size_t saved = 0;
  for (const auto& [name, line] : run.pictures) {
    const std::string path = fs::path(name).stem().string() + "/" + name;
    // How many pictures fit is not fixed in advance. What is really on the small disk decides
    // which status each line must have.
    if (inFull.contains(path)) {
      EXPECT_EQ(line["status"], "saved") << line;
      ++saved;
    } else {
      EXPECT_EQ(line["status"], "failed") << line;
      EXPECT_EQ(line["reason"], "saved into the output folder but not backed up: " + cause);
      EXPECT_EQ(line["path"], (out_ / path).string());
    }
  }
  // If 5 pictures fitted, for example, this expects 5 saved and 7 failed, and the later import
  // without a backup expects 5 imported before and 7 already there.
  EXPECT_EQ(run.summary["saved"], saved);
  EXPECT_EQ(run.summary["failed"], kCardPictures - saved);
  ASSERT_EQ(run.summary["backups"].size(), 2u) << run.summary;
  // The summary keeps the order of the --backup options, so index 0 is the full folder and index 1
  // the roomy one, whose error is empty.
  EXPECT_EQ(run.summary["backups"][0]["folder"], full.string());
  EXPECT_EQ(run.summary["backups"][0]["error"], cause);
  EXPECT_EQ(run.summary["backups"][1]["error"], "");
  // OUT's manifest lists every file it holds, whether or not it was backed up everywhere.
  ASSERT_EQ(Manifests(out_).size(), 1u);
  EXPECT_EQ(Lines(Manifests(out_)[0]), kCardPictures);
  EXPECT_EQ(CheckWithSha256sum(Manifests(out_)[0]), 0);

  // What lacks a copy is not in the history: a later import finds it in OUT, not in the history.
  Outcome again = Camhost({"import", "--out", out_.string(), "--layout", kLayout, "--json"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  const JsonRun second = ParseJson(again.out);
  EXPECT_EQ(second.summary["imported_before"], saved) << again.out;
  EXPECT_EQ(second.summary["already_there"], kCardPictures - saved) << again.out;
}

TEST_F(CamhostBackupTest, AMoveWithAReadOnlyOrFullBackupDeletesOnlyWhatHasEveryCopy) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "needs root, to mount file systems";
  struct Case {
    const char* name;
    const char* size;
    bool readOnly;
    const char* cause;  // after the folder's name
  };
  // The read-only disk has ample size, so lack of room cannot be what stops it. The two causes are
  // worded differently, and the start of each message is chosen by readOnly below.
  const Case cases[] = {
      {"read-only", "16m", true, ": Read-only file system"},
      {"full", "256k", false, " (No space left on device)"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const fs::path card = fs::path(folder_.path()) / (std::string("card-") + each.name);
    // --move deletes from the card, so each case works on a copy of its own. Without the recursive
    // option fs::copy takes just the files directly in the folder, which is enough for this flat
    // card.
    fs::copy(card_, card);
    const fs::path out = fs::path(folder_.path()) / (std::string("out-") + each.name);
    const fs::path failing = backups_ / each.name;
    Tmpfs disk(failing, each.size, each.readOnly);
    ASSERT_TRUE(disk.mounted()) << strerror(errno);
    const fs::path good = backups_ / (std::string("good-") + each.name);
    Outcome outcome =
        RunCamhost({"--card", card.string(), "import", "--out", out.string(), "--layout", kLayout,
                    "--move", "--backup", good.string(), "--backup", failing.string()},
                   Defaults({}));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    const std::string cause =
        std::string(each.readOnly ? "cannot write into" : "no space left on") +
        " the backup folder " + failing.string() + each.cause;
    EXPECT_NE(outcome.err.find(cause), std::string::npos) << outcome.err;

    EXPECT_EQ(Pictures(out), cardLayout_);
    EXPECT_EQ(Pictures(good), cardLayout_);
    const std::map<std::string, std::string> backedUp = Pictures(failing);
    if (each.readOnly) {
      // With nothing backed up, the loop below requires all 12 pictures to be still on the card.
      EXPECT_TRUE(backedUp.empty());
    } else {
      EXPECT_GE(backedUp.size(), 1u);
    }
    // Exactly what has a copy in both backups and OUT left the camera.
    size_t left = 0;
    for (const auto& [path, bytes] : cardLayout_) {
      const fs::path onCard = card / fs::path(path).filename();
      // One comparison covers both mistakes: a picture deleted without its copy in the failing
      // backup, and one left behind although it has every copy.
      EXPECT_EQ(fs::exists(onCard), !backedUp.contains(path)) << path;
      if (fs::exists(onCard)) {
        ++left;
        EXPECT_NE(outcome.err.find("stayed on the camera: " + fs::path(path).filename().string()),
                  std::string::npos)
            << outcome.err;
      }
    }
    EXPECT_EQ(left, kCardPictures - backedUp.size());
    // The read-only case expects "moved 0 pictures off the camera; 12 stayed on it"; the singular
    // is used for exactly one.
    EXPECT_NE(outcome.out.find("moved " + std::to_string(backedUp.size()) +
                               (backedUp.size() == 1 ? " picture" : " pictures") +
                               " off the camera; " + std::to_string(left) + " stayed on it"),
              std::string::npos)
        << outcome.out;
  }
}

// Only a guard against a camhost that never gets there: nothing here is timed.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The condition is tested before the clock, so one that already holds returns at once, and one
  // that comes true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(CamhostBackupTest, AWatchWhoseBackupFillsUpSaysSoAtOnceGoesOnAndEndsWithAFailure) {
  if (!OwnMountNamespace()) GTEST_SKIP() << "needs root, to mount a small file system";
  const fs::path full = backups_ / "full";
  Tmpfs small(full, "256k");
  ASSERT_TRUE(small.mounted()) << strerror(errno);
  CamhostProcess watch(
      WithTestPlugin({"--card", card_.string(), "import", "--out", out_.string(), "--layout",
                      kLayout, "--backup", full.string(), "--json", "--watch"}),
      Defaults({}), "");
  ASSERT_TRUE(watch.started());
  ASSERT_TRUE(WaitFor([&] { return Pictures(out_).size() == kCardPictures; }));
  // A shot taken while it watches: saved into OUT, but the full backup has no room for it.
  const std::string shot = ReadFile(card_ / "DSC_0001.JPG") + "another shot";
  // The text added at the end makes the bytes differ from DSC_0001.JPG, so the shot cannot pass
  // for a picture already handled.
  WriteFile(card_ / "DSC_0100.JPG", shot);
  ASSERT_TRUE(WaitFor([&] { return Pictures(out_).contains("DSC_0100/DSC_0100.JPG"); }));
  // A watch goes on until it is interrupted, so this must come before Finish(), and only after the
  // new shot has been seen in OUT.
  watch.Interrupt();
  const Outcome outcome = watch.Finish();
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;

  const std::string cause =
      "no space left on the backup folder " + full.string() + " (No space left on device)";
  // While watching, the failure is reported with this ending, unlike the "backups stopped: " line
  // of a plain import.
  EXPECT_NE(outcome.err.find("camhost: " + cause + "; still watching\n"), std::string::npos)
      << outcome.err;
  const JsonRun run = ParseJson(outcome.out);
  ASSERT_TRUE(run.pictures.contains("DSC_0100.JPG")) << outcome.out;
  EXPECT_EQ(run.pictures.at("DSC_0100.JPG")["status"], "failed");
  EXPECT_EQ(run.pictures.at("DSC_0100.JPG")["reason"],
            "saved into the output folder but not backed up: " + cause);
  EXPECT_EQ(ReadFile(out_ / "DSC_0100" / "DSC_0100.JPG"), shot);
  EXPECT_FALSE(Pictures(full).contains("DSC_0100/DSC_0100.JPG"));
  EXPECT_EQ(run.summary["backups"][0]["error"], cause);
}

TEST_F(CamhostBackupTest, ABackupOnAFat32DriveGetsEveryPicture) {
  // An empty string means the drive can be used; otherwise the text is the reason given for the
  // skip. Mount() likewise returns an empty string on success.
  const std::string unavailable = FuseDrive::Unavailable(kFat32Drive);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  FuseDrive drive(kFat32Drive, folder_.path());
  ASSERT_EQ(drive.Mount(), "");
  // The test does not create this folder, so camhost has to make it on the drive.
  const fs::path backup = drive.path() / "Backup";
  Outcome outcome = Camhost({"import", "--out", out_.string(), "--layout", kLayout, "--move",
                             "--backup", backup.string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(Pictures(out_), cardLayout_);
  EXPECT_EQ(Pictures(backup), cardLayout_);
  ASSERT_EQ(Manifests(backup).size(), 1u);
  EXPECT_EQ(CheckWithSha256sum(Manifests(backup)[0]), 0);
  EXPECT_TRUE(fs::is_empty(card_)) << "every picture has both copies, so all were moved";
}

TEST_F(CamhostBackupTest, ABackupFolderThatIsOrHoldsOrSitsInOutOrTheCardOrAnotherIsRefused) {
  // OUT has to exist beforehand: the link needs a target to resolve to, and fs::is_empty would
  // throw on a missing folder.
  fs::create_directories(out_);
  const fs::path link = fs::path(folder_.path()) / "link-to-out";
  fs::create_directory_symlink(out_, link);
  const fs::path b = backups_ / "b";
  struct Case {
    std::vector<std::string> backups;
    std::string said;
  };
  // The last two cases give the same pair in both orders, and the message is about the later
  // folder: "is inside" when the inner one comes second, "holds" when the outer one does. The case
  // through the link is refused by where it leads but reported as it was typed.
  const Case cases[] = {
      {{out_.string()}, "the backup folder " + out_.string() + " is the output folder"},
      {{out_.string() + "/"}, "the backup folder " + out_.string() + " is the output folder"},
      {{(out_ / "copy").string()},
       "the backup folder " + (out_ / "copy").string() + " is inside the output folder"},
      {{folder_.path()}, "the backup folder " + folder_.path() + " holds the output folder"},
      {{(link / "copy").string()},
       "the backup folder " + (link / "copy").string() + " is inside the output folder"},
      {{(card_ / "copy").string()},
       "the backup folder " + (card_ / "copy").string() + " is on the camera's card " +
           card_.string()},
      {{b.string(), b.string()}, "the backup folder " + b.string() + " is given twice"},
      {{b.string(), (b / "inner").string()},
       "the backup folder " + (b / "inner").string() + " is inside the backup folder " +
           b.string()},
      {{(b / "inner").string(), b.string()},
       "the backup folder " + b.string() + " holds the backup folder " + (b / "inner").string()},
  };
  for (const Case& each : cases) {
    std::vector<std::string> arguments{"import", "--out", out_.string()};
    for (const std::string& backup : each.backups) {
      arguments.push_back("--backup");
      arguments.push_back(backup);
    }
    Outcome outcome = Camhost(arguments);
    // Refused arguments end with 2, while a backup that fails during the import ends with 1.
    EXPECT_EQ(outcome.exitCode, 2) << each.said << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find(each.said), std::string::npos) << outcome.err;
    // The refusal has to come before anything is written: OUT stays empty and not even the parent
    // of the backup folders is made.
    EXPECT_TRUE(fs::is_empty(out_)) << each.said;
    EXPECT_FALSE(fs::exists(backups_)) << each.said;
  }
  // Checked once after all the cases: a "copy" folder made on the card by any of them would be a
  // thirteenth entry.
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(card_), {})), kCardPictures);
}

}  // namespace
}  // namespace camhost_test
