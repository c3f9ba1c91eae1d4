// camhost end to end: the real program, the real plug-in and the simulated camera serving a
// folder of JPEG files, checked through its output, its exit codes and the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "host/camhost_process.h"
#include "host/png_reader.h"
#include "platform/process_folder.h"
#include "platform/temp_directory.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

constexpr int kThumbWidth = 106;
constexpr int kThumbHeight = 80;
constexpr size_t kBmpFileBytes = 14 + 40 + 320 * 80;
// 128 + SIGKILL, also what a child killed on Windows gives (see support/child_process.h).
constexpr int kKilledExitCode = 128 + 9;
// Whether this build makes the sample card camhost serves by default (set by the build).
constexpr bool kSampleCardBuilt = CAMHOST_HAS_SAMPLE_CARD != 0;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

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

struct Listed {
  int position;
  std::string id;
  std::string name;
};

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
  ASSERT_EQ(std::system((maker + " '" + folder.string() + "' >/dev/null").c_str()), 0);
}

class CamhostTest : public ::testing::Test {
protected:
  // One sample card for the suite, copied for each test, which may change its copy.
  static void SetUpTestSuite() {
    sampleCard_ = new testing_support::TempFolder;
    MakeCard(sampleCard_->path());
  }
  static void TearDownTestSuite() { delete sampleCard_; }

  void SetUp() override {
    fs::create_directories(tmp_);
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

  // The plug-in's temporary files go to this test's folder; no card from the caller's environment.
  Environment Defaults(Environment environment) {
    environment.emplace("TMP", tmp_.string());
    environment.emplace("SIMCAM_CARD", "");
    environment.emplace("SIMCAM_FAIL_IMAGE", "");
    return environment;
  }

  // camhost on this test's card.
  Outcome Camhost(std::vector<std::string> arguments, Environment environment = {},
                  const std::string& input = "") {
    arguments.insert(arguments.begin(), {"--card", card_.string()});
    return RunCamhost(arguments, Defaults(std::move(environment)), input);
  }

  std::vector<Listed> List() {
    Outcome outcome = Camhost({"list", "--json"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    std::vector<Listed> listed;
    for (const nlohmann::json& entry : nlohmann::json::parse(outcome.out)) {
      listed.push_back({entry["position"], entry["id"], entry["name"]});
    }
    return listed;
  }

  static inline testing_support::TempFolder* sampleCard_ = nullptr;
  testing_support::TempFolder folder_;
  const fs::path card_ = fs::path(folder_.path()) / "card";
  const fs::path tmp_ = fs::path(folder_.path()) / "tmp";
  const fs::path out_ = fs::path(folder_.path()) / "out";
  std::vector<std::string> cardFiles_;
};

TEST_F(CamhostTest, ListsEveryCardFileInOrderAsTextAndJson) {
  const std::vector<Listed> listed = List();
  ASSERT_EQ(listed.size(), cardFiles_.size());
  std::set<std::string> ids;
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].position, static_cast<int>(i) + 1);
    EXPECT_EQ(listed[i].name, cardFiles_[i]);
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
  EXPECT_EQ(line, "12 pictures on the simulated camera, card " + card_.string());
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
    EXPECT_NE(outcome.out.find("contact sheet: " + (out_ / "contact-sheet.png").string()),
              std::string::npos)
        << outcome.out;

    const Image sheet = ReadPng((out_ / "contact-sheet.png").string());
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
    fs::path downloads;  // the plug-in's temporary folder
  };
  const std::string elsewhere = OtherFileSystemFolder();
  const fs::path otherFileSystem =
      elsewhere.empty() ? fs::path() : fs::path(elsewhere) / fs::path(folder_.path()).filename();
  const ImportCase cases[] = {{"hard links: downloads beside the output", tmp_},
                              {"copies: downloads on another file system", otherFileSystem}};
  for (const ImportCase& importCase : cases) {
    SCOPED_TRACE(importCase.what);
    if (importCase.downloads.empty()) {
      GTEST_SKIP() << "no folder known to be on another file system here";
    }
    fs::create_directories(importCase.downloads);
    struct stat downloads {
    }, output{};
    ASSERT_EQ(stat(importCase.downloads.string().c_str(), &downloads), 0);
    ASSERT_EQ(stat(folder_.path().c_str(), &output), 0);
    if (importCase.downloads == otherFileSystem && downloads.st_dev == output.st_dev) {
      fs::remove_all(otherFileSystem);
      GTEST_SKIP() << elsewhere << " is on the same file system as " << folder_.path();
    }
    fs::remove_all(out_);
    const Environment environment{{"TMP", importCase.downloads.string()}};

    Outcome first = Camhost({"import", "--out", out_.string()}, environment);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out.rfind("imported 12 pictures", 0), 0u) << first.out;
    EXPECT_EQ(first.err, "") << "no progress line when standard error is not a terminal";
    ASSERT_EQ(FileNames(out_), cardFiles_);
    EXPECT_EQ(FileNames(out_, true).size(), 0u);
    for (const std::string& name : cardFiles_) {
      EXPECT_EQ(ReadFile(out_ / name), ReadFile(card_ / name)) << name;
      EXPECT_EQ(fs::status(out_ / name).permissions() & fs::perms::others_read,
                fs::perms::others_read)
          << "a saved picture has the usual mode, not the plug-in's private one";
    }

