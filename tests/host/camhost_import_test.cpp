// camhost import's sorting, moving and memory, end to end: the real program, the real plug-in
// and the simulated camera serving a card made here, with EXIF dates written by the test itself
// (one picture taken on a known day, one with only a modification date, one with none, and two of
// the same name in different card folders).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/dated_jpeg.h"
#include "host/file_bytes.h"
#include "host/file_time.h"
#include "host/visible_entries.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

constexpr char kFileSystemShim[] = CAMHOST_FILE_SYSTEM_SHIM;
// Whether this build of camhost keeps an import history (set by the build): Windows builds do not.
constexpr bool kKeepsHistory = CAMHOST_KEEPS_HISTORY != 0;

// Every visible file under a folder, as relative paths with "/", sorted.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : camhost_test::VisibleEntriesUnder(folder)) {
    if (entry.is_regular_file())
      files.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The sample card's pictures, made once: the pictures of the dated card are built from them.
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

// One picture of the dated card: where it sits on the card, and its EXIF dates.
struct CardPicture {
  std::string onCard;  // relative to the card
  const char* source;  // the sample card picture it is made from
  ExifDates dates;
};

const CardPicture kCard[] = {
    {"DSC_0001.JPG", "DSC_0001.JPG", {"2024:05:17 10:11:12", "2024:06:01 08:00:00"}},
    {"DSC_0002.JPG", "DSC_0002.JPG", {"", "2023:01:02 03:04:05"}},
    {"DSC_0003.JPG", "DSC_0003.JPG", {"", ""}},
    {"sub/DSC_0001.JPG", "DSC_0004.JPG", {"2024:05:18 23:59:58", ""}},
};

// A card date as this machine's local time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;
  return std::mktime(&fields);
}

class CamhostImportTest : public CamhostFolderTest {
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
    ids_.clear();
    for (const CardPicture& picture : kCard) {
      WriteFile(card_ / picture.onCard,
                WithExifDates(ReadFile(*sampleCard_ / picture.source), picture.dates));
    }
    for (const Listed& picture : List()) ids_[picture.name].push_back(picture.id);
    ASSERT_EQ(ids_["DSC_0001.JPG"].size(), 2u);
  }

  Outcome Import(std::vector<std::string> options, Environment environment = {}) {
    options.insert(options.begin(), {"import", "--out", out_.string()});
    return Camhost(options, std::move(environment));
  }

  // The second DSC_0001.JPG, from the card's sub-folder, saved beside the first.
  std::string SecondName() const { return "DSC_0001-" + ids_.at("DSC_0001.JPG")[1] + ".JPG"; }

  static inline testing_support::TempFolder* samples_ = nullptr;
  static inline fs::path* sampleCard_ = nullptr;
  std::map<std::string, std::vector<std::string>> ids_;  // by camera name
};

TEST_F(CamhostImportTest, DatedFoldersComeFromExifAndLayoutsPlaceEachPicture) {
  const std::string second = SecondName();
  const std::string id1 = ids_["DSC_0001.JPG"][0];
  const std::string id2 = ids_["DSC_0002.JPG"][0];
  const std::string id3 = ids_["DSC_0003.JPG"][0];
  const std::string id4 = ids_["DSC_0001.JPG"][1];
  struct LayoutCase {
    std::vector<std::string> options;
    // In card order: DSC_0001, DSC_0002, DSC_0003, sub/DSC_0001.
    std::vector<std::string> expected;
  };
  const LayoutCase cases[] = {
      {{"--by-date"},
       {"2024/2024-05-17/DSC_0001.JPG", "2023/2023-01-02/DSC_0002.JPG", "undated/DSC_0003.JPG",
        "2024/2024-05-18/" + second}},
      {{"--layout", "{year}/{month}/{day}-{name}"},
       {"2024/05/17-DSC_0001.JPG", "2023/01/02-DSC_0002.JPG", "undated/DSC_0003.JPG",
        "2024/05/18-" + second}},
      {{"--layout", "by-id/{stem}_{id}{ext}"},
       {"by-id/DSC_0001_" + id1 + ".JPG", "by-id/DSC_0002_" + id2 + ".JPG",
        "by-id/DSC_0003_" + id3 + ".JPG", "by-id/DSC_0001-" + id4 + "_" + id4 + ".JPG"}},
  };
  for (const LayoutCase& layout : cases) {
    SCOPED_TRACE(layout.options.back());
    fs::remove_all(out_);
    fs::remove_all(state_);
    Outcome outcome = Import(layout.options);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out.rfind("imported 4 pictures", 0), 0u) << outcome.out;
    const std::vector<std::string>& expected = layout.expected;
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(FilesUnder(out_), sorted);
    for (size_t i = 0; i < std::size(kCard); ++i) {
      EXPECT_EQ(ReadFile(out_ / expected[i]), ReadFile(card_ / kCard[i].onCard)) << expected[i];
    }
  }
}

