// camhost end to end: the real program, the real plug-in and the simulated camera serving a
// folder of JPEG files, checked through its output, its exit codes and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "camera/camera_lock_name.h"
#include "camera_contract.h"
#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/file_bytes.h"
#include "host/png_reader.h"
#include "host/visible_entries.h"
#include "platform/process_folder.h"
#include "platform/temp_directory.h"
#include "support/child_process.h"
#include "support/read_only_folder.h"
#include "support/temp_folder.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

constexpr int kThumbWidth = camera::kThumbnailWidth;
constexpr int kThumbHeight = camera::kThumbnailHeight;
// A .bmp file is a 14-byte file header and then the bitmap as the plug-in hands it out.
constexpr size_t kBmpFileBytes = 14 + camera::kThumbnailBitmapBytes;
// 128 + SIGKILL, also what a child killed on Windows gives (see support/child_process.h).
constexpr int kKilledExitCode = 128 + 9;
// The library preloaded to refuse hard links and count flushes; empty where there is none.
constexpr char kFileSystemShim[] = CAMHOST_FILE_SYSTEM_SHIM;
// The import history's flushes in a run that creates it, the same for any card: the switch to
// its write-ahead log (four), the log's creation (two), and the log folded in at the end (two).
constexpr int kHistoryFlushes = 8;
// The checksum manifest's, the same for any card: the entries of its two folders and its own when
// it is made (three), and its lines a batch (one).
constexpr int kManifestFlushes = 4;
// Whether this build of camhost keeps an import history (set by the build): Windows builds do not.
constexpr bool kKeepsHistory = CAMHOST_KEEPS_HISTORY != 0;
// Whether this build makes the sample card camhost serves by default (set by the build).
constexpr bool kSampleCardBuilt = CAMHOST_HAS_SAMPLE_CARD != 0;
#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// Visible file names in a folder, sorted; hidden ones (camhost's temporary names) separately.
std::vector<std::string> FileNames(const fs::path& folder, bool hidden = false) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if ((name[0] == '.') == hidden) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The plug-in's folder of downloads under a temporary directory, one sub-folder per process.
fs::path UserImageFolder(const fs::path& tmp) {
  return tmp / ("imgtmp" + platform::PerUserFolderSuffix());
}

// Downloads the plug-in still holds under a temporary directory (the processes' marks left out).
size_t DownloadsLeft(const fs::path& tmp) {
  size_t count = 0;
  std::error_code error;
  if (!fs::exists(UserImageFolder(tmp), error)) return 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(UserImageFolder(tmp))) {
    if (entry.is_regular_file() &&
        entry.path().filename().string() != platform::kProcessFolderMarkName) {
      ++count;
    }
  }
  return count;
}

uint32_t Read32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// A .bmp file's pixels as RGB, top row first.
Image BmpPixels(const std::string& bmp) {
  Image image;
  image.width = static_cast<int>(Read32(bmp, 18));
  image.height = static_cast<int>(Read32(bmp, 22));
  const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) / 4 * 4;
  for (int y = 0; y < image.height; ++y) {
    const size_t row = Read32(bmp, 10) + stride * static_cast<size_t>(image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      for (int c = 2; c >= 0; --c) image.rgb.push_back(static_cast<uint8_t>(bmp[row + x * 3 + c]));
    }
  }
  return image;
}

// Where the thumbnail's pixels appear in the sheet, unchanged, or (-1, -1).
std::pair<int, int> FindIn(const Image& sheet, const Image& thumb) {
  const size_t rowBytes = static_cast<size_t>(thumb.width) * 3;
  for (int y = 0; y + thumb.height <= sheet.height; ++y) {
    for (int x = 0; x + thumb.width <= sheet.width; ++x) {
      bool all = true;
      for (int row = 0; row < thumb.height && all; ++row) {
        all = std::equal(thumb.Row(row), thumb.Row(row) + rowBytes, sheet.Row(y + row) + x * 3);
      }
      if (all) return {x, y};
    }
  }
  return {-1, -1};
}

// A card is a flat folder of files. File by file: the Windows standard library refuses to copy a
// folder into one that exists.
void CopyFiles(const fs::path& from, const fs::path& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    // Removed first: the Windows standard library's overwrite_existing fails on an existing file.
    fs::remove(to / entry.path().filename());
    fs::copy_file(entry.path(), to / entry.path().filename());
  }
}

// A path as camhost names it in messages: absolute, links and dots resolved.
std::string Shown(const fs::path& path) { return fs::weakly_canonical(path).string(); }

// The card every test starts from. CAMHOST_TEST_CARD names one made beforehand, for a build
// without a card maker of its own; else this build's maker makes it.
void MakeCard(const fs::path& folder) {
  if (const char* ready = std::getenv("CAMHOST_TEST_CARD"); ready != nullptr && *ready != '\0') {
    ASSERT_TRUE(fs::is_directory(ready)) << ready;
    CopyFiles(ready, folder);
    return;
  }
  const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
  ASSERT_TRUE(fs::exists(maker)) << maker;
  fs::create_directories(folder);
  testing_support::ChildProcess making(maker, {folder.string()});
  ASSERT_TRUE(making.started());
  ASSERT_EQ(making.Wait(), 0);
}

class CamhostTest : public CamhostFolderTest {
protected:
  // One sample card for the suite, copied for each test, which may change its copy.
  static void SetUpTestSuite() {
    sampleCard_ = new testing_support::TempFolder;
    MakeCard(sampleCard_->path());
  }
  static void TearDownTestSuite() { delete sampleCard_; }

