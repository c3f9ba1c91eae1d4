// Why camhost import did not save a picture, or saved it under another name: each reason as the
// terminal shows it with --verbose and as --json gives it, end to end through the real program, the
// real plug-in and the simulated camera, with an import history and a home folder of the test's
// own.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/dated_jpeg.h"
#include "host/file_bytes.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

constexpr char kFileSystemShim[] = CAMHOST_FILE_SYSTEM_SHIM;
constexpr bool kKeepsHistory = CAMHOST_KEEPS_HISTORY != 0;
// The importer makes pictures durable in batches of this many at most; a picture of the card
// that repeats one of an earlier batch is told by the history.
constexpr size_t kBatchPictures = 1024;

// The sample card's pictures, made once.
fs::path SampleCard(const fs::path& folder) {
  if (const char* ready = std::getenv("CAMHOST_TEST_CARD"); ready != nullptr && *ready != '\0') {
    return ready;
  }
  const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
  fs::create_directories(folder);
  testing_support::ChildProcess making(maker, {folder.string()});
  EXPECT_TRUE(making.started()) << maker;
  EXPECT_EQ(making.Wait(), 0) << maker;
  return folder;
}

// Today as this machine's local time, as the history's dates are shown.
std::string LocalToday() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

constexpr char kToday[] = "{today}";

// The text with {today} as the day the test began, or the day now (a test run over midnight).
bool SaysOn(const std::string& text, const std::string& expected, const std::string& began) {
  for (const std::string& day : {began, LocalToday()}) {
    std::string wanted = expected;
    for (size_t at = wanted.find(kToday); at != std::string::npos; at = wanted.find(kToday)) {
      wanted.replace(at, sizeof kToday - 1, day);
    }
    if (text == wanted || text.find(wanted + "\n") != std::string::npos) return true;
  }
  return false;
}

class CamhostSkipReasonTest : public CamhostFolderTest {
protected:
  static void SetUpTestSuite() {
    samples_ = new testing_support::TempFolder;
    sampleCard_ = new fs::path(SampleCard(fs::path(samples_->path()) / "sample"));
  }
  static void TearDownTestSuite() {
    delete sampleCard_;
    delete samples_;
  }

  void SetUp() override {
    CamhostFolderTest::SetUp();
    WriteCard();
    for (const Listed& picture : List()) ids_[picture.name].push_back(picture.id);
    ASSERT_EQ(ids_["DSC_0001.JPG"].size(), 2u);
  }

  // The card as a test begins with it, again after a move.
  void WriteCard() const {
    WriteFile(card_ / "DSC_0001.JPG",
              WithExifDates(ReadFile(*sampleCard_ / "DSC_0001.JPG"), {"2024:05:17 10:11:12", ""}));
    WriteFile(card_ / "DSC_0002.JPG", ReadFile(*sampleCard_ / "DSC_0002.JPG"));
    // Another picture of the same name, in another folder of the card.
    WriteFile(card_ / "sub" / "DSC_0001.JPG",
              WithExifDates(ReadFile(*sampleCard_ / "DSC_0004.JPG"), {"2024:05:17 11:00:00", ""}));
  }

  // camhost import into out_, with this test's folder as the user's home.
  Outcome Import(std::vector<std::string> options, Environment environment = {}) {
    options.insert(options.begin(), {"import", "--out", out_.string(), "--by-date"});
    environment.emplace("HOME", home_.string());
    return Camhost(options, std::move(environment));
  }

  // out_ as the user sees it, home being this test's folder.
  std::string Shown(const std::string& relative) const { return "~/out/" + relative; }

  const fs::path home_ = fs::path(folder_.path());
  static inline testing_support::TempFolder* samples_ = nullptr;
  static inline fs::path* sampleCard_ = nullptr;
  std::map<std::string, std::vector<std::string>> ids_;  // by camera name
};

