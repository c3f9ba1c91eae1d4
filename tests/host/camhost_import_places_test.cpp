// Where camhost import may leave the pictures it takes off the camera, end to end: never on the
// card they come from, however that is reached, and never in a folder that another user could
// empty. The second user is a real child process switched to "nobody".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/file_bytes.h"
#include "host/import/import_job.h"
#include "host/simulated_card_session.h"
#include "host/visible_entries.h"
#include "support/child_process.h"
#include "support/second_user.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

// Every picture file under a folder, by its path relative to it, with its bytes; hidden folders
// (camhost's own) are left out.
std::map<std::string, std::string> PicturesUnder(const fs::path& folder) {
  std::map<std::string, std::string> pictures;
  for (const fs::directory_entry& entry : camhost_test::VisibleEntriesUnder(folder)) {
    // Links are tested first because is_regular_file() follows them: a link to a card picture
    // would otherwise count as a copy with its bytes.
    if (!entry.is_symlink() && entry.is_regular_file()) {
      // Keys use "/" on every platform, as in "DCIM/100SIMCM/DSC_0003.JPG", so tests can look a
      // picture up by a fixed string.
      pictures[fs::relative(entry.path(), folder).generic_string()] = ReadFile(entry.path());
    }
  }
  return pictures;
}

// Looks through all levels for a name starting with a dot, the entries PicturesUnder leaves out.
// The folder must exist, or the iterator throws.
bool HasHiddenEntry(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string()[0] == '.') return true;
  }
  return false;
}

// Gives each test a card of 12 simulated pictures and keeps their bytes in onCard_ from before any
// import. Tests run Import or the job itself, then compare the card and the output folder with
// that snapshot.
class CamhostImportPlacesTest : public CamhostFolderTest {
protected:
  // Also called by hand from a test that has removed the card: it makes the folders and pictures
  // again and replaces the snapshot.
  void SetUp() override {
    CamhostFolderTest::SetUp();
    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    fs::create_directories(pictures_);
    testing_support::ChildProcess making(maker, {pictures_.string()});
    ASSERT_TRUE(making.started()) << maker;
    ASSERT_EQ(making.Wait(), 0) << maker;
    onCard_ = PicturesUnder(card_);
    // Later checks rest on this count: 12 pictures give 13 lines of --json output, the last being
    // the summary.
    ASSERT_EQ(onCard_.size(), 12u);
  }

  // Camhost puts --card in front of these, so {"--move"} runs as: --card <card> import --out <out>
  // --move.
  Outcome Import(const fs::path& out, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"import", "--out", out.string()});
    return Camhost(options);
  }

  // Whether every picture the card had is still somewhere, byte for byte: on the card or under
  // folder.
  void ExpectEveryPictureKept(const fs::path& folder) const {
    // Compares bytes, not paths, because a move changes the path: DCIM/100SIMCM/DSC_0003.JPG may
    // become 2024/DSC_0003.JPG.
    std::multiset<std::string> kept;
    for (const auto& [name, bytes] : PicturesUnder(card_)) kept.insert(bytes);
    for (const auto& [name, bytes] : PicturesUnder(folder)) kept.insert(bytes);
    for (const auto& [name, bytes] : onCard_) EXPECT_TRUE(kept.contains(bytes)) << name << " lost";
  }

  // Built from card_, which is ready by then because base class members are initialized first.
  const fs::path pictures_ = card_ / "DCIM" / "100SIMCM";
  std::map<std::string, std::string> onCard_;
};