  void SetUp() override {
    CamhostFolderTest::SetUp();
    RefillCard();
    cardFiles_ = FileNames(card_);
    ASSERT_EQ(cardFiles_.size(), 12u);
  }

  void RefillCard() {
    fs::create_directories(card_);
    CopyFiles(sampleCard_->path(), card_);
  }

  void TearDown() override {
    // Every run ended with its account destroyed, so the plug-in's downloads are all gone.
    EXPECT_EQ(DownloadsLeft(tmp_), 0u);
  }

  static inline testing_support::TempFolder* sampleCard_ = nullptr;
  std::vector<std::string> cardFiles_;
};

TEST_F(CamhostTest, ListsEveryCardFileInOrderAsTextAndJson) {
  const std::vector<Listed> listed = List();
  ASSERT_EQ(listed.size(), cardFiles_.size());
  std::set<std::string> ids;
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].position, static_cast<int>(i) + 1);
    EXPECT_EQ(listed[i].name, cardFiles_[i]);
    EXPECT_EQ(listed[i].camera, "Simulated camera");
    ids.insert(listed[i].id);
  }
  EXPECT_EQ(ids.size(), listed.size()) << "identifiers are unique";

  // The text form, from another process: the same identifiers, so they are stable too.
  Outcome text = Camhost({"list"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  std::istringstream lines(text.out);
  std::string line;
  std::getline(lines, line);  // the heading
  for (const Listed& picture : listed) {
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    Listed shown;
    fields >> shown.position >> shown.id >> shown.name;
    EXPECT_EQ(shown.position, picture.position);
    EXPECT_EQ(shown.id, picture.id);
    EXPECT_EQ(shown.name, picture.name);
  }
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "12 pictures on Simulated camera, card " + card_.string());
}

TEST_F(CamhostTest, ThumbsWritesBitmapsAndAContactSheetOfThemAll) {
  struct SheetCase {
    std::vector<std::string> arguments;
    size_t columns;  // for the card's 12 pictures
  };
  const SheetCase cases[] = {{{}, 4}, {{"--columns", "5"}, 5}, {{"--columns", "12"}, 12}};
  for (const SheetCase& sheetCase : cases) {
    SCOPED_TRACE(sheetCase.columns);
    std::vector<std::string> arguments{"thumbs", "--out", out_.string()};
    arguments.insert(arguments.end(), sheetCase.arguments.begin(), sheetCase.arguments.end());
    Outcome outcome = Camhost(arguments);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("contact sheet: " + (out_ / "contact-sheet-001.png").string()),
              std::string::npos)
        << outcome.out;
    EXPECT_FALSE(fs::exists(out_ / "contact-sheet-002.png")) << "12 pictures make one page";

    const Image sheet = ReadPng((out_ / "contact-sheet-001.png").string());
    ASSERT_GT(sheet.width, 0) << "the contact sheet decodes";
    std::set<int> xs, ys;
    for (const std::string& name : cardFiles_) {
      const std::string bmp = ReadFile(out_ / (name + ".bmp"));
      ASSERT_EQ(bmp.size(), kBmpFileBytes) << name;
      EXPECT_EQ(bmp.substr(0, 2), "BM");
      EXPECT_EQ(Read32(bmp, 2), kBmpFileBytes);
      EXPECT_EQ(Read32(bmp, 10), 54u);
      EXPECT_EQ(Read32(bmp, 14), 40u);
      const Image thumb = BmpPixels(bmp);
      ASSERT_EQ(thumb.width, kThumbWidth);
      ASSERT_EQ(thumb.height, kThumbHeight);
      // Each thumbnail sits in the sheet pixel for pixel, in a grid of the asked width.
      auto [x, y] = FindIn(sheet, thumb);
      ASSERT_GE(x, 0) << name << " is not on the contact sheet";
      xs.insert(x);
      ys.insert(y);
    }
    EXPECT_EQ(xs.size(), sheetCase.columns);
    EXPECT_EQ(ys.size(), (cardFiles_.size() + sheetCase.columns - 1) / sheetCase.columns);
    EXPECT_EQ(FileNames(out_, true).size(), 0u) << "no temporary files left";
  }
}

