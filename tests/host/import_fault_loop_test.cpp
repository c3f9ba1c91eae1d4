// A real import, in this process, against the simulated camera, with the OS layer's file calls
// failing one at a time: the Nth call once, then from the Nth call on, for every N the import
// reaches, with and without --move. After every fault no picture is lost (it is still on the
// camera unless its saved copy reads back equal), none is reported saved that is not there byte
// for byte, no partial picture shows under a picture's name, and after a transient fault the
// same import, run again, saves every picture. On a disk, and as on drives without hard links
// (FAT, exFAT), without an exclusive rename either, or renaming over no file (FUSE), so that the
// copy and the claim of a name, and the copy into the claim, are failed call by call too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/faulty_file_calls.h"
#include "host/import/import_job.h"
#include "host/os/host_os.h"
#include "host/simulated_card_session.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

// A few pictures, large enough that a copy takes more than one read, small enough for many runs.
constexpr int kPictures = 2;
constexpr size_t kPictureBytes = (1u << 20) + 4099;
// Far past what one import of the card makes: a loop that never ends is a failure of its own.
constexpr uint64_t kMostCalls = 5000;

using Pictures = std::map<std::string, std::string>;  // name -> bytes

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The visible files under a folder, by relative path; camhost's hidden run folders left out.
Pictures VisibleFiles(const fs::path& folder) {
  Pictures files;
  std::error_code code;
  for (auto it = fs::recursive_directory_iterator(folder, code);
       !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    if (it->path().filename().string()[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) {
      files[fs::relative(it->path(), folder).generic_string()] = ReadBytes(it->path());
    }
  }
  return files;
}

// A folder of this test's own in the system's temporary folder.
fs::path MakeTestFolder() {
  static int made = 0;
  // Taken before the first test points the temporary folder into a folder of its own.
  static const fs::path systemTemp = fs::temp_directory_path();
  const fs::path folder =
      systemTemp / ("camhost-fault-loop-" + host::ProcessTag() + "-" + std::to_string(made++));
  fs::create_directories(folder);
  return folder;
}

// Removes what can go, deepest first, and leaves the rest: on Windows the plug-in holds its
// temporary folder open, undeletable, until the process ends (remove_all would spin on it there).
void RemoveWhatCanGo(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code code;
  for (auto it = fs::recursive_directory_iterator(folder, code);
       !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
    entries.push_back(it->path());
  }
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) fs::remove(*it, code);
  fs::remove(folder, code);
}

std::string NameOf(Drive drive) {
  switch (drive) {
    case Drive::kDisk:
      return "a disk";
    case Drive::kWithoutLinks:
      return "a drive without hard links";
    case Drive::kWithoutLinksOrExclusiveRename:
      return "a drive without hard links or an exclusive rename";
    case Drive::kWithoutRenameOver:
      return "a drive that renames over no file";
  }
  return "?";
}

struct Reported {
  host::PictureOutcome outcome;
  std::string name;
  std::string path;
  std::string reason;
};

class ImportFaultLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The plug-in's downloads go to this test's folder, never the user's temporary folder.
    fs::create_directories(temp_);
    host::SetEnvironment("TMP", temp_.string());
    host::SetEnvironment("TEMP", temp_.string());
    host::SetEnvironment("TMPDIR", temp_.string());
    std::mt19937 random(11);
    for (int i = 0; i < kPictures; ++i) {
      std::string bytes(kPictureBytes, '\0');
      for (char& byte : bytes) byte = static_cast<char>(random());
      pictures_["IMG_000" + std::to_string(i) + ".JPG"] = bytes;
    }
    fs::create_directories(state_);
    history_ = host::ImportHistory::Open((state_ / "history.sqlite").string());
    ASSERT_TRUE(history_);
    InstallFaultyFileCalls();
  }

  void TearDown() override { ResetFaultyFileCalls(); }

  void FreshCard() {
    std::error_code ignored;
    fs::remove_all(card_, ignored);
    fs::remove_all(out_, ignored);
    fs::create_directories(card_);
    for (const auto& [name, bytes] : pictures_) WriteBytes(card_ / name, bytes);
  }

  // One import of the whole card, with the fault armed for the import alone; what it reported.
  std::vector<Reported> Import(bool move, uint64_t faultAt, bool persistent,
                               host::ImportSummary* summaryOut = nullptr, bool useHistory = false) {
    host::OpenFailure failure;
    std::unique_ptr<host::CameraSession> session =
        testing_support::OpenSimulatedCardSession(card_, failure);
    EXPECT_TRUE(session) << failure.message;
    std::vector<Reported> reported;
    if (!session) return reported;
    host::ImportOptions options;
    options.outFolder = out_.string();
    options.move = move;
    options.useHistory = useHistory;
    ArmFileFault(faultAt, persistent);
    const host::ImportSummary summary = host::ImportPictures(
        *session, {}, options, *history_, [&](const host::PictureProgress& progress) {
          if (progress.outcome != host::PictureOutcome::kFetching) {
            reported.push_back({progress.outcome, progress.name, progress.path, progress.reason});
          }
          return true;
        });
    DisarmFileFault();
    if (summaryOut != nullptr) *summaryOut = summary;
    return reported;
  }

  // What must hold after any import, however it ended.
  void ExpectNothingLostOrFalselyReported(const std::vector<Reported>& reported) {
    const Pictures onCard = VisibleFiles(card_);
    const Pictures saved = VisibleFiles(out_);
    for (const auto& [name, bytes] : pictures_) {
      bool kept = onCard.contains(name) && onCard.at(name) == bytes;
      for (const auto& [path, savedBytes] : saved) kept |= savedBytes == bytes;
      EXPECT_TRUE(kept) << name << " is neither on the camera nor saved";
    }
    for (const auto& [path, savedBytes] : saved) {
      // Where the drive has no exclusive rename, a name is claimed by an empty file first; one that
      // a failing drive keeps from going is what a crash there would leave, never part of a
      // picture.
      bool whole = savedBytes.empty() && drive_ != Drive::kDisk && drive_ != Drive::kWithoutLinks;
      for (const auto& [name, bytes] : pictures_) whole |= savedBytes == bytes;
      EXPECT_TRUE(whole) << path << " shows a picture that is not whole (" << savedBytes.size()
                         << " bytes)";
    }
    for (const Reported& picture : reported) {
      const bool claimsSaved = picture.outcome == host::PictureOutcome::kSaved ||
                               picture.outcome == host::PictureOutcome::kMoved ||
                               picture.outcome == host::PictureOutcome::kStayed ||
                               picture.outcome == host::PictureOutcome::kAlreadyThere;
      if (!claimsSaved) continue;
      ASSERT_TRUE(pictures_.contains(picture.name)) << picture.name;
      const std::string there = ReadBytes(picture.path);
      EXPECT_TRUE(there == pictures_.at(picture.name))
          << there.size() << " bytes: " << picture.name << " is reported "
          << host::OutcomeName(picture.outcome) << " under " << picture.path
          << " but is not there byte for byte";
    }
  }

  // Every N until an import makes fewer calls than N, once and from N on, on each drive.
  void RunLoop(bool move) {
    for (const Drive drive : DrivesOfThisSystem()) {
      const std::string driveName = NameOf(drive);
      drive_ = drive;
      ActAsOn(drive);
      std::set<std::string> failedCalls;
      for (bool persistent : {false, true}) RunLoop(move, persistent, driveName, failedCalls);
      if (HasFailure()) return;
      // The faults reached every step that puts a picture in place.
      for (const std::string& call : FileStepCalls(drive)) {
        EXPECT_TRUE(failedCalls.contains(call)) << driveName << ": " << call << " never failed";
      }
    }
  }

  void RunLoop(bool move, bool persistent, const std::string& driveName,
               std::set<std::string>& failedCalls) {
    uint64_t n = 1;
    for (; n < kMostCalls; ++n) {
      SCOPED_TRACE(std::string(move ? "import --move" : "import") + " on " + driveName + ", " +
                   (persistent ? "persistent" : "transient") + " fault at file call " +
                   std::to_string(n));
      FreshCard();
      const std::vector<Reported> reported = Import(move, n, persistent);
      const std::string failed = FirstFailedFileCall();
      SCOPED_TRACE("the failed call: " + (failed.empty() ? std::string("none") : failed));
      ExpectNothingLostOrFalselyReported(reported);
      if (failed.empty()) break;  // the import is done before its Nth call
      failedCalls.insert(failed);
      if (!persistent) {
        // The fault has passed: the same import again takes every picture.
        const std::vector<Reported> again = Import(move, 0, false);
        ExpectNothingLostOrFalselyReported(again);
        const Pictures saved = VisibleFiles(out_);
        for (const auto& [name, bytes] : pictures_) {
          bool savedUnderItsName = saved.contains(name) && saved.at(name) == bytes;
          // An empty claim left on the name: the picture goes under the next free one.
          if (!savedUnderItsName && saved.contains(name) && saved.at(name).empty()) {
            for (const auto& [path, savedBytes] : saved) savedUnderItsName |= savedBytes == bytes;
          }
          EXPECT_TRUE(savedUnderItsName) << name << " not saved";
        }
        if (move) {
          EXPECT_TRUE(VisibleFiles(card_).empty()) << "pictures left on the camera";
        }
      }
      if (HasFailure()) return;
    }
    EXPECT_LT(n, kMostCalls) << "the import never ends before its Nth call";
  }

  ~ImportFaultLoopTest() override {
    history_.reset();
    RemoveWhatCanGo(base_);
  }

  const fs::path base_ = MakeTestFolder();
  const fs::path card_ = base_ / "card";
  const fs::path out_ = base_ / "out";
  const fs::path temp_ = base_ / "tmp";
  const fs::path state_ = base_ / "state";
  Pictures pictures_;
  std::unique_ptr<host::ImportHistory> history_;
  Drive drive_ = Drive::kDisk;
};