TEST_F(CamhostSkipReasonTest, EachPictureNotSavedOrRenamedSaysWhyInTheTerminalAndInJson) {
  const std::string first = ids_["DSC_0001.JPG"][0];
  const std::string second = ids_["DSC_0001.JPG"][1];
  const std::string dated = "2024/2024-05-17/";
  const std::string began = LocalToday();
  const std::string today = kToday;
  const auto importFirst = [&] { ASSERT_EQ(Import({}).exitCode, 0); };
  struct ReasonCase {
    const char* what;
    bool needsHistory;
    bool needsShim;
    std::function<void()> before;  // what happened before this import
    std::vector<std::string> options;
    Environment environment;
    std::string id;  // the picture whose reason is checked
    const char* status;
    std::string reason;
    std::string line;  // its line with --verbose
  };
  const std::string savedFirst = (out_ / "2024" / "2024-05-17" / "DSC_0001.JPG").string();
  const std::string renamedFirst =
      (out_ / "2024" / "2024-05-17" / ("DSC_0001-" + first + ".JPG")).string();
  const std::string renamedSecond =
      (out_ / "2024" / "2024-05-17" / ("DSC_0001-" + second + ".JPG")).string();
  const std::vector<ReasonCase> cases = {
      {"imported before",
       true,
       false,
       importFirst,
       {},
       {},
       first,
       "imported-before",
       "imported " + today + " into " + Shown(dated + "DSC_0001.JPG"),
       "skipped DSC_0001.JPG (" + first + "): imported " + today + " into " +
           Shown(dated + "DSC_0001.JPG")},
      {"a name of the card that another picture of it has",
       false,
       false,
       [] {},
       {},
       {},
       second,
       "saved",
       "same name as another picture of this card: imported as DSC_0001-" + second + ".JPG",
       "saved DSC_0001.JPG (" + second + ") -> " + renamedSecond +
           ": same name as another picture of this card: imported as DSC_0001-" + second + ".JPG"},
      {"a name an earlier picture of other bytes has",
       false,
       false,
       [&] { WriteFile(savedFirst, ReadFile(*sampleCard_ / "DSC_0003.JPG")); },
       {},
       {},
       first,
       "saved",
       "same name as an imported picture but a different picture: imported as DSC_0001-" + first +
           ".JPG",
       "saved DSC_0001.JPG (" + first + ") -> " + renamedFirst +
           ": same name as an imported picture but a different picture: imported as DSC_0001-" +
           first + ".JPG"},
      {"already there, the history not asked",
       false,
       false,
       importFirst,
       {"--all"},
       {},
       first,
       "already-there",
       "already there: " + Shown(dated + "DSC_0001.JPG") + " has the same bytes",
       "skipped DSC_0001.JPG (" + first + "): already there: " + Shown(dated + "DSC_0001.JPG") +
           " has the same bytes"},
      {"saved meanwhile by another import",
       false,
       true,
       [] {},
       {},
       {{"LD_PRELOAD", kFileSystemShim}, {"CAMHOST_SHIM_NAME_TAKEN", "1"}},
       first,
       "already-there",
       "saved meanwhile by another import as " + Shown(dated + "DSC_0001.JPG"),
       "skipped DSC_0001.JPG (" + first + "): saved meanwhile by another import as " +
           Shown(dated + "DSC_0001.JPG")},
      {"a transfer that fails twice",
       false,
       false,
       [] {},
       {},
       {{"SIMCAM_FAIL_IMAGE", "DSC_0002.JPG"}},
       ids_["DSC_0002.JPG"][0],
       "failed",
       "the transfer failed twice; skipped",
       "failed DSC_0002.JPG (" + ids_["DSC_0002.JPG"][0] + "): the transfer failed twice; skipped"},
      {"a transfer the camera hangs on",
       false,
       false,
       [] {},
       {},
       {{"SIMCAM_STALL_IMAGE_PARTWAY", "DSC_0002.JPG"},
        {"CAMERA_TEST_TRANSFER_STALL_MILLISECONDS", "300"}},
       ids_["DSC_0002.JPG"][0],
       "failed",
       "the camera stopped sending it (no data for 30 s); given up after 2 tries, skipped",
       "failed DSC_0002.JPG (" + ids_["DSC_0002.JPG"][0] +
           "): the camera stopped sending it (no data for 30 s); given up after 2 tries, skipped"},
      {"a move leaves what was imported before",
       true,
       false,
       importFirst,
       {"--move"},
       {},
       first,
       "stayed",
       "imported " + today + " into " + Shown(dated + "DSC_0001.JPG") +
           ", so not deleted (--all fetches, checks and moves it)",
       "left on the camera DSC_0001.JPG (" + first + "): imported " + today + " into " +
           Shown(dated + "DSC_0001.JPG") + ", so not deleted (--all fetches, checks and moves it)"},
      {"a move whose copy does not read back the same",
       false,
       true,
       [] {},
       {"--move"},
       {{"LD_PRELOAD", kFileSystemShim}, {"CAMHOST_SHIM_CORRUPT_READS", savedFirst}},
       first,
       "stayed",
       "the saved copy differs from what the camera sent",
       "left on the camera DSC_0001.JPG (" + first +
           "): the saved copy differs from what the camera sent"},
      {"an identifier no picture has",
       false,
       false,
       [] {},
       {"no-such-picture", first},
       {},
       "no-such-picture",
       "unknown",
       "no picture on the camera has this identifier",
       "not found no-such-picture: no picture on the camera has this identifier"},
  };
  for (const ReasonCase& reasonCase : cases) {
    SCOPED_TRACE(reasonCase.what);
    if (reasonCase.needsHistory && !kKeepsHistory) continue;
    if (reasonCase.needsShim && kFileSystemShim[0] == '\0') continue;
    const auto run = [&](const char* how) {
      fs::remove_all(out_);
      fs::remove_all(state_);
      WriteCard();
      reasonCase.before();
      std::vector<std::string> options = {how};
      options.insert(options.end(), reasonCase.options.begin(), reasonCase.options.end());
      return Import(options, reasonCase.environment);
    };
    const Outcome json = run("--json");
    nlohmann::json line;
    for (const nlohmann::json& each : JsonLines(json.out)) {
      if (each.value("id", "") == reasonCase.id) line = each;
    }
    ASSERT_TRUE(line.is_object()) << json.out << json.err;
    EXPECT_EQ(line["status"], reasonCase.status) << line;
    EXPECT_TRUE(SaysOn(line.value("reason", ""), reasonCase.reason, began))
        << line << "\nwanted: " << reasonCase.reason;

    const Outcome verbose = run("--verbose");
    EXPECT_TRUE(SaysOn(verbose.out, reasonCase.line, began))
        << verbose.out << "wanted: " << reasonCase.line;
  }
}