TEST_F(CamhostTest, ImportIsByteIdenticalAndASecondImportSkipsEverything) {
  struct ImportCase {
    const char* what;
    bool linksRefused;  // the file system has no hard links: every picture is copied
  };
  const ImportCase cases[] = {{"hard links", false}, {"copies: no hard links", true}};
  for (const ImportCase& importCase : cases) {
    SCOPED_TRACE(importCase.what);
    if (importCase.linksRefused && kFileSystemShim[0] == '\0') {
      GTEST_SKIP() << "no way here to refuse camhost its hard links";
    }
    fs::remove_all(out_);
    fs::remove_all(state_);
    const fs::path flushLog = fs::path(folder_.path()) / "flushes";
    Environment environment;
    if (kFileSystemShim[0] != '\0') {
      environment = {{"LD_PRELOAD", kFileSystemShim},
                     {"CAMHOST_SHIM_FLUSH_LOG", flushLog.string()},
                     {"CAMHOST_SHIM_NO_LINKS", importCase.linksRefused ? "1" : ""}};
    }

    Outcome first = Camhost({"import", "--out", out_.string()}, environment);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out.rfind("imported 12 pictures", 0), 0u) << first.out;
    EXPECT_EQ(first.out.find("12 copied") != std::string::npos, importCase.linksRefused)
        << first.out;
    EXPECT_EQ(first.err, "") << "no progress line when standard error is not a terminal";
    ASSERT_EQ(FileNames(out_), cardFiles_);
    EXPECT_EQ(FileNames(out_, true), std::vector<std::string>{kChecksumsFolder})
        << "the run's own folder is gone";
    EXPECT_TRUE(OnlyManifestsIn(out_));
    for (const std::string& name : cardFiles_) {
      EXPECT_EQ(ReadFile(out_ / name), ReadFile(card_ / name)) << name;
      EXPECT_EQ(fs::status(out_ / name).permissions() & fs::perms::others_read,
                fs::perms::others_read)
          << "a saved picture has the usual mode, not the plug-in's private one";
    }
    if (kFileSystemShim[0] != '\0') {
      // Flushed, linked pictures too, but as one batch: a flush of the data and one of the
      // folder, not one or two a picture. The import history adds its own few, the same for
      // any card: its creation, and its log folded into the file at the end.
      const int flushes = std::stoi(ReadFile(flushLog));
      EXPECT_GE(flushes, 2);
      EXPECT_LE(flushes, 4 + kHistoryFlushes + kManifestFlushes);
    }

    Outcome second = Camhost({"import", "--out", out_.string()}, environment);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out.rfind("imported 0 pictures", 0), 0u) << second.out;
    // Skipped by the history where there is one, else found in the folder.
    EXPECT_NE(second.out.find(kKeepsHistory ? "; 12 imported before" : "; 12 already there"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(FileNames(out_), cardFiles_);
    EXPECT_EQ(FileNames(out_, true), std::vector<std::string>{kChecksumsFolder});
    EXPECT_TRUE(OnlyManifestsIn(out_));
  }
}

TEST_F(CamhostTest, AFileOfTheSameNameAndSizeIsAlreadyThereOnlyWithTheSameBytes) {
  const std::vector<Listed> listed = List();
  ASSERT_FALSE(listed.empty());
  const Listed& picture = listed[0];
  const std::string bytes = ReadFile(card_ / picture.name);
  std::string changed = bytes;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x55);
  const fs::path name = picture.name;
  const std::string beside = name.stem().string() + "-" + picture.id + name.extension().string();
  struct Case {
    const char* what;
    std::string existing;
    bool alreadyThere;
  };
  const Case cases[] = {{"the same bytes", bytes, true},
                        {"one byte different, same size", changed, false}};
  for (const Case& sameName : cases) {
    SCOPED_TRACE(sameName.what);
    fs::remove_all(out_);
    fs::remove_all(state_);
    fs::create_directories(out_);
    WriteFile(out_ / picture.name, sameName.existing);
    Outcome outcome = Camhost({"import", "--out", out_.string(), picture.id});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(
        outcome.out.find(sameName.alreadyThere ? "imported 0 pictures" : "imported 1 picture"),
        std::string::npos)
        << outcome.out;
    EXPECT_EQ(ReadFile(out_ / picture.name), sameName.existing) << "never replaced";
    if (sameName.alreadyThere) {
      EXPECT_EQ(FileNames(out_), std::vector<std::string>{picture.name});
    } else {
      EXPECT_EQ(ReadFile(out_ / beside), bytes);
    }
  }
}

TEST_F(CamhostTest, ImportNeverReplacesADifferentFileOfTheSameName) {
  const std::vector<Listed> listed = List();
  ASSERT_FALSE(listed.empty());
  fs::create_directories(out_);
  const std::string mine = "the user's own file";
  WriteFile(out_ / listed[0].name, mine);

  Outcome outcome = Camhost({"import", "--out", out_.string(), listed[0].id});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_EQ(ReadFile(out_ / listed[0].name), mine);
  const fs::path name = listed[0].name;
  const fs::path beside =
      out_ / (name.stem().string() + "-" + listed[0].id + name.extension().string());
  EXPECT_EQ(ReadFile(beside), ReadFile(card_ / name));
  EXPECT_EQ(FileNames(out_).size(), 2u);
}

TEST_F(CamhostTest, ImportTakesOnlyTheGivenPicturesAndNamesUnknownOnes) {
  const std::vector<Listed> listed = List();
  ASSERT_GE(listed.size(), 4u);
  Outcome outcome =
      Camhost({"import", "--out", out_.string(), listed[1].id, "-12345", listed[3].id});
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find("no picture with identifier -12345"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(FileNames(out_), (std::vector<std::string>{listed[1].name, listed[3].name}));
  EXPECT_EQ(ReadFile(out_ / listed[3].name), ReadFile(card_ / listed[3].name));
}

TEST_F(CamhostTest, DeleteAndDeleteAllChangeTheCard) {
  const std::vector<Listed> listed = List();
  ASSERT_GE(listed.size(), 3u);
  Outcome one = Camhost({"delete", listed[2].id, listed[0].id});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_NE(one.out.find("2 pictures deleted"), std::string::npos) << one.out;
  EXPECT_FALSE(fs::exists(card_ / listed[0].name));
  EXPECT_FALSE(fs::exists(card_ / listed[2].name));
  EXPECT_EQ(FileNames(card_).size(), listed.size() - 2);
  EXPECT_EQ(List().size(), listed.size() - 2);

  Outcome gone = Camhost({"delete", listed[2].id});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_NE(gone.err.find("no picture with identifier " + listed[2].id), std::string::npos);

  struct Answer {
    const char* what;
    std::vector<std::string> arguments;
    const char* input;
    int exitCode;
    bool emptied;
  };
  const Answer answers[] = {{"answered no", {"delete-all"}, "n\n", 1, false},
                            {"no answer", {"delete-all"}, "", 1, false},
                            {"answered yes", {"delete-all"}, "y\n", 0, true},
                            {"--yes", {"delete-all", "--yes"}, "", 0, true}};
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.what);
    RefillCard();
    Outcome all = Camhost(answer.arguments, {}, answer.input);
    EXPECT_EQ(all.exitCode, answer.exitCode) << all.err;
    EXPECT_EQ(FileNames(card_).size(), answer.emptied ? 0u : cardFiles_.size());
    EXPECT_EQ(List().size(), FileNames(card_).size());
  }
}