TEST_F(ImportFaultLoopTest, ImportLosesNoPictureAtAnyFailedFileCall) { RunLoop(false); }

TEST_F(ImportFaultLoopTest, ImportWithMoveLosesNoPictureAtAnyFailedFileCall) { RunLoop(true); }

// Without faults the loop's import saves every picture: the checks above look at real imports.
TEST_F(ImportFaultLoopTest, WithoutFaultsEveryPictureIsSavedAndMoved) {
  FreshCard();
  host::ImportSummary summary;
  const std::vector<Reported> reported = Import(true, 0, false, &summary);
  EXPECT_EQ(summary.saved, static_cast<size_t>(kPictures)) << summary.setupError;
  EXPECT_EQ(summary.moved, static_cast<size_t>(kPictures));
  EXPECT_EQ(reported.size(), static_cast<size_t>(kPictures));
  EXPECT_TRUE(VisibleFiles(out_) == pictures_) << "the saved pictures differ from the camera's";
  EXPECT_TRUE(VisibleFiles(card_).empty());
  EXPECT_GT(FileCallsCounted(), 10u) << "the import's file steps go through the OS layer's table";
}

// A card that repeats its first picture in a folder of its own, as a camera recording to two cards
// shows them: whichever call fails, the repeat is skipped (or found there in its first copy) only
// once that copy is saved, and otherwise saved in its place; never are both saved. With the
// history asked, and not.
TEST_F(ImportFaultLoopTest, ARepeatIsSkippedOnlyOnceItsFirstCopyIsSaved) {
  const auto& [name, bytes] = *pictures_.begin();
  for (bool useHistory : {false, true}) {
    for (bool move : {false, true}) {
      uint64_t n = 1;
      for (; n < kMostCalls; ++n) {
        SCOPED_TRACE(std::string(move ? "import --move" : "import") +
                     (useHistory ? " with the history" : " with the history not asked") +
                     ", fault at file call " + std::to_string(n));
        FreshCard();
        fs::create_directories(card_ / "sub");
        WriteBytes(card_ / "sub" / name, bytes);
        // A history of each import's own: the last one's would know every picture.
        history_.reset();
        fs::remove(state_ / "history.sqlite");
        history_ = host::ImportHistory::Open((state_ / "history.sqlite").string());
        ASSERT_TRUE(history_);
        const std::vector<Reported> reported = Import(move, n, false, nullptr, useHistory);
        const std::string failed = FirstFailedFileCall();
        SCOPED_TRACE("the failed call: " + (failed.empty() ? std::string("none") : failed));
        // A repeat named as known has no copy of its own; one found there has its twin's, checked
        // like every copy reported.
        std::vector<Reported> withCopies;
        bool repeatSkipped = false;
        std::set<std::string> claimed;  // where copies of those bytes are reported saved
        for (const Reported& picture : reported) {
          const bool repeat = picture.reason.rfind("same bytes as " + name, 0) == 0;
          repeatSkipped |= repeat;
          if (!repeat || !picture.path.empty()) {
            withCopies.push_back(picture);
          }
          // A copy whose flush failed may be left under its name, reported failed: the repeat is
          // saved in its place then.
          if (picture.name == name && !picture.path.empty() &&
              picture.outcome != host::PictureOutcome::kFailed) {
            claimed.insert(picture.path);
          }
        }
        ExpectNothingLostOrFalselyReported(withCopies);
        EXPECT_LE(claimed.size(), 1u) << name << " saved twice";
        if (repeatSkipped) {
          EXPECT_EQ(claimed.size(), 1u)
              << "the repeat was skipped, but its first copy is not saved";
        }
        if (failed.empty()) {
          EXPECT_TRUE(repeatSkipped);
          size_t copies = 0;
          for (const auto& [path, savedBytes] : VisibleFiles(out_)) copies += savedBytes == bytes;
          EXPECT_EQ(copies, 1u);
          break;
        }
        if (HasFailure()) return;
      }
      EXPECT_LT(n, kMostCalls) << "the import never ends before its Nth call";
    }
  }
}

}  // namespace
}  // namespace camhost_test