// Runs 7 folders with 5 option sets on one card that is not made again in between, which works
// because a refused run must leave the card as it was.
TEST_F(CamhostImportPlacesTest, AnOutputFolderOnTheCardIsRefusedBeforeAnythingIsDone) {
  const fs::path link = fs::path(folder_.path()) / "card-link";
  fs::create_directory_symlink(card_, link);
  const fs::path intoPictures = fs::path(folder_.path()) / "pictures-link";
  fs::create_directory_symlink(pictures_, intoPictures);
  const fs::path cases[] = {
      card_,                     // the card itself
      pictures_,                 // the pictures' own folder
      card_ / "DCIM" / "saved",  // a folder not made yet, inside it
      link,                      // a link to the card
      link / "DCIM" / "100SIMCM",
      intoPictures,           // a link into it
      intoPictures / "more",  // a folder not made yet, under a link into it
  };
  // The empty set is a plain import: the refusal does not depend on --move, and a dry run gets it
  // too.
  const std::vector<std::string> optionSets[] = {
      {"--move"}, {"--move", "--all"}, {}, {"--dry-run", "--move"}, {"--by-date", "--move"}};
  for (const fs::path& out : cases) {
    for (const std::vector<std::string>& options : optionSets) {
      SCOPED_TRACE(out.string() + (options.empty() ? "" : " " + options[0]));
      Outcome outcome = Import(out, options);
      // Exit code 2 means the whole run was refused; pictures refused one at a time give 1, as in
      // the layout test below.
      EXPECT_EQ(outcome.exitCode, 2) << outcome.out << outcome.err;
      // The message repeats the folder as it was given, with a link left unresolved, beside the
      // card's own path.
      EXPECT_NE(outcome.err.find("the output folder " + out.string() + " is on the camera's card " +
                                 card_.string()),
                std::string::npos)
          << outcome.err;
      EXPECT_EQ(PicturesUnder(card_), onCard_) << outcome.out;
      EXPECT_FALSE(fs::exists(card_ / "DCIM" / "saved")) << "nothing made on the card";
      // This is where "pictures-link/more" would really land, since the link points at the
      // pictures' folder.
      EXPECT_FALSE(fs::exists(pictures_ / "more")) << "nothing made on the card";
      // PicturesUnder passes over hidden folders, so the comparison above would not notice one
      // left behind.
      EXPECT_FALSE(HasHiddenEntry(card_)) << "no run folder on the card";
    }
  }
  // A folder beside the card is no part of it, though its name starts the same.
  const fs::path beside = card_.string() + "-copies";
  // This run comes last because it succeeds and so empties the card that the refused cases need
  // full.
  Outcome outcome = Import(beside, {"--move"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(PicturesUnder(beside).size(), 12u);
  EXPECT_TRUE(PicturesUnder(card_).empty());
}

// No camhost process is started here, so Defaults() plays no part: the test sets TMP and opens a
// history in its own state folder itself.
TEST_F(CamhostImportPlacesTest, TheImportJobRefusesAnOutputFolderOnTheCardForEveryCaller) {
  // The gallery runs the same job in its own process, with no command line to check first.
  setenv("TMP", tmp_.c_str(), 1);
  host::OpenFailure failure;
  std::unique_ptr<host::CameraSession> session =
      testing_support::OpenSimulatedCardSession(card_, failure);
  ASSERT_TRUE(session) << failure.message;
  EXPECT_EQ(session->cardFolder(), card_.string());
  fs::create_directories(state_);
  std::unique_ptr<host::ImportHistory> history =
      host::ImportHistory::Open((state_ / "history.sqlite").string());
  for (const fs::path& out : {card_, pictures_, card_ / "DCIM" / "saved"}) {
    SCOPED_TRACE(out.string());
    host::ImportOptions options;
    options.outFolder = out.string();
    options.move = true;
    size_t outcomes = 0;
    const host::ImportSummary summary =
        host::ImportPictures(*session, {}, options, *history, [&](const host::PictureProgress&) {
          ++outcomes;
          return true;
        });
    EXPECT_NE(summary.setupError.find("the output folder " + out.string() +
                                      " is on the camera's card " + card_.string()),
              std::string::npos)
        << summary.setupError;
    // The refusal comes back in setupError before any picture is reported, so the callback has not
    // run once.
    EXPECT_EQ(outcomes, 0u);
    EXPECT_EQ(summary.moved, 0u);
    EXPECT_EQ(PicturesUnder(card_), onCard_);
    EXPECT_FALSE(fs::exists(card_ / "DCIM" / "saved")) << "nothing made on the card";
    EXPECT_FALSE(HasHiddenEntry(card_)) << "no run folder on the card";
  }
  // The session is closed while TMP still points into this test's folder; only then is the
  // variable removed, so that later tests in this process do not inherit it.
  session.reset();
  unsetenv("TMP");
}

// Here the output folder itself is acceptable and only the layout leads onto the card, so each
// picture is refused on its own and the exit code is 1, not 2.
TEST_F(CamhostImportPlacesTest, ALayoutThatReachesTheCardSavesNothingOnIt) {
  struct LayoutCase {
    const char* what;
    fs::path out;
    const char* layout;
  };
  const fs::path out = fs::path(folder_.path()) / "out";
  fs::create_directories(out);
  // With this link, "camera/{name}" puts DSC_0001.JPG at card/DCIM/100SIMCM/DSC_0001.JPG, although
  // the path reads as one inside the output folder.
  fs::create_directory_symlink(pictures_, out / "camera");
  // The last two cases need no link: their output folder is the card's parent, so a layout
  // starting with "card/" goes straight onto it.
  const LayoutCase cases[] = {
      {"a link in the output folder into the card", out, "camera/{name}"},
      {"the card inside the output folder", folder_.path(), "card/DCIM/100SIMCM/{name}"},
      {"a folder to make on the card", folder_.path(), "card/DCIM/new/{name}"},
  };
  for (const LayoutCase& layout : cases) {
    SCOPED_TRACE(layout.what);
    Outcome outcome = Import(layout.out, {"--move", "--json", "--layout", layout.layout});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
    std::vector<nlohmann::json> lines = JsonLines(outcome.out);
    // Stops the test on a wrong count, because the checks below index up to lines[12].
    ASSERT_EQ(lines.size(), 13u) << outcome.out;
    for (size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(lines[i]["status"], "stayed") << lines[i];
      EXPECT_NE(
          lines[i]["reason"].get<std::string>().find("is on the camera's card " + card_.string()),
          std::string::npos)
          << lines[i];
    }
    EXPECT_EQ(lines[12]["summary"]["moved"], 0);
    EXPECT_EQ(lines[12]["summary"]["stayed"], 12);
    EXPECT_EQ(PicturesUnder(card_), onCard_);
    EXPECT_FALSE(fs::exists(card_ / "DCIM" / "new")) << "no folder made on the card";
  }
}

TEST_F(CamhostImportPlacesTest, TheCardsOwnFileIsNeverACopyOfItsPicture) {
  // A name in the output folder that is the card's own file, under another name (a hard link):
  // a later deletion from the camera must not count on it.
  const fs::path out = fs::path(folder_.path()) / "out";
  fs::create_directories(out);
  fs::create_hard_link(pictures_ / "DSC_0003.JPG", out / "DSC_0003.JPG");
  for (const char* mode : {"", "--move"}) {
    SCOPED_TRACE(mode);
    // Without this, the second round would find the pictures in the history of the first and not
    // fetch them.
    fs::remove_all(state_);
    std::vector<std::string> options = {"--json"};
    if (mode[0] != '\0') options.push_back(mode);
    Outcome outcome = Import(out, options);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    std::vector<nlohmann::json> lines = JsonLines(outcome.out);
    ASSERT_EQ(lines.size(), 13u) << outcome.out;
    // The hard link is the one name in the folder before the import, and it reads the same as the
    // picture, so a check by bytes alone would count 1 here.
    EXPECT_EQ(lines[12]["summary"]["already_there"], 0) << lines[12];
    for (size_t i = 0; i < 12; ++i) {
      if (lines[i]["name"] != "DSC_0003.JPG") continue;
      const fs::path saved = lines[i]["path"].get<std::string>();
      EXPECT_EQ(lines[i]["status"], std::string(mode[0] != '\0' ? "moved" : "saved")) << lines[i];
      EXPECT_NE(saved, out / "DSC_0003.JPG") << "the card's file is not the copy";
      // Compared with the snapshot because after --move the card's own file is gone.
      EXPECT_EQ(ReadFile(saved), onCard_.at("DCIM/100SIMCM/DSC_0003.JPG"));
      // The hard link shares its file with the card and counts 2; a count of 1 shows that the
      // saved file has no other name.
      EXPECT_EQ(fs::hard_link_count(saved), 1u) << "a copy of its own";
    }
    fs::remove_all(out);
    fs::create_directories(out);
    // After the --move round the picture has left the card, and linking to a missing file would
    // throw.
    if (fs::exists(pictures_ / "DSC_0003.JPG")) {
      fs::create_hard_link(pictures_ / "DSC_0003.JPG", out / "DSC_0003.JPG");
    }
  }
}

TEST_F(CamhostImportPlacesTest, AFolderAnotherUserCouldEmptyTakesNoPicture) {
  if (!testing_support::CanRunAsSecondUser()) GTEST_SKIP() << "needs root and the user nobody";
  // The second user may pass through this test's folder to the shared one, which is like /tmp.
  fs::permissions(folder_.path(), fs::perms(0711));
  const fs::path shared = fs::path(folder_.path()) / "shared";
  struct FolderCase {
    const char* what;
    bool madeBySecondUser;
    mode_t mode;
    bool refused;
    const char* layout = "2024/{name}";
  };
  // Whoever owns a folder can delete what is in it, whatever its mode, so the second user's 0755
  // is refused. In this user's folders, 0777 lets anyone delete, while the sticky bit in 01777
  // limits deletion to the owner of the file or folder. Sharing with a group is accepted.
  const FolderCase cases[] = {
      {"the second user's, open to all", true, 0777, true},
      {"the second user's", true, 0755, true},
      {"the second user's, on the way", true, 0755, true, "2024/inner/{name}"},
      {"this user's, open to all", false, 0777, true},
      {"this user's, open to all but sticky", false, 01777, false},
      {"this user's, shared with its group", false, 0770, false},
      {"this user's, shared with its group for new folders too", false, 02775, false},
  };
  for (const FolderCase& folder : cases) {
    SCOPED_TRACE(folder.what);
    // An accepted case moves the pictures away and records them, so every case starts with a new
    // card, an empty history and a new shared folder.
    fs::remove_all(shared);
    fs::remove_all(card_);
    fs::remove_all(state_);
    SetUp();
    fs::create_directory(shared);
    // Set separately because the umask can take bits away when a folder is made. The second user
    // needs write access here to make "2024".
    fs::permissions(shared, fs::perms(01777));
    const fs::path year = shared / "2024";
    // Reports failure by its return value because it may run in the second user's process, where a
    // failed assertion would not reach this test.
    const auto makeYear = [&] {
      if (mkdir(year.c_str(), 0700) != 0) return 1;
      // mkdir's mode passes through the umask, so 0777 under a umask of 022 would become 0755;
      // chmod sets the exact mode the case names.
      return chmod(year.c_str(), folder.mode) == 0 ? 0 : 1;
    };
    ASSERT_EQ(folder.madeBySecondUser ? testing_support::RunAsSecondUser(makeYear) : makeYear(), 0);

    // The shared folder is sticky and passes as output folder; what is judged is "2024" below it,
    // picture by picture, hence exit code 1 when refused.
    Outcome outcome = Import(shared, {"--layout", folder.layout, "--move"});
    if (folder.refused) {
      EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
      EXPECT_NE(outcome.out.find("moved 0 pictures off the camera; 12 stayed on it"),
                std::string::npos)
          << outcome.out;
      EXPECT_NE(
          outcome.err.find("the folder " + year.string() + " could be emptied by another user"),
          std::string::npos)
          << outcome.err;
      // In the "on the way" case the pictures' folder does not exist yet, so the message must name
      // both the parent at fault and the folder it leads to.
      if (std::string(folder.layout) != "2024/{name}") {
        EXPECT_NE(outcome.err.find("(on the way to " + (year / "inner").string() + ")"),
                  std::string::npos)
            << outcome.err;
        EXPECT_FALSE(fs::exists(year / "inner")) << "nothing made in the other user's folder";
      }
      EXPECT_EQ(PicturesUnder(card_), onCard_);
    } else {
      EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
      EXPECT_EQ(PicturesUnder(year).size(), 12u);
      EXPECT_TRUE(PicturesUnder(card_).empty());
    }
    // The second user deletes whatever it can.
    testing_support::RunAsSecondUser([&] {
      // Error codes instead of exceptions: the second user cannot read a 0770 folder, and the walk
      // then just ends. Failed unlinks are ignored, since being denied is the expected result in
      // an accepted folder.
      std::error_code code;
      for (auto it = fs::recursive_directory_iterator(shared, code);
           !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
        if (!it->is_directory()) unlink(it->path().c_str());
      }
      return 0;
    });
    // Checked after the deletions: where the move was accepted the card is empty, so all the
    // pictures must have survived in the shared folder.
    ExpectEveryPictureKept(shared);
  }
}

}  // namespace
}  // namespace camhost_test