TEST_F(CamhostImportTest, ASavedPictureIsDatedWhenItWasTakenInLocalTime) {
  const std::time_t before = std::time(nullptr);
  Outcome outcome = Import({"--by-date"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(ModificationTime(out_ / "2024/2024-05-17/DSC_0001.JPG"),
            LocalTime(2024, 5, 17, 10, 11, 12));
  EXPECT_EQ(ModificationTime(out_ / "2024/2024-05-18" / SecondName()),
            LocalTime(2024, 5, 18, 23, 59, 58));
  // DateTime says when the file was last changed, not when it was taken: the file keeps its own.
  EXPECT_GE(ModificationTime(out_ / "2023/2023-01-02/DSC_0002.JPG"), before - 2);
  EXPECT_GE(ModificationTime(out_ / "undated/DSC_0003.JPG"), before - 2);
}

TEST_F(CamhostImportTest, DatesNoPictureCanHaveCountAsUndatedAndLeaveTheFileTimeAlone) {
  // A clock gone wrong (years 9999, 1 and 99) and a day the calendar lacks.
  const char* hostileDates[] = {"9999:12:31 23:59:59", "0001:01:01 00:00:00", "0099:06:15 12:00:00",
                                "2024:02:31 10:00:00"};
  for (const char* taken : hostileDates) {
    SCOPED_TRACE(taken);
    fs::remove_all(out_);
    fs::remove_all(state_);
    fs::remove_all(card_);
    WriteFile(card_ / "DSC_0001.JPG",
              WithExifDates(ReadFile(*sampleCard_ / "DSC_0001.JPG"), {taken, ""}));
    const std::time_t before = std::time(nullptr);
    Outcome outcome = Import({"--by-date"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    ASSERT_EQ(FilesUnder(out_), std::vector<std::string>{"undated/DSC_0001.JPG"});
    EXPECT_GE(ModificationTime(out_ / "undated/DSC_0001.JPG"), before - 2) << "the import's time";
  }

  // The last second before 1970 in UTC is a real date, although the system's clock calls it -1.
  fs::remove_all(out_);
  fs::remove_all(state_);
  fs::remove_all(card_);
  WriteFile(card_ / "DSC_0001.JPG",
            WithExifDates(ReadFile(*sampleCard_ / "DSC_0001.JPG"), {"1969:12:31 23:59:59", ""}));
  Outcome outcome = Import({"--by-date"}, {{"TZ", "UTC0"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const fs::path saved = out_ / "1969" / "1969-12-31" / "DSC_0001.JPG";
  ASSERT_EQ(FilesUnder(out_), std::vector<std::string>{"1969/1969-12-31/DSC_0001.JPG"});
  EXPECT_EQ(ModificationTime(saved), static_cast<std::time_t>(-1));
}

TEST_F(CamhostImportTest, APictureTakenBefore1970IsDatedThenInLocalTime) {
  // Scanned or from a camera whose clock was set far back: still a real date, in its zone.
  fs::remove_all(card_);
  WriteFile(card_ / "DSC_0001.JPG",
            WithExifDates(ReadFile(*sampleCard_ / "DSC_0001.JPG"), {"1965:03:01 07:00:00", ""}));
  Outcome outcome = Import({"--by-date"}, {{"TZ", "EST5"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  ASSERT_EQ(FilesUnder(out_), std::vector<std::string>{"1965/1965-03-01/DSC_0001.JPG"});
  // 1965-03-01 12:00:00 UTC.
  EXPECT_EQ(ModificationTime(out_ / "1965/1965-03-01/DSC_0001.JPG"),
            static_cast<std::time_t>(-152625600));
}

TEST_F(CamhostImportTest, ALayoutThatCouldLeaveTheOutputFolderIsRefused) {
  const char* refused[] = {
      "../{name}", "/tmp/{name}", "{year}/../{name}", "{year}//{name}", "{name}/", "{nope}/{name}",
      "{name",     "C:{name}",    "a\\{name}",        ".hidden/{name}", "{name}}", ""};
  for (const char* layout : refused) {
    SCOPED_TRACE(layout);
    Outcome outcome = Import({"--layout", layout});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.err.find("camhost: the layout \"" + std::string(layout) + "\" is refused: "),
              std::string::npos)
        << outcome.err;
    EXPECT_FALSE(fs::exists(out_)) << "refused before anything is made";
    EXPECT_FALSE(fs::exists(fs::path(folder_.path()) / "tmp" / "imgtmp")) << "nothing fetched";
  }
  Outcome both = Import({"--by-date", "--layout", "{name}"});
  EXPECT_EQ(both.exitCode, 2) << both.err;
}

TEST_F(CamhostImportTest, MoveDeletesFromTheCameraOnlyWhatArrivedIntact) {
  struct MoveCase {
    const char* what;
    Environment environment;
    size_t saved;  // of the 4
    const char* reason;
  };
  const std::string brokenCopy = (out_ / "DSC_0002.JPG").string();
  const MoveCase cases[] = {
      {"every picture arrives", {}, 4, ""},
      {"one transfer fails", {{"SIMCAM_FAIL_IMAGE", "DSC_0002.JPG"}}, 3, "the transfer failed"},
      {"one copy does not read back the same",
       {{"LD_PRELOAD", kFileSystemShim}, {"CAMHOST_SHIM_CORRUPT_READS", brokenCopy}},
       4,
       "the saved copy differs from what the camera sent"},
  };
  for (const MoveCase& move : cases) {
    SCOPED_TRACE(move.what);
    if (move.environment.contains("LD_PRELOAD") && kFileSystemShim[0] == '\0') {
      GTEST_SKIP() << "no way here to make a saved copy read back wrong";
    }
    fs::remove_all(out_);
    fs::remove_all(state_);
    fs::remove_all(card_);
    SetUp();
    Outcome outcome = Import({"--move"}, move.environment);
    const bool oneStays = move.reason[0] != '\0';
    EXPECT_EQ(outcome.exitCode, oneStays ? 1 : 0) << outcome.err;
    EXPECT_EQ(FilesUnder(out_).size(), move.saved) << outcome.out;
    std::vector<std::string> left = FilesUnder(card_);
    if (oneStays) {
      EXPECT_EQ(left, std::vector<std::string>{"DSC_0002.JPG"});
      EXPECT_NE(outcome.out.find("moved 3 pictures off the camera; 1 stayed on it"),
                std::string::npos)
          << outcome.out;
      EXPECT_NE(outcome.err.find("DSC_0002.JPG (" + ids_["DSC_0002.JPG"][0] + "): " + move.reason),
                std::string::npos)
          << outcome.err;
    } else {
      EXPECT_TRUE(left.empty()) << left.size() << " left on the card";
      EXPECT_NE(outcome.out.find("moved 4 pictures off the camera; 0 stayed on it"),
                std::string::npos)
          << outcome.out;
    }
    // What left the camera is in the output folder, byte for byte.
    EXPECT_EQ(ReadFile(out_ / "DSC_0001.JPG"),
              WithExifDates(ReadFile(*sampleCard_ / "DSC_0001.JPG"), kCard[0].dates));
    EXPECT_EQ(ReadFile(out_ / SecondName()),
              WithExifDates(ReadFile(*sampleCard_ / "DSC_0004.JPG"), kCard[3].dates));
  }
}

TEST_F(CamhostImportTest, AFailedTransferIsTriedOnceMoreThenSkippedWhileTheRestArrive) {
  struct RetryCase {
    const char* what;
    Environment environment;
    int exitCode;
    size_t saved;  // of the 4
  };
  const RetryCase cases[] = {
      {"fails once, then works", {{"SIMCAM_FAIL_IMAGE_ONCE", "DSC_0002.JPG"}}, 0, 4},
      {"fails every time", {{"SIMCAM_FAIL_IMAGE", "DSC_0002.JPG"}}, 1, 3},
  };
  for (const RetryCase& retry : cases) {
    SCOPED_TRACE(retry.what);
    fs::remove_all(out_);
    fs::remove_all(state_);
    Outcome outcome = Import({"--json"}, retry.environment);
    EXPECT_EQ(outcome.exitCode, retry.exitCode) << outcome.err;
    std::vector<nlohmann::json> lines = JsonLines(outcome.out);
    ASSERT_FALSE(lines.empty()) << outcome.out;
    const nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["saved"], retry.saved) << summary;
    EXPECT_EQ(summary["failed"], 4 - retry.saved) << summary;
    EXPECT_EQ(FilesUnder(out_).size(), retry.saved);
    // Each picture once, whatever became of it; the skipped one named with why.
    std::map<std::string, std::string> statusOf;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_TRUE(statusOf.emplace(lines[i]["id"], lines[i]["status"]).second) << lines[i];
      if (lines[i]["status"] == "failed") {
        EXPECT_EQ(lines[i]["name"], "DSC_0002.JPG");
        EXPECT_EQ(lines[i]["reason"], "the transfer failed twice; skipped") << lines[i];
      }
    }
    EXPECT_EQ(statusOf.size(), 4u) << outcome.out;
    if (retry.saved == 4) {
      EXPECT_EQ(ReadFile(out_ / "DSC_0002.JPG"), ReadFile(card_ / "DSC_0002.JPG"));
    } else {
      EXPECT_NE(outcome.err.find("failed: DSC_0002.JPG (" + ids_["DSC_0002.JPG"][0] +
                                 "): the transfer failed twice; skipped"),
                std::string::npos)
          << outcome.err;
    }
  }
}

// A camera that hangs on one picture holds up only that picture: its transfer is given up when no
// data comes for the plug-in's stall limit (shortened in the plug-in's test build), tried once
// more, then skipped and named with why, while the rest arrive and move; what hangs on the
// thumbnail alone the import goes past.
TEST_F(CamhostImportTest, APictureTheCameraHangsOnIsGivenUpWhileTheRestArriveAndMove) {
  const std::string stalled =
      "the camera stopped sending it (no data for 30 s); given up after 2 tries, skipped";
  struct StallCase {
    const char* what;
    Environment environment;
    size_t saved;  // of the 4
  };
  const StallCase cases[] = {
      {"the image sends nothing", {{"SIMCAM_STALL_IMAGE", "DSC_0002.JPG"}}, 3},
      {"the image sends a piece, then nothing",
       {{"SIMCAM_STALL_IMAGE_PARTWAY", "DSC_0002.JPG"}, {"SIMCAM_PIECE_SIZE", "4096"}},
       3},
      {"the thumbnail sends nothing", {{"SIMCAM_STALL_THUMBNAIL", "DSC_0002.JPG"}}, 4},
  };
  for (const StallCase& stall : cases) {
    SCOPED_TRACE(stall.what);
    fs::remove_all(out_);
    fs::remove_all(state_);
    fs::remove_all(card_);
    SetUp();
    Environment environment = stall.environment;
    environment.emplace("CAMERA_TEST_TRANSFER_STALL_MILLISECONDS", "300");
    Outcome outcome = Import({"--move", "--json"}, environment);
    const bool oneHangs = stall.saved < 4;
    EXPECT_EQ(outcome.exitCode, oneHangs ? 1 : 0) << outcome.err;
    std::vector<nlohmann::json> lines = JsonLines(outcome.out);
    ASSERT_FALSE(lines.empty()) << outcome.out;
    const nlohmann::json summary = lines.back()["summary"];
    EXPECT_EQ(summary["saved"], stall.saved) << summary;
    EXPECT_EQ(summary["moved"], stall.saved) << summary;
    EXPECT_EQ(summary["failed"], 4 - stall.saved) << summary;
    EXPECT_EQ(summary["camera_gone"], "") << summary;
    EXPECT_EQ(FilesUnder(out_).size(), stall.saved);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i]["name"] == "DSC_0002.JPG" && oneHangs) {
        EXPECT_EQ(lines[i]["status"], "failed") << lines[i];
        EXPECT_EQ(lines[i]["reason"], stalled) << lines[i];
      } else {
        EXPECT_EQ(lines[i]["status"], "moved") << lines[i];
      }
    }
    // Only what was saved left the camera.
    std::vector<std::string> left = FilesUnder(card_);
    if (oneHangs) {
      EXPECT_EQ(left, std::vector<std::string>{"DSC_0002.JPG"});
      EXPECT_NE(
          outcome.err.find("failed: DSC_0002.JPG (" + ids_["DSC_0002.JPG"][0] + "): " + stalled),
          std::string::npos)
          << outcome.err;
      EXPECT_FALSE(fs::exists(out_ / "DSC_0002.JPG"));
    } else {
      EXPECT_TRUE(left.empty()) << left.size() << " left on the card";
      EXPECT_EQ(ReadFile(out_ / "DSC_0002.JPG"),
                WithExifDates(ReadFile(*sampleCard_ / "DSC_0002.JPG"), kCard[1].dates));
    }
    EXPECT_EQ(ReadFile(out_ / "DSC_0003.JPG"),
              WithExifDates(ReadFile(*sampleCard_ / "DSC_0003.JPG"), kCard[2].dates));
  }
}

TEST_F(CamhostImportTest, TheHistoryFetchesOnlyNewPicturesAfterRenamesAndFromAnotherCard) {
  if (!kKeepsHistory) {
    Outcome outcome = Import({});
    EXPECT_NE(outcome.out.find("note: the import history is not available in this build"),
              std::string::npos)
        << outcome.out;
    Outcome history = Camhost({"history"});
    EXPECT_EQ(history.exitCode, 1);
    GTEST_SKIP() << "this build keeps no import history";
  }
  ASSERT_EQ(Import({}).exitCode, 0);
  // The user renames one copy, moves one away and deletes one.
  fs::rename(out_ / "DSC_0001.JPG", out_ / "holiday.jpg");
  fs::create_directories(out_ / "kept");
  fs::rename(out_ / "DSC_0002.JPG", out_ / "kept" / "DSC_0002.JPG");
  fs::remove(out_ / "DSC_0003.JPG");
  const std::vector<std::string> arranged = FilesUnder(out_);

  // Pictures this small were recorded without their thumbnails: the next import fetches each once
  // more, knows it by its bytes (saving nothing again) and records its thumbnail.
  for (const bool fetched : {true, false}) {
    SCOPED_TRACE(fetched ? "known by the bytes" : "known by the thumbnail");
    // Fetching DSC_0002.JPG fails where it is asked for: once known by its thumbnail, it is not.
    const Environment failing = {{"SIMCAM_FAIL_IMAGE", "DSC_0002.JPG"}};
    Outcome again = Import({"--json"}, fetched ? Environment{} : failing);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    std::vector<nlohmann::json> lines = JsonLines(again.out);
    ASSERT_EQ(lines.size(), 5u) << again.out;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i]["status"], "imported-before") << lines[i];
    EXPECT_EQ(lines[4]["summary"]["imported_before"], 4);
    EXPECT_EQ(FilesUnder(out_), arranged) << "nothing saved again";
  }

  // Another card, or a counter that wrapped: the same names and folders, other pictures (and
  // DSC_0002.JPG the same one still).
  WriteFile(card_ / "DSC_0001.JPG",
            WithExifDates(ReadFile(*sampleCard_ / "DSC_0005.JPG"), {"2025:01:01 00:00:01", ""}));
  WriteFile(card_ / "sub/DSC_0001.JPG", WithExifDates(ReadFile(*sampleCard_ / "DSC_0006.JPG"), {}));
  Outcome next = Import({}, {{"SIMCAM_FAIL_IMAGE", "DSC_0002.JPG"}});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(next.out.rfind("imported 2 pictures", 0), 0u) << next.out;
  EXPECT_EQ(ReadFile(out_ / "DSC_0001.JPG"), ReadFile(card_ / "DSC_0001.JPG"));
  // The old sub-folder picture still has its name: the new one goes beside it.
  const std::string beside =
      "DSC_0001-" + ids_["DSC_0001.JPG"][1] + "-" + ids_["DSC_0001.JPG"][1] + ".JPG";
  EXPECT_EQ(ReadFile(out_ / beside), ReadFile(card_ / "sub/DSC_0001.JPG"));
  EXPECT_NE(ReadFile(out_ / SecondName()), ReadFile(card_ / "sub/DSC_0001.JPG"));

  // --all fetches what the history knows: the broken transfer shows that it was asked for.
  Outcome all = Import({"--all"}, {{"SIMCAM_FAIL_IMAGE", "DSC_0002.JPG"}});
  EXPECT_EQ(all.exitCode, 1);
  EXPECT_NE(all.err.find("failed: DSC_0002.JPG"), std::string::npos) << all.err;

  Outcome listed = Camhost({"history", "--json"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const nlohmann::json entries = nlohmann::json::parse(listed.out);
  std::set<std::string> paths;
  for (const nlohmann::json& entry : entries) paths.insert(entry["path"]);
  EXPECT_TRUE(paths.contains((out_ / "DSC_0002.JPG").string())) << listed.out;
  EXPECT_TRUE(paths.contains((out_ / SecondName()).string())) << listed.out;

  Outcome forgotten = Camhost({"history", "--forget"});
  ASSERT_EQ(forgotten.exitCode, 0) << forgotten.err;
  EXPECT_EQ(forgotten.out.rfind("forgot ", 0), 0u) << forgotten.out;
  Outcome fresh = Import({});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  // Everything is fetched again; only DSC_0002.JPG, which the user moved away (and --all could
  // not fetch), is not in the folder under its name already.
  EXPECT_EQ(fresh.out.rfind("imported 1 picture", 0), 0u) << fresh.out;
  EXPECT_NE(fresh.out.find("; 3 already there; "), std::string::npos) << fresh.out;
  EXPECT_EQ(ReadFile(out_ / "DSC_0002.JPG"), ReadFile(card_ / "DSC_0002.JPG"));
}

TEST_F(CamhostImportTest, AMoveNamesThePicturesImportedBeforeAsStayingOnTheCamera) {
  if (!kKeepsHistory) GTEST_SKIP() << "this build keeps no import history";
  // What a move that was stopped after its copies were recorded, and before its deletions,
  // leaves: every picture both saved and still on the camera. One more is taken since.
  ASSERT_EQ(Import({}).exitCode, 0);
  WriteFile(card_ / "DSC_0005.JPG", ReadFile(*sampleCard_ / "DSC_0005.JPG"));
  const std::string newId = [&] {
    for (const Listed& picture : List()) {
      if (picture.name == "DSC_0005.JPG") return picture.id;
    }
    return std::string();
  }();
  Outcome outcome = Import({"--move", "--json"});
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  std::vector<nlohmann::json> lines = JsonLines(outcome.out);
  ASSERT_EQ(lines.size(), 6u) << outcome.out;
  for (size_t i = 0; i < 5; ++i) {
    if (lines[i]["id"] == newId) {
      EXPECT_EQ(lines[i]["status"], "moved") << lines[i];
      continue;
    }
    EXPECT_EQ(lines[i]["status"], "stayed") << lines[i];
    // Where and when it was saved.
    const std::string reason = lines[i]["reason"];
    const std::string name = lines[i]["id"] == ids_["DSC_0001.JPG"][1]
                                 ? SecondName()
                                 : lines[i]["name"].get<std::string>();
    EXPECT_EQ(reason.rfind("imported ", 0), 0u) << reason;
    EXPECT_NE(reason.find(" into " + (out_ / name).string() +
                          ", so not deleted (--all fetches, checks and moves it)"),
              std::string::npos)
        << reason;
  }
  const nlohmann::json& summary = lines[5]["summary"];
  EXPECT_EQ(summary["moved"], 1);
  EXPECT_EQ(summary["stayed"], 4);
  EXPECT_EQ(summary["imported_before"], 4);
  std::vector<std::string> left = FilesUnder(card_);
  EXPECT_EQ(left.size(), 4u);

  // In words too, each named.
  Outcome text = Import({"--move"});
  EXPECT_EQ(text.exitCode, 1) << text.err;
  EXPECT_NE(text.out.find("moved 0 pictures off the camera; 4 stayed on it"), std::string::npos)
      << text.out;
  const size_t stayed = text.err.find("stayed on the camera: DSC_0002.JPG (" +
                                      ids_["DSC_0002.JPG"][0] + "): imported ");
  ASSERT_NE(stayed, std::string::npos) << text.err;
  EXPECT_NE(text.err.find(" into " + (out_ / "DSC_0002.JPG").string() + ", so not deleted", stayed),
            std::string::npos)
      << text.err;
  EXPECT_EQ(FilesUnder(card_), left);

  // Checked byte for byte, they go.
  Outcome all = Import({"--move", "--all"});
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_NE(all.out.find("moved 4 pictures off the camera; 0 stayed on it"), std::string::npos)
      << all.out;
  EXPECT_TRUE(FilesUnder(card_).empty());
}

TEST_F(CamhostImportTest, PicturesTheHistoryKnowsAreNotCalledAlreadyThere) {
  if (!kKeepsHistory) GTEST_SKIP() << "this build keeps no import history";
  ASSERT_EQ(Import({}).exitCode, 0);
  // The user moved every picture away; the folder is empty.
  fs::remove_all(out_);
  Outcome again = Import({});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("; 0 already there; 4 imported before (in the history; --all fetches "
                           "them again); 0 failed"),
            std::string::npos)
      << again.out;
  EXPECT_TRUE(FilesUnder(out_).empty());
}

TEST_F(CamhostImportTest, ADamagedOrLockedHistoryWarnsAndLosesNoPicture) {
  if (!kKeepsHistory) GTEST_SKIP() << "this build keeps no import history";
  const fs::path database = state_ / "camhost" / "history.sqlite";
  const std::string damage = "not a database, and long enough to look like a damaged header....";
  WriteFile(database, damage);
  Outcome outcome = Import({});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(outcome.out.rfind("imported 4 pictures", 0), 0u) << outcome.out;
  EXPECT_NE(outcome.err.find("camhost: warning: the import history " + database.string() +
                             " cannot be used: "),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(ReadFile(database), damage) << "the user's file is left for them to look at";
  Outcome history = Camhost({"history"});
  EXPECT_EQ(history.exitCode, 1);
  EXPECT_NE(history.err.find("cannot be used"), std::string::npos) << history.err;

  // Another program holds the history's lock for longer than camhost waits.
  fs::remove(database);
  fs::remove_all(out_);
  testing_support::ChildProcess holder(
      "/usr/bin/sqlite3", {"-cmd", "BEGIN EXCLUSIVE;", "-cmd", ".print locked", database.string()});
  if (!holder.started()) GTEST_SKIP() << "no sqlite3 program to lock the history with";
  holder.WaitForLine("locked", 5000);
  Outcome locked = Import({});
  holder.CloseInput();
  holder.Wait();
  ASSERT_EQ(locked.exitCode, 0) << locked.err;
  EXPECT_EQ(locked.out.rfind("imported 4 pictures", 0), 0u) << locked.out;
  EXPECT_NE(locked.err.find("camhost: warning: the import history"), std::string::npos)
      << locked.err;
  EXPECT_EQ(FilesUnder(out_).size(), 4u);
}

TEST_F(CamhostImportTest, ADryRunSaysWhereEachPictureWouldGoAndChangesNothing) {
  const std::vector<std::string> card = FilesUnder(card_);
  Outcome dry = Import({"--dry-run", "--by-date", "--move"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const std::string first = (out_ / "2024" / "2024-05-17" / "DSC_0001.JPG").string();
  EXPECT_NE(dry.out.find("would import DSC_0001.JPG (" + ids_["DSC_0001.JPG"][0] + ") -> " + first),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("dry run: would import 4 pictures"), std::string::npos) << dry.out;
  EXPECT_FALSE(fs::exists(out_)) << "no output folder made";
  EXPECT_FALSE(fs::exists(state_)) << "no history made";
  EXPECT_EQ(FilesUnder(card_), card) << "nothing deleted";

  if (!kKeepsHistory) return;
  ASSERT_EQ(Import({"--by-date"}).exitCode, 0);
  fs::remove(first);
  Outcome after = Import({"--dry-run", "--by-date", "--json"});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  std::vector<nlohmann::json> lines = JsonLines(after.out);
  ASSERT_EQ(lines.size(), 5u) << after.out;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i]["status"], "would-skip") << lines[i];
    // Known to the history, whose copy is named even where it is gone since.
    const std::string reason = lines[i]["reason"];
    EXPECT_EQ(reason.rfind("imported ", 0), 0u) << reason;
    EXPECT_NE(reason.find(" into " + out_.string()), std::string::npos) << reason;
  }
  EXPECT_EQ(lines[4]["summary"]["dry_run"], true);
  EXPECT_FALSE(fs::exists(first)) << "a dry run saves nothing";
}

TEST_F(CamhostImportTest, JsonGivesOneObjectAPictureAndASummary) {
  Outcome outcome = Import({"--json", "--by-date"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  std::vector<nlohmann::json> lines = JsonLines(outcome.out);
  ASSERT_EQ(lines.size(), 5u) << outcome.out;
  std::set<std::string> names;
  for (size_t i = 0; i < 4; ++i) {
    const nlohmann::json& line = lines[i];
    EXPECT_EQ(line["status"], "saved") << line;
    EXPECT_EQ(ReadFile(line["path"].get<std::string>()), ReadFile(card_ / kCard[i].onCard)) << line;
    names.insert(line["name"].get<std::string>() + "/" + line["id"].get<std::string>());
  }
  EXPECT_EQ(names.size(), 4u);
  const nlohmann::json& summary = lines[4]["summary"];
  EXPECT_EQ(summary["saved"], 4);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["folder"], out_.string());
}

TEST_F(CamhostImportTest, APictureSavedByAnotherImportMeanwhileIsNotSavedAgain) {
  if (kFileSystemShim[0] == '\0') GTEST_SKIP() << "needs the file system shim (Linux)";
  // The first picture's name is taken, with its very bytes, between its staging and its commit.
  Outcome outcome =
      Import({"--json"}, {{"LD_PRELOAD", kFileSystemShim}, {"CAMHOST_SHIM_NAME_TAKEN", "1"}});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  std::map<std::string, size_t> statuses;
  for (const nlohmann::json& line : JsonLines(outcome.out)) {
    if (!line.contains("summary")) ++statuses[line["status"].get<std::string>()];
  }
  EXPECT_EQ(statuses, (std::map<std::string, size_t>{{"already-there", 1}, {"saved", 3}}))
      << outcome.out;
  std::vector<std::string> expected = {"DSC_0001.JPG", SecondName(), "DSC_0002.JPG",
                                       "DSC_0003.JPG"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(out_), expected);
  for (const CardPicture& picture : kCard) {
    if (picture.onCard.find('/') == std::string::npos) {
      EXPECT_EQ(ReadFile(out_ / picture.onCard), ReadFile(card_ / picture.onCard));
    }
  }
}

// Two imports --move into one folder at once, each a real camhost process on the same card.
class CamhostTwoImportsTest : public CamhostFolderTest {
protected:
  // Enough pictures that the two runs overlap: each a sample picture with bytes of its own after
  // the end of its image.
  static constexpr int kPictures = 200;

  void SetUp() override {
    CamhostFolderTest::SetUp();
    testing_support::TempFolder samples;
    const fs::path sample = SampleCard(fs::path(samples.path()) / "sample");
    std::vector<std::string> sources;
    for (const auto& entry : fs::directory_iterator(sample)) {
      sources.push_back(ReadFile(entry.path()));
    }
    ASSERT_FALSE(sources.empty());
    for (int i = 0; i < kPictures; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
      WriteFile(card_ / name, sources[i % sources.size()] + "picture " + std::to_string(i));
      cardBytes_[name] = ReadFile(card_ / name);
    }
  }

  std::map<std::string, std::string> cardBytes_;
};

TEST_F(CamhostTwoImportsTest, EachPictureIsSavedOnceAndItsMoveCountedOnce) {
  const std::vector<std::string> arguments = {"--card", card_.string(), "import",     "--move",
                                              "--json", "--out",        out_.string()};
  CamhostProcess first(arguments, Defaults({}), "");
  CamhostProcess second(arguments, Defaults({}), "");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(second.started());
  const Outcome outcomes[] = {first.Finish(), second.Finish()};

  std::multiset<std::string> moved;  // picture names, across both runs
  size_t movedInSummaries = 0;
  for (const Outcome& outcome : outcomes) {
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    for (const nlohmann::json& line : JsonLines(outcome.out)) {
      if (line.contains("summary")) {
        movedInSummaries += line["summary"]["moved"].get<size_t>();
      } else if (line["status"] == "moved") {
        moved.insert(line["name"].get<std::string>());
      }
    }
  }
  std::multiset<std::string> expected;
  for (const auto& [name, bytes] : cardBytes_) expected.insert(name);
  EXPECT_EQ(moved, expected) << "every picture moved once, by one of the two";
  EXPECT_EQ(movedInSummaries, cardBytes_.size());
  EXPECT_EQ(FilesUnder(out_).size(), cardBytes_.size()) << "every picture saved once";
  for (const auto& [name, bytes] : cardBytes_) EXPECT_EQ(ReadFile(out_ / name), bytes) << name;
  EXPECT_TRUE(FilesUnder(card_).empty());
}

}  // namespace
}  // namespace camhost_test