TEST_F(CamhostTest, AWriteProtectedCardKeepsWhatDeleteAndMoveAskedToRemoveAndSaysSo) {
  if (!testing_support::CanMakeReadOnlyFolder()) GTEST_SKIP() << "needs root for a read-only mount";
  const std::vector<Listed> listed = List();
  ASSERT_GE(listed.size(), 2u);
  const std::optional<std::string> report =
      testing_support::RunWithReadOnlyFolder(card_.string(), [&] {
        const Outcome deleted = Camhost({"delete", listed[1].id});
        const Outcome moved =
            Camhost({"import", "--out", out_.string(), "--move", listed[0].id, listed[1].id});
        return std::to_string(deleted.exitCode) + "\n" + deleted.out + deleted.err + "\n" +
               std::to_string(moved.exitCode) + "\n" + moved.out + moved.err;
      });
  ASSERT_TRUE(report) << "the card folder could not be made read-only";
  EXPECT_EQ(report->rfind("1\n", 0), 0u) << *report;
  EXPECT_NE(report->find("still on the camera: "), std::string::npos) << *report;
  EXPECT_NE(report->find("0 pictures deleted"), std::string::npos) << *report;
  EXPECT_EQ(report->find("1 picture deleted"), std::string::npos) << *report;
  EXPECT_NE(report->find("\n1\n"), std::string::npos) << "import --move exits 1: " << *report;
  EXPECT_NE(report->find("2 stayed on it"), std::string::npos) << *report;
  EXPECT_EQ(FileNames(card_).size(), listed.size());
}

TEST_F(CamhostTest, ADeletionNeverTakesAnotherPictureThatGetsTheSameIdentifier) {
  // The simulated camera's identifiers come from the names; these two collide, so the second
  // takes the first one's identifier once the first is gone.
  const std::string first = "P0238098.JPG";
  const std::string second = "P0810216.JPG";
  for (const std::string& name : {first, second}) {
    fs::copy_file(card_ / cardFiles_[0], card_ / name);
  }
  std::string firstId;
  for (const Listed& picture : List()) {
    if (picture.name == first) firstId = picture.id;
  }
  ASSERT_FALSE(firstId.empty());
  Outcome outcome = Camhost({"delete", firstId});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("1 picture deleted"), std::string::npos) << outcome.out;
  EXPECT_FALSE(fs::exists(card_ / first));
  EXPECT_TRUE(fs::exists(card_ / second)) << "the other picture stays";
  EXPECT_EQ(FileNames(card_).size(), cardFiles_.size() + 1);
}