TEST_F(CamhostSkipReasonTest, ADryRunSaysWhyEachPictureWouldNotBeSaved) {
  if (!kKeepsHistory) GTEST_SKIP() << "this build keeps no import history";
  const std::string first = ids_["DSC_0001.JPG"][0];
  const std::string other = ids_["DSC_0002.JPG"][0];
  const std::string began = LocalToday();
  // Nothing saved yet: each picture only would be.
  Outcome fresh = Import({"--dry-run", "--json"});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  for (const nlohmann::json& line : JsonLines(fresh.out)) {
    if (line.contains("summary")) continue;
    EXPECT_EQ(line["status"], "would-save") << line;
    EXPECT_EQ(line.value("reason", "").rfind("a dry run: nothing is saved", 0), 0u) << line;
  }
  ASSERT_EQ(Import({first}).exitCode, 0);
  Outcome dry = Import({"--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_TRUE(SaysOn(dry.out,
                     "would skip DSC_0001.JPG (" + first +
                         "): imported {today} into ~/out/2024/2024-05-17/DSC_0001.JPG",
                     began))
      << dry.out;
  EXPECT_NE(dry.out.find("would import DSC_0002.JPG (" + other + ") -> "), std::string::npos)
      << dry.out;
}

TEST_F(CamhostSkipReasonTest, AReasonShowsAPathOutsideHomeInFull) {
  if (!kKeepsHistory) GTEST_SKIP() << "this build keeps no import history";
  const std::string first = ids_["DSC_0001.JPG"][0];
  const std::string began = LocalToday();
  const Environment elsewhere = {{"HOME", (home_ / "somebody-else").string()}};
  ASSERT_EQ(Import({}, elsewhere).exitCode, 0);
  Outcome again = Import({"--json"}, elsewhere);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  bool seen = false;
  for (const nlohmann::json& line : JsonLines(again.out)) {
    if (line.value("id", "") != first) continue;
    seen = true;
    EXPECT_TRUE(SaysOn(
        line.value("reason", ""),
        "imported {today} into " + (out_ / "2024" / "2024-05-17" / "DSC_0001.JPG").string(), began))
        << line;
  }
  EXPECT_TRUE(seen) << again.out;
}