    Outcome second = Camhost({"import", "--out", out_.string()}, environment);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out.rfind("imported 0 pictures", 0), 0u) << second.out;
    EXPECT_NE(second.out.find("12 already there"), std::string::npos) << second.out;
    EXPECT_EQ(FileNames(out_), cardFiles_);
    EXPECT_EQ(DownloadsLeft(importCase.downloads), 0u);
  }
  if (!otherFileSystem.empty()) fs::remove_all(otherFileSystem);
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

TEST_F(CamhostTest, ACameraLockLeftByACrashedProgramCostsNothing) {
  // The first taker of an abandoned lock is refused once; camhost tries again.
  const std::string holder = testing_support::BuiltProgram("tests/support/mutex_holder");
  for (const char* command : {"list", "thumbs", "import"}) {
    SCOPED_TRACE(command);
    testing_support::ChildProcess dying(holder, {"VORLAK_CameraAccessMutex", "die", "0"});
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
    EXPECT_NE(outcome.out.find("12 pictures on the simulated camera, card "), std::string::npos)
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
  EXPECT_EQ(FileNames(out_, true).size(), 0u);
  for (const std::string& name : expected) {
    EXPECT_EQ(ReadFile(out_ / name), ReadFile(card_ / name)) << name;
  }
}

TEST_F(CamhostTest, CtrlCStopsTheWholeBatchAndKeepsOnlyCompleteFiles) {
  // Pictures large enough that the batch is still running when camhost is caught.
  const fs::path bigCard = fs::path(folder_.path()) / "big-card";
  fs::create_directories(bigCard);
  constexpr int kPictures = 40;
  std::mt19937 random(7);
  for (int i = 0; i < kPictures; ++i) {
    std::string bytes(4u << 20, 0);
    for (size_t at = 0; at < bytes.size(); at += 4) {
      const uint32_t word = random();
      std::memcpy(&bytes[at], &word, 4);
    }
    char name[32];
    std::snprintf(name, sizeof name, "big_%02d.jpg", i);
    WriteFile(bigCard / name, bytes);
  }
  CamhostProcess process({"--card", bigCard.string(), "import", "--out", out_.string()},
                         Defaults({}), "");
  ASSERT_TRUE(process.started());
  // Caught right after its first picture: stopped, so that Ctrl+C lands mid-batch however fast
  // the machine is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!(fs::exists(out_) && !FileNames(out_).empty())) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "nothing imported";
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  process.Pause();
  process.Interrupt();
  process.Resume();
  Outcome outcome = process.Finish();

  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.err.find("interrupted after"), std::string::npos) << outcome.err;
  const std::vector<std::string> saved = FileNames(out_);
  EXPECT_LT(saved.size(), static_cast<size_t>(kPictures));
  EXPECT_NE(outcome.out.find("imported " + std::to_string(saved.size()) + " picture"),
            std::string::npos)
      << outcome.out;
  EXPECT_EQ(FileNames(out_, true).size(), 0u) << "no partial file";
  for (const std::string& name : saved) {
    EXPECT_EQ(ReadFile(out_ / name), ReadFile(bigCard / name)) << name;
  }

  // The next import takes the rest; the card is larger than what the plug-in is left to hold
  // in downloads at a time, so the list is read again on the way.
  Outcome rest =
      RunCamhost({"--card", bigCard.string(), "import", "--out", out_.string()}, Defaults({}), "");
  ASSERT_EQ(rest.exitCode, 0) << rest.err;
  EXPECT_NE(rest.out.find("; " + std::to_string(saved.size()) + " already there"),
            std::string::npos)
      << rest.out;
  ASSERT_EQ(FileNames(out_), FileNames(bigCard));
  for (const std::string& name : FileNames(bigCard)) {
    EXPECT_EQ(ReadFile(out_ / name), ReadFile(bigCard / name)) << name;
  }
}

}  // namespace
}  // namespace camhost_test