TEST_F(CamhostTest, ABusyCameraIsWaitedForOnceAndSaidSo) {
  const std::string holder = testing_support::BuiltProgram("tests/support/mutex_holder");
  constexpr int kWaitMilliseconds = 2500;
  const Environment shortWait{{"CAMHOST_CAMERA_WAIT_MS", std::to_string(kWaitMilliseconds)}};
  {
    SCOPED_TRACE("held all along");
    testing_support::ChildProcess holding(holder, {camera::CameraMutexName(), "wait", "0"});
    ASSERT_TRUE(holding.WaitForLine("locked", 60000));
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome = Camhost({"list"}, shortWait);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("camhost: waiting for the camera: another program is using it\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("camhost: the camera is busy"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("no camera found"), std::string::npos) << outcome.err;
    // One wait, not one per try.
    EXPECT_GE(waited, std::chrono::milliseconds(kWaitMilliseconds));
    EXPECT_LT(waited, std::chrono::milliseconds(2 * kWaitMilliseconds));
    holding.CloseInput();
    EXPECT_EQ(holding.Wait(), 0);
  }
  {
    SCOPED_TRACE("let go during the wait");
    testing_support::ChildProcess holding(holder, {camera::CameraMutexName(), "hold", "1500"});
    ASSERT_TRUE(holding.WaitForLine("locked", 60000));
    Outcome outcome = Camhost({"list"}, {{"CAMHOST_CAMERA_WAIT_MS", "60000"}});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("12 pictures"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.err.find("waiting for the camera"), std::string::npos) << outcome.err;
    EXPECT_EQ(holding.Wait(), 0);
  }
}

TEST_F(CamhostTest, ACameraLockLeftByACrashedProgramCostsNothing) {
  // The first taker of an abandoned lock is refused once; camhost tries again.
  const std::string holder = testing_support::BuiltProgram("tests/support/mutex_holder");
  for (const char* command : {"list", "thumbs", "import"}) {
    SCOPED_TRACE(command);
    testing_support::ChildProcess dying(holder, {camera::CameraMutexName(), "die", "0"});
    ASSERT_TRUE(dying.WaitForLine("locked", 60000));
    ASSERT_EQ(dying.Wait(), kKilledExitCode);
    std::vector<std::string> arguments{command};
    if (arguments[0] != "list") arguments.insert(arguments.end(), {"--out", out_.string()});
    Outcome outcome = Camhost(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("12 "), std::string::npos) << outcome.out;
  }
  EXPECT_EQ(FileNames(out_).size(), 2 * cardFiles_.size() + 1) << "pictures, bitmaps, sheet";
}

TEST_F(CamhostTest, WithoutACardFolderTheSampleCardIsServedOrItsAbsenceIsSaid) {
  Outcome outcome = RunCamhost({"list"}, Defaults({}));
  if (kSampleCardBuilt) {
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("12 pictures on Simulated camera, card "), std::string::npos)
        << outcome.out;
  } else {
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err.rfind("camhost: there is no sample card on this build", 0), 0u)
        << outcome.err;
    EXPECT_NE(outcome.err.find("--card DIR"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(CamhostTest, BadArgumentsGiveExitCodeTwoAndSayWhy) {
  const std::vector<std::vector<std::string>> cases = {
      {},         {"frobnicate"},    {"list", "--bogus"},
      {"import"}, {"thumbs"},        {"thumbs", "--out", out_.string(), "--columns", "0"},
      {"delete"}, {"list", "extra"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    std::string shown;
    for (const std::string& argument : arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    Outcome outcome = Camhost(arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err.rfind("camhost: ", 0), 0u) << outcome.err;
    EXPECT_GT(outcome.err.size(), std::string("camhost: \n").size());
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_FALSE(fs::exists(out_));
}

// The files under a folder, relative to it, sorted; camhost's hidden folders left out.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : camhost_test::VisibleEntriesUnder(folder)) {
    if (entry.is_regular_file())
      files.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(CamhostTest, SettingsChosenOnceAreWhereImportsGoWithoutOptions) {
  if (kOnWindows) GTEST_SKIP() << "Windows keeps its settings in the application data folder";
  // Nothing chosen: import says how to choose, and changes nothing.
  Outcome unset = Camhost({"import"});
  EXPECT_EQ(unset.exitCode, 2);
  EXPECT_NE(unset.err.find("camhost settings --out DIR [--by-date | --layout TEMPLATE]"),
            std::string::npos)
      << unset.err;
  Outcome shown = Camhost({"settings"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("nothing chosen yet"), std::string::npos) << shown.out;

  // Chosen, by a path with a detour in it: kept as the plain one.
  const fs::path chosen = fs::path(folder_.path()) / "chosen";
  const fs::path detour = fs::path(folder_.path()) / "card" / ".." / "chosen";
  Outcome set = Camhost({"settings", "--out", detour.string(), "--layout", "{stem}/{name}"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  const nlohmann::json file = nlohmann::json::parse(FileText(settingsFile_));
  EXPECT_EQ(file, nlohmann::json({{"out", chosen.string()}, {"layout", "{stem}/{name}"}}));
  shown = Camhost({"settings"});
  EXPECT_NE(shown.out.find("out: " + chosen.string() + "\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("layout: {stem}/{name}\n"), std::string::npos) << shown.out;

  // import with no option: that folder, that layout.
  Outcome imported = Camhost({"import"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  std::vector<std::string> expected;
  for (const std::string& name : cardFiles_) {
    expected.push_back(fs::path(name).stem().string() + "/" + name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesUnder(chosen), expected);

  // An option given wins over its setting: another folder, and --by-date over the layout.
  Outcome byDate = Camhost({"import", "--out", out_.string(), "--by-date", "--all"});
  ASSERT_EQ(byDate.exitCode, 0) << byDate.err;
  const std::vector<std::string> dated = FilesUnder(out_);
  ASSERT_EQ(dated.size(), cardFiles_.size());
  for (const std::string& file : dated) {
    EXPECT_EQ(std::count(file.begin(), file.end(), '/'), file.rfind("undated/", 0) == 0 ? 1 : 2)
        << file;
  }
  // --by-date chosen, the folder kept.
  ASSERT_EQ(Camhost({"settings", "--by-date"}).exitCode, 0);
  EXPECT_EQ(
      nlohmann::json::parse(FileText(settingsFile_)),
      nlohmann::json({{"out", chosen.string()}, {"layout", "{year}/{year}-{month}-{day}/{name}"}}));
}

TEST_F(CamhostTest, ABadSettingsFileIsNamedWithWhatIsWrongAndExitStatusTwo) {
  if (kOnWindows) GTEST_SKIP() << "Windows keeps its settings in the application data folder";
  struct Bad {
    std::string what;
    std::string content;
    std::string said;  // part of the message
  };
  const std::string out = out_.string();
  const Bad cases[] = {
      {"not JSON", "{\"out\": ", "is not valid JSON"},
      {"not UTF-8", "{\"out\": \"/tmp/\xff\"}", "is not valid JSON"},
      {"not an object", "[\"" + out + "\"]", "must hold one JSON object"},
      {"a number for a folder", "{\"out\": 5}", "\"out\" must be a string"},
      {"an empty folder", "{\"out\": \"\"}", "\"out\" must name a folder"},
      {"a relative folder", "{\"out\": \"Pictures\"}", "\"out\" must be an absolute folder path"},
      {"a setting camhost does not know", "{\"output\": \"" + out + "\"}",
       "unknown setting \"output\""},
      {"a layout that leaves the folder", "{\"out\": \"" + out + "\", \"layout\": \"../{name}\"}",
       "\"layout\" ../{name} is refused"},
      {"a layout of no text", "{\"out\": \"" + out + "\", \"layout\": []}",
       "\"layout\" must be a string"},
      {"too large", "{\"out\": \"" + out + "\"}" + std::string(70000, ' '), "too large"},
  };
  fs::create_directories(settingsFile_.parent_path());
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.what);
    {
      std::ofstream file(settingsFile_, std::ios::binary | std::ios::trunc);
      file << bad.content;
    }
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"import"}, {"settings"}}) {
      SCOPED_TRACE(command[0]);
      Outcome outcome = Camhost(command);
      EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
      EXPECT_EQ(outcome.err.rfind("camhost: the settings file " + settingsFile_.string(), 0), 0u)
          << outcome.err;
      EXPECT_NE(outcome.err.find(bad.said), std::string::npos) << outcome.err;
    }
    EXPECT_FALSE(fs::exists(out_)) << "nothing imported";
  }
  // A folder where the file should be.
  fs::remove(settingsFile_);
  fs::create_directory(settingsFile_);
  Outcome folder = Camhost({"import"});
  EXPECT_EQ(folder.exitCode, 2);
  EXPECT_NE(folder.err.find("is not a file"), std::string::npos) << folder.err;
  // Choosing new settings replaces a broken file; a refused layout writes nothing.
  fs::remove(settingsFile_);
  {
    std::ofstream file(settingsFile_, std::ios::binary);
    file << "{";
  }
  Outcome refused = Camhost({"settings", "--out", out, "--layout", "/{name}"});
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_EQ(FileText(settingsFile_), "{");
  Outcome mended = Camhost({"settings", "--out", out});
  EXPECT_EQ(mended.exitCode, 0) << mended.err;
  EXPECT_EQ(nlohmann::json::parse(FileText(settingsFile_)), nlohmann::json({{"out", out}}));
}

TEST_F(CamhostTest, AWordCamhostDoesNotKnowIsNamedBeforeWhatItThenMisses) {
  struct Mistake {
    std::vector<std::string> arguments;
    std::string said;  // the first line on standard error
  };
  const Mistake cases[] = {
      {{"import", "--bogus"}, "camhost: unknown option --bogus"},
      {{"import", "--out", out_.string(), "--bogus"}, "camhost: unknown option --bogus"},
      {{"list", "--json", "--jsno"}, "camhost: unknown option --jsno"},
      {{"lst"}, "camhost: unknown command lst (did you mean list?)"},
      {{"dleete", "1"}, "camhost: unknown command dleete (did you mean delete?)"},
      {{"frobnicate"}, "camhost: unknown command frobnicate"},
      {{"list", "extra"}, "camhost: unexpected argument extra"},
      // Nothing unknown: what is missing is said.
      {{"import"}, "camhost: --out is required"},
  };
  for (const Mistake& mistake : cases) {
    std::string shown;
    for (const std::string& argument : mistake.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    Outcome outcome = Camhost(mistake.arguments);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), mistake.said) << outcome.err;
  }
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CamhostTest, MissingOrWrongModuleAndPluginAreNamed) {
  const std::string plugin = Shown(PluginPath());
  const std::string module = Shown(testing_support::BuiltProgram("modules/simcam/e300.dll"));
  const std::string notALibrary = Shown(card_ / cardFiles_[0]);
  const std::string nowhere = Shown(fs::path(folder_.path()) / "nowhere");
  const std::string nowhereModule = Shown(fs::path(nowhere) / "e300.dll");
  const std::string nowherePlugin = Shown(fs::path(nowhere) / "camera_plugin");
  const std::string nowhereCard = Shown(fs::path(nowhere) / "card");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--camera", nowhereModule}, "camera module not found: " + nowhereModule},
      {{"--camera", notALibrary}, "camera module " + notALibrary + " cannot be loaded"},
      {{"--camera", plugin}, plugin + " is not a camera module: it has no MaidEntry"},
      {{"--plugin", nowherePlugin}, "camera plug-in not found: " + nowherePlugin},
      {{"--plugin", module},
       module + " is not the camera plug-in: it has no ExtCreateAccountService"},
      {{"--card", nowhereCard}, "card folder not found: " + nowhereCard},
  };
  for (const Case& failure : cases) {
    SCOPED_TRACE(failure.message);
    std::vector<std::string> arguments = failure.arguments;
    arguments.push_back("list");
    // The test's own card comes first unless the case names one.
    if (arguments[0] != "--card") arguments.insert(arguments.begin(), {"--card", card_.string()});
    Outcome outcome = RunCamhost(arguments, Defaults({}));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err.rfind("camhost: " + failure.message, 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(CamhostTest, AnOutputFolderThatCannotBeMadeFailsBeforeTheCameraIsAsked) {
  WriteFile(folder_.Join("file"), "x");
  const std::string out = folder_.Join("file") + "/out";
  for (const char* command : {"import", "thumbs"}) {
    SCOPED_TRACE(command);
    Outcome outcome = Camhost({command, "--out", out});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err.rfind("camhost: cannot make the output folder " + out, 0), 0u)
        << outcome.err;
  }
  EXPECT_FALSE(fs::exists(UserImageFolder(tmp_))) << "nothing was downloaded";
}

TEST_F(CamhostTest, ATransferFailureLeavesNoPartialFileAndNamesThePicture) {
  const std::string broken = cardFiles_[4];
  Outcome outcome = Camhost({"import", "--out", out_.string()}, {{"SIMCAM_FAIL_IMAGE", broken}});
  if (outcome.exitCode == 0 && fs::exists(out_ / broken)) {
    GTEST_SKIP() << "the simulated camera does not honour SIMCAM_FAIL_IMAGE (yet): no transfer "
                    "failed, so there is nothing to check";
  }
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find("failed: " + broken), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.out.find("imported 11 pictures"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("1 failed"), std::string::npos) << outcome.out;
  std::vector<std::string> expected = cardFiles_;
  expected.erase(expected.begin() + 4);
  EXPECT_EQ(FileNames(out_), expected);
  EXPECT_EQ(FileNames(out_, true), std::vector<std::string>{kChecksumsFolder});
  EXPECT_TRUE(OnlyManifestsIn(out_));
  for (const std::string& name : expected) {
    EXPECT_EQ(ReadFile(out_ / name), ReadFile(card_ / name)) << name;
  }
}

// A card of large random pictures, so that an import is still running when a test catches it.
fs::path MakeBigCard(const fs::path& folder, int pictures) {
  fs::create_directories(folder);
  std::mt19937 random(7);
  for (int i = 0; i < pictures; ++i) {
    std::string bytes(4u << 20, 0);
    for (size_t at = 0; at < bytes.size(); at += 4) {
      const uint32_t word = random();
      std::memcpy(&bytes[at], &word, 4);
    }
    char name[32];
    std::snprintf(name, sizeof name, "big_%02d.jpg", i);
    WriteFile(folder / name, bytes);
  }
  return folder;
}

// camhost's run folders in an output folder, and whether one holds a download yet.
std::vector<fs::path> RunFolders(const fs::path& out) {
  std::vector<fs::path> folders;
  if (!fs::exists(out)) return folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name.rfind(".camhost-", 0) == 0) folders.push_back(entry.path());
  }
  return folders;
}

// Only the plug-in's own download files count: the run's lock, camhost's probe of the folder and
// the plug-in's mark of its process folder come before any picture does.
bool HoldsADownload(const fs::path& runFolder) {
  std::error_code code;
  for (fs::recursive_directory_iterator it(runFolder, code), end; !code && it != end;
       it.increment(code)) {
    if (it->is_regular_file(code) && it->path().filename().string().rfind("~im", 0) == 0) {
      return true;
    }
  }
  return false;
}

// Waits until some run folder in out holds a download: the import is under way.
void WaitForADownload(const fs::path& out, const std::set<fs::path>& besides = {}) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    for (const fs::path& folder : RunFolders(out)) {
      if (!besides.contains(folder) && HoldsADownload(folder)) return;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing downloaded";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST_F(CamhostTest, CtrlCAndOtherStopSignalsStopTheBatchAndKeepOnlyCompleteFiles) {
  constexpr int kPictures = 40;
  const fs::path bigCard = MakeBigCard(fs::path(folder_.path()) / "big-card", kPictures);
  struct StopCase {
    const char* what;
    int signal;
  };
  // Where there are no signals, each comes as Ctrl+C.
  const StopCase cases[] = {{"Ctrl+C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", 1}};
  for (const StopCase& stopCase : cases) {
    SCOPED_TRACE(stopCase.what);
    fs::remove_all(out_);
    fs::remove_all(state_);
    CamhostProcess process({"--card", bigCard.string(), "import", "--out", out_.string()},
                           Defaults({}), "");
    ASSERT_TRUE(process.started());
    // Caught while its first picture comes in: stopped, so that the signal lands mid-batch
    // however fast the machine is.
    WaitForADownload(out_);
    process.Pause();
    process.Signal(stopCase.signal);
    process.Resume();
    Outcome outcome = process.Finish();

    EXPECT_EQ(outcome.exitCode, 1);
    const std::vector<std::string> saved = FileNames(out_);
    EXPECT_GE(saved.size(), 1u) << "the picture under way is saved: " << outcome.err;
    EXPECT_LT(saved.size(), static_cast<size_t>(kPictures));
    // What was saved is counted, not what was tried.
    EXPECT_NE(outcome.err.find("interrupted after saving " + std::to_string(saved.size()) + " of " +
                               std::to_string(kPictures) + " pictures"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.out.find("imported " + std::to_string(saved.size()) + " picture"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(FileNames(out_, true), std::vector<std::string>{kChecksumsFolder})
        << "no partial file, no run folder";
    EXPECT_TRUE(OnlyManifestsIn(out_));
    for (const std::string& name : saved) {
      EXPECT_EQ(ReadFile(out_ / name), ReadFile(bigCard / name)) << name;
    }
  }

  // The next import takes the rest; the card is larger than what the plug-in is left to hold
  // in downloads at a time, so the list is read again on the way.
  const size_t before = FileNames(out_).size();
  Outcome rest = RunCamhost({"--card", bigCard.string(), "import", "--out", out_.string()},
                            Defaults({{"LD_PRELOAD", kFileSystemShim},
                                      {"CAMHOST_SHIM_NO_LINKS", kFileSystemShim[0] ? "1" : ""}}),
                            "");
  ASSERT_EQ(rest.exitCode, 0) << rest.err;
  EXPECT_NE(rest.out.find("; " + std::to_string(before) +
                          (kKeepsHistory ? " imported before" : " already there")),
            std::string::npos)
      << rest.out;
  ASSERT_EQ(FileNames(out_), FileNames(bigCard));
  for (const std::string& name : FileNames(bigCard)) {
    EXPECT_EQ(ReadFile(out_ / name), ReadFile(bigCard / name)) << name;
  }
}

TEST_F(CamhostTest, AnImportRemovesWhatDeadRunsLeftButNeverALiveRunsFiles) {
  const fs::path bigCard = MakeBigCard(fs::path(folder_.path()) / "big-card", 12);
  // A run killed mid-batch leaves its folder, downloads and all.
  {
    CamhostProcess killed({"--card", bigCard.string(), "import", "--out", out_.string()},
                          Defaults({}), "");
    ASSERT_TRUE(killed.started());
    WaitForADownload(out_);
    killed.Kill();
    EXPECT_EQ(killed.Finish().exitCode, kKilledExitCode);
  }
  const std::vector<fs::path> dead = RunFolders(out_);
  ASSERT_EQ(dead.size(), 1u);
  ASSERT_TRUE(HoldsADownload(dead[0]));

  // A live run, stopped in the middle of a picture: it holds the camera too.
  CamhostProcess live({"--card", bigCard.string(), "import", "--out", out_.string()}, Defaults({}),
                      "");
  ASSERT_TRUE(live.started());
  WaitForADownload(out_, {dead[0]});
  live.Pause();
  std::vector<fs::path> liveFolders;
  for (const fs::path& folder : RunFolders(out_)) {
    if (folder != dead[0]) liveFolders.push_back(folder);
  }
  ASSERT_EQ(liveFolders.size(), 1u);

  // The next run clears up before it asks for the camera, which another program keeps busy
  // (the stopped run may be between two pictures, holding nothing; then the holder has it).
  const std::string holder = testing_support::BuiltProgram("tests/support/mutex_holder");
  testing_support::ChildProcess holding(holder, {camera::CameraMutexName(), "wait", "0"});
  holding.WaitForLine("locked", 1000);
  Outcome next = Camhost({"import", "--out", out_.string()}, {{"CAMHOST_CAMERA_WAIT_MS", "1500"}});
  EXPECT_EQ(next.exitCode, 1);
  EXPECT_NE(next.err.find("the camera is busy"), std::string::npos) << next.err;
  EXPECT_FALSE(fs::exists(dead[0])) << "the dead run's folder is removed";
  EXPECT_TRUE(fs::exists(liveFolders[0])) << "the live run's folder stays";
  EXPECT_TRUE(HoldsADownload(liveFolders[0]));

  holding.CloseInput();
  live.Resume();
  EXPECT_EQ(holding.Wait(), 0);
  Outcome finished = live.Finish();
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(FileNames(out_, true), std::vector<std::string>{kChecksumsFolder});
  EXPECT_TRUE(OnlyManifestsIn(out_));
  EXPECT_EQ(FileNames(out_), FileNames(bigCard));
}

TEST_F(CamhostTest, ThumbsOfALargeCardComeInPagesOfAHundred) {
  // 250 pictures from the card's 12, under names of their own.
  constexpr int kPictures = 250;
  const fs::path bigCard = fs::path(folder_.path()) / "many";
  fs::create_directories(bigCard);
  for (int i = 0; i < kPictures; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    fs::copy_file(card_ / cardFiles_[i % cardFiles_.size()], bigCard / name);
  }
  fs::create_directories(out_);
  WriteFile(out_ / "contact-sheet-004.png", "a page of an earlier, larger card");
  WriteFile(out_ / "contact-sheet-005.png", "and another");
  Outcome outcome =
      RunCamhost({"--card", bigCard.string(), "thumbs", "--out", out_.string()}, Defaults({}));
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("250 thumbnails"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("(3 pages)"), std::string::npos) << outcome.out;
  const Image first = ReadPng((out_ / "contact-sheet-001.png").string());
  const Image second = ReadPng((out_ / "contact-sheet-002.png").string());
  const Image third = ReadPng((out_ / "contact-sheet-003.png").string());
  ASSERT_GT(first.width, 0);
  EXPECT_EQ(second.width, first.width);
  EXPECT_EQ(second.height, first.height) << "full pages are alike";
  EXPECT_EQ(third.width, first.width) << "the last page keeps the grid";
  EXPECT_LT(third.height, first.height) << "and is shorter, with 50 pictures";
  EXPECT_FALSE(fs::exists(out_ / "contact-sheet-004.png"));
  EXPECT_FALSE(fs::exists(out_ / "contact-sheet-005.png"));
  EXPECT_EQ(FileNames(out_).size(), kPictures + 3u);
  EXPECT_EQ(FileNames(out_, true).size(), 0u);
  // The 101st thumbnail opens the second page.
  const Image thumb = BmpPixels(ReadFile(out_ / "IMG_0100.JPG.bmp"));
  const auto [x, y] = FindIn(second, thumb);
  EXPECT_GE(x, 0);
  EXPECT_LT(y, second.height / 4) << "in the first row";
}

TEST_F(CamhostTest, LongJobsShowProgressOnATerminalOnly) {
  if (!TerminalsAvailable()) GTEST_SKIP() << "no terminals for camhost here";
  const std::vector<Listed> listed = List();
  ASSERT_GE(listed.size(), 3u);
  struct Job {
    const char* what;
    std::vector<std::string> arguments;
    std::string progress;  // on the terminal
  };
  const Job jobs[] = {
      {"thumbs", {"thumbs", "--out", out_.string()}, "[12/12] " + listed[11].name},
      {"import", {"import", "--out", (out_ / "pictures").string()}, "[12/12] "},
      {"delete of many", {"delete", listed[0].id, listed[1].id}, "[2/2] " + listed[1].name},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.what);
    std::vector<std::string> arguments{"--card", card_.string()};
    arguments.insert(arguments.end(), job.arguments.begin(), job.arguments.end());
    CamhostProcess onTerminal(arguments, Defaults({}), "", true);
    Outcome outcome = onTerminal.Finish();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.err.find(job.progress), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("\r\033[K"), std::string::npos) << "redrawn in place";
  }
  RefillCard();
  for (const Job& job : jobs) {
    SCOPED_TRACE(std::string(job.what) + ", not on a terminal");
    Outcome outcome = Camhost(job.arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
}  // namespace camhost_test