// A card of copies in folders of its own, as a camera's DCIM folders are, with more pictures than
// a batch: a copy that comes after the batch of its first picture is told by the history.
TEST_F(CamhostSkipReasonTest, APictureThatRepeatsAnotherOfTheCardNamesIt) {
  if (!kKeepsHistory) GTEST_SKIP() << "this build keeps no import history";
  fs::remove_all(card_);
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(*sampleCard_)) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(names.empty());
  const size_t folders = kBatchPictures / names.size() + 2;
  for (size_t i = 0; i < folders; ++i) {
    const fs::path folder = card_ / "DCIM" / (std::to_string(100 + i) + "SIMCM");
    fs::create_directories(folder);
    for (const std::string& name : names) fs::copy_file(*sampleCard_ / name, folder / name);
  }
  Outcome outcome = Import({"--json"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  size_t repeats = 0;
  size_t pictures = 0;
  for (const nlohmann::json& line : JsonLines(outcome.out)) {
    if (line.contains("summary")) continue;
    ++pictures;
    if (line["status"] == "saved") continue;
    ++repeats;
    EXPECT_EQ(line["status"], "imported-before") << line;
    EXPECT_EQ(line.value("reason", ""), "same bytes as " + line["name"].get<std::string>() +
                                            " from the other folder of this card")
        << line;
  }
  EXPECT_EQ(pictures, folders * names.size());
  // Every picture past the first batch repeats one in it.
  EXPECT_GE(repeats, folders * names.size() - kBatchPictures) << outcome.out.substr(0, 2000);
}

// A camera with two card slots recording every shot to both shows two folders of the same
// pictures; a card that small is one batch, and the copy of a picture still waiting in it is told
// all the same: as the history tells one of an earlier batch, and without the history (none, or
// not asked) as found already there in its first copy.
TEST_F(CamhostSkipReasonTest, APictureThatRepeatsOneOfItsBatchIsSavedOnce) {
  const fs::path database = state_ / "camhost" / "history.sqlite";
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(*sampleCard_)) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_FALSE(names.empty());
  std::sort(names.begin(), names.end());
  const std::string copied = names.front();
  const std::string other = "ZZZ_9999.JPG";  // the bytes of copied, under a name of its own
  const auto writeCard = [&] {
    fs::remove_all(card_);
    for (const char* folder : {"100SIMCM", "101SIMCM"}) {
      fs::create_directories(card_ / "DCIM" / folder);
      for (const std::string& name : names) {
        fs::copy_file(*sampleCard_ / name, card_ / "DCIM" / folder / name);
      }
    }
    fs::create_directories(card_ / "DCIM" / "102SIMCM");
    fs::copy_file(*sampleCard_ / copied, card_ / "DCIM" / "102SIMCM" / other);
  };
  const auto damageHistory = [&] {
    WriteFile(database, "not a database, and long enough to look like a damaged one");
  };
  struct RepeatCase {
    const char* what;
    bool needsHistory;
    std::vector<std::string> options;
    std::function<void()> before;
    const char* status;  // of each repeat
    std::string after;   // after its reason
    const char* verb;    // its line with --verbose
    bool twinsPath;      // its path is its twin's copy
    bool stays;          // a move leaves it on the camera, which the exit status says
  };
  const std::string notDeleted = ", so not deleted (--all fetches, checks and moves it)";
  const std::vector<RepeatCase> cases = {
      {"with the history", true, {}, [] {}, "imported-before", "", "skipped", false, false},
      {"with a history that cannot be used",
       false,
       {},
       damageHistory,
       "already-there",
       "",
       "skipped",
       true,
       false},
      {"with the history not asked",
       false,
       {"--all"},
       [] {},
       "already-there",
       "",
       "skipped",
       true,
       false},
      {"a move with the history",
       true,
       {"--move"},
       [] {},
       "stayed",
       notDeleted,
       "left on the camera",
       false,
       true},
      {"a move with the history not asked",
       false,
       {"--move", "--all"},
       [] {},
       "moved",
       "",
       "moved",
       true,
       false},
      {"a move without a history",
       false,
       {"--move"},
       damageHistory,
       "moved",
       "",
       "moved",
       true,
       false},
      {"a dry run", false, {"--dry-run"}, [] {}, "would-skip", "", "would skip", false, false},
  };
  for (const RepeatCase& repeatCase : cases) {
    SCOPED_TRACE(repeatCase.what);
    if (repeatCase.needsHistory && !kKeepsHistory) continue;
    const auto run = [&](const char* how) {
      fs::remove_all(out_);
      fs::remove_all(state_);
      writeCard();
      repeatCase.before();
      std::vector<std::string> options = {how};
      options.insert(options.end(), repeatCase.options.begin(), repeatCase.options.end());
      return Import(options);
    };
    const Outcome json = run("--json");
    ASSERT_EQ(json.exitCode, repeatCase.stays ? 1 : 0) << json.out << json.err;
    std::map<std::string, std::vector<std::string>> savedPaths;  // by name
    std::map<std::string, nlohmann::json> repeats;               // by identifier
    for (const nlohmann::json& line : JsonLines(json.out)) {
      if (line.contains("summary")) continue;
      if (line.value("reason", "").rfind("same bytes as ", 0) != 0) {
        EXPECT_TRUE(line["status"] == "saved" || line["status"] == "moved" ||
                    line["status"] == "would-save")
            << line;
        savedPaths[line["name"]].push_back(line["path"]);
        continue;
      }
      EXPECT_EQ(line["status"], repeatCase.status) << line;
      repeats[line["id"]] = line;
    }
    // Every picture once, and the other copies each naming it.
    for (const std::string& name : names) EXPECT_EQ(savedPaths[name].size(), 1u) << name;
    EXPECT_EQ(savedPaths.count(other), 0u) << json.out;
    ASSERT_EQ(repeats.size(), names.size() + 1) << json.out;
    for (const auto& [id, line] : repeats) {
      const std::string name = line["name"];
      const std::string twin = name == other ? copied : name;
      EXPECT_EQ(line.value("reason", ""),
                "same bytes as " + twin +
                    (name == other ? " from this card" : " from the other folder of this card") +
                    repeatCase.after)
          << line;
      if (repeatCase.twinsPath) {
        EXPECT_EQ(line.value("path", ""), savedPaths[twin].at(0)) << line;
      }
    }
    if (repeatCase.status == std::string("would-skip")) {
      EXPECT_FALSE(fs::exists(out_));
    } else {
      std::set<std::string> contents;
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out_)) {
        // The run's own files (checksums, its folder) are not pictures.
        const fs::path relative = entry.path().lexically_relative(out_);
        if (!entry.is_regular_file() || relative.begin()->string().rfind(".camhost", 0) == 0) {
          continue;
        }
        EXPECT_TRUE(contents.insert(ReadFile(entry.path())).second) << relative << " saved twice";
      }
      EXPECT_EQ(contents.size(), names.size());
    }
    if (std::count(repeatCase.options.begin(), repeatCase.options.end(), "--move") > 0) {
      // What a move leaves on the card: the repeats it keeps, nothing else.
      std::vector<std::string> left;
      for (const Listed& listed : List()) left.push_back(listed.id);
      std::vector<std::string> kept;
      for (const auto& [id, line] : repeats) {
        if (repeatCase.stays) kept.push_back(id);
      }
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, kept);
    }

    const Outcome verbose = run("--verbose");
    ASSERT_EQ(verbose.exitCode, repeatCase.stays ? 1 : 0) << verbose.out << verbose.err;
    for (const auto& [id, line] : repeats) {
      const std::string name = line["name"];
      const std::string moved =
          line["status"] == "moved" ? " -> " + line.value("path", "") : std::string();
      const std::string wanted = std::string(repeatCase.verb) + " " + name + " (" + id + ")" +
                                 moved + ": " + line.value("reason", "") + "\n";
      EXPECT_NE(verbose.out.find(wanted), std::string::npos) << verbose.out << "wanted: " << wanted;
    }
  }
}

}  // namespace
}  // namespace camhost_test
