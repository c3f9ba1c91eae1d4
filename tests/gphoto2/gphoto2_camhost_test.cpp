// camhost as a user runs it, with the libgphoto2 module serving a card through the folder driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "camera_contract.h"
#include "gphoto2/camhost_run.h"
#include "gphoto2/directory_camera_test.h"
#include "gphoto2/test_card.h"
#include "host/dated_jpeg.h"
#include "host/png_reader.h"
#include "kit/upright_pictures.h"
#include "modules/gphoto2/gphoto2_module.h"
#include "support/child_process.h"

namespace gphoto2_test {
namespace {

// Camhost runs as a child process and inherits these variables. The state folder lies in the
// test's own temporary folder, so several runs within one test share a history while separate
// tests do not.
class CamhostTest : public DirectoryCameraTest {
protected:
  ScopedVariable state{"XDG_STATE_HOME", temp.Join("state").c_str()};  // its own history
};

TEST_F(CamhostTest, ImportSavesEveryPictureByteForByte) {
  const std::string out = temp.Join("imported");
  CamhostRun run = Camhost({"--camera", "gphoto2", "import", "--out", out}, temp.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const CardPicture& picture : card.pictures()) {
    EXPECT_EQ(ReadFile(out + "/" + picture.name), ReadFile(card.PathOf(picture))) << picture.name;
  }
  // The loop above would miss a surplus file, such as one copied from the card that is not a
  // picture, so the saved files are counted too. Without --by-date they lie directly in the output
  // folder, and the iterator need not descend.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out))
    files += entry.is_regular_file();
  EXPECT_EQ(files, card.pictures().size());
}

std::string Text(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Every picture file left on the card, relative to it.
std::vector<std::string> PicturesOn(const TestCard& card) {
  std::vector<std::string> left;
  // Walks the card's own list rather than the folder, so the result keeps that list's order and
  // leaves out files that were never listed as pictures.
  for (const CardPicture& picture : card.pictures()) {
    if (std::filesystem::exists(card.PathOf(picture))) left.push_back(picture.relativePath);
  }
  return left;
}

// A .bmp thumbnail's pixels as RGB, top row first (rows are stored bottom first, BGR, padded to
// four bytes).
std::vector<unsigned char> BmpPixels(const std::vector<unsigned char>& bmp, int width, int height) {
  // Builds the number from single bytes, lowest first as BMP stores it, so neither alignment nor
  // the byte order of the machine matters.
  auto read32 = [&](size_t at) {
    return static_cast<uint32_t>(bmp[at]) | static_cast<uint32_t>(bmp[at + 1]) << 8 |
           static_cast<uint32_t>(bmp[at + 2]) << 16 | static_cast<uint32_t>(bmp[at + 3]) << 24;
  };
  std::vector<unsigned char> rgb;
  // Rounds the row up to a multiple of four: a width of 106 gives 318 bytes of pixels and a stride
  // of 320.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  for (int y = 0; y < height; ++y) {
    // Offset 10 of a BMP file holds the position where the pixels begin. With a height of 80, y =
    // 0 reads stored row 79, the top of the picture.
    const size_t row = read32(10) + stride * static_cast<size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      // Counting c down from 2 turns blue, green, red into red, green, blue. The padding is never
      // copied, so the result has exactly width * 3 bytes a row.
      for (int c = 2; c >= 0; --c) rgb.push_back(bmp.at(row + x * 3 + c));
    }
  }
  return rgb;
}

TEST_F(CamhostTest, APortraitPictureStandsUprightOnTheContactSheet) {
  const upright_test::UprightCase portrait = upright_test::CaseOf(6, false);
  // Added to the card folder before camhost starts, so the driver finds it there; the thumbnail is
  // then looked up by this file's name.
  WriteFile(card.root() + "/102TEST/" + portrait.FileName(), upright_test::StoredJpeg(portrait));
  const std::string out = temp.Join("thumbs");
  CamhostRun run = Camhost({"--camera", "gphoto2", "thumbs", "--out", out}, temp.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const int width = camera::kThumbnailWidth;
  const int height = camera::kThumbnailHeight;
  const std::vector<unsigned char> tile =
      BmpPixels(ReadFile(out + "/" + portrait.FileName() + ".bmp"), width, height);
  EXPECT_EQ(upright_test::UprightMismatch(tile, portrait), "");
  // The sheet holds that thumbnail pixel for pixel.
  const camhost_test::Image sheet = camhost_test::ReadPng(out + "/contact-sheet-001.png");
  ASSERT_GT(sheet.width, 0) << "the contact sheet decodes";
  // Tries every position at which a whole tile fits, so the test does not depend on the sheet's
  // layout. Each position starts as a match and the first differing row clears it; a match ends
  // both outer loops. On a sheet smaller than the tile no position is tried and found stays false.
  bool found = false;
  for (int y = 0; !found && y + height <= sheet.height; ++y) {
    for (int x = 0; !found && x + width <= sheet.width; ++x) {
      found = true;
      for (int row = 0; row < height && found; ++row) {
        found = std::equal(tile.begin() + static_cast<ptrdiff_t>(row) * width * 3,
                           tile.begin() + static_cast<ptrdiff_t>(row + 1) * width * 3,
                           sheet.Row(y + row) + x * 3);
      }
    }
  }
  EXPECT_TRUE(found) << "the portrait is not on the contact sheet as its thumbnail";
}

// The runs build on each other through one card and one history. The dry run must leave both as
// they were, the first import fills the history, the second relies on it, and the move comes last
// because it takes pictures off the card.
TEST_F(CamhostTest, DatedFoldersTheHistoryAndMoveOverTheFolderDriver) {
  // Two pictures with the date they were taken, two without.
  const std::map<std::string, camhost_test::ExifDates> dates = {
      {"IMG_0001.JPG", {"2024:05:17 10:11:12", ""}}, {"IMG_0003.JPG", {"2022:02:03 04:05:06", ""}}};
  std::map<std::string, std::string> where;  // by name, relative to the output folder
  for (const CardPicture& picture : card.pictures()) {
    const auto dated = dates.find(picture.name);
    if (dated == dates.end()) {
      where[picture.name] = "undated/" + picture.name;
      continue;
    }
    // The date is written into the card's file itself, before any import, so later comparisons
    // with the card expect the dated bytes.
    const std::string withDate =
        camhost_test::WithExifDates(Text(ReadFile(card.PathOf(picture))), dated->second);
    WriteFile(card.PathOf(picture), std::vector<unsigned char>(withDate.begin(), withDate.end()));
    // For "2024:05:17 10:11:12" the pieces give 2024/2024-05-17/IMG_0001.JPG.
    const std::string& taken = dated->second.original;  // "YYYY:MM:DD HH:MM:SS"
    where[picture.name] = taken.substr(0, 4) + "/" + taken.substr(0, 4) + "-" + taken.substr(5, 2) +
                          "-" + taken.substr(8, 2) + "/" + picture.name;
  }
  const std::string out = temp.Join("imported");
  // Takes the options by value because the fixed arguments are inserted in front of them.
  auto import = [&](std::vector<std::string> options, const std::string& folder) {
    options.insert(options.begin(),
                   {"--camera", "gphoto2", "import", "--out", folder, "--by-date"});
    return Camhost(options, temp.path());
  };

  // Paired with --move so that the checks below also show that a dry run deletes nothing.
  CamhostRun dry = import({"--dry-run", "--move"}, out);
  ASSERT_EQ(dry.exitCode, 0) << dry.output;
  EXPECT_NE(dry.output.find("would import IMG_0002.JPG"), std::string::npos) << dry.output;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(PicturesOn(card).size(), card.pictures().size());

  CamhostRun first = import({}, out);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  for (const CardPicture& picture : card.pictures()) {
    EXPECT_EQ(ReadFile(out + "/" + where[picture.name]), ReadFile(card.PathOf(picture)))
        << where[picture.name];
  }
  // tm counts years from 1900 and months from 0, so 4 is May. The date carries no time zone and is
  // taken as local time; tm_isdst = -1 lets mktime work out whether daylight saving applied.
  std::tm taken{};
  taken.tm_year = 2024 - 1900;
  taken.tm_mon = 4;
  taken.tm_mday = 17;
  taken.tm_hour = 10;
  taken.tm_min = 11;
  taken.tm_sec = 12;
  taken.tm_isdst = -1;
  // File times have a clock of their own, whose epoch may differ from the system clock's, so the
  // time is converted before it is compared in whole seconds.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(
                std::filesystem::last_write_time(out + "/" + where["IMG_0001.JPG"]))),
            std::mktime(&taken));

  // A second import fetches nothing: the history knows every picture.
  CamhostRun second = import({"--json"}, out);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  // Each line counts at most once, so the total matches only if as many lines carry the mark as
  // the card has pictures.
  std::istringstream lines(second.output);
  std::string line;
  size_t known = 0;
  while (std::getline(lines, line)) known += line.find("\"imported-before\"") != std::string::npos;
  EXPECT_EQ(known, card.pictures().size()) << second.output;

  // A move into another folder (--all: fetched again): each copy is read back before its picture
  // leaves the card, and one that reads back wrong keeps its picture there.
  const std::string shim = CAMHOST_FILE_SYSTEM_SHIM;
  // Skipping ends the test here, after the dry run and both imports have been checked; only the
  // move needs the shim.
  if (shim.empty()) GTEST_SKIP() << "no way here to make a saved copy read back wrong";
  const std::string again = temp.Join("moved");
  // IMG_0002.JPG has no date, so its copy goes to undated/ below the new folder. The shim is given
  // this full path.
  const std::string broken = again + "/" + where["IMG_0002.JPG"];
  // The loader reads LD_PRELOAD when a program starts, so this affects the processes started from
  // here on, not the running test.
  ScopedVariable preload("LD_PRELOAD", shim.c_str());
  ScopedVariable corrupt("CAMHOST_SHIM_CORRUPT_READS", broken.c_str());
  CamhostRun moved = import({"--move", "--all"}, again);
  EXPECT_EQ(moved.exitCode, 1) << moved.output;
  EXPECT_NE(moved.output.find("moved 3 pictures off the camera; 1 stayed on it"), std::string::npos)
      << moved.output;
  EXPECT_EQ(PicturesOn(card), std::vector<std::string>{"100TEST/IMG_0002.JPG"});
  EXPECT_TRUE(std::filesystem::exists(card.root() + "/101TEST/notes.txt")) << "not a picture";
}

TEST_F(CamhostTest, AnOutputFolderOnTheFolderCardIsRefusedBeforeAnythingIsDone) {
  const std::string link = temp.Join("card-link");
  std::filesystem::create_directory_symlink(card.root(), link);
  // The card itself, a folder in it, one that does not exist yet, and the card reached through a
  // symbolic link. Comparing the paths as text would miss the last two cases.
  const std::string cases[] = {card.root(), card.root() + "/100TEST", card.root() + "/saved", link,
                               link + "/100TEST"};
  for (const std::string& out : cases) {
    // A plain import is refused as well, not only one that would delete pictures.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--move"}, {"--move", "--all"}, {}}) {
      SCOPED_TRACE(out + (options.empty() ? "" : " " + options.back()));
      std::vector<std::string> arguments = {"--camera", "gphoto2", "import", "--out", out};
      arguments.insert(arguments.end(), options.begin(), options.end());
      CamhostRun run = Camhost(arguments, temp.path());
      EXPECT_EQ(run.exitCode, 2) << run.output;
      // The message repeats the folder as the user typed it, link included, but names the card by
      // its real root.
      EXPECT_NE(
          run.output.find("the output folder " + out + " is on the camera's card " + card.root()),
          std::string::npos)
          << run.output;
      EXPECT_EQ(PicturesOn(card).size(), card.pictures().size());
      EXPECT_FALSE(std::filesystem::exists(card.root() + "/saved")) << "nothing made on the card";
    }
  }
  // The same card seen through the simulated camera's module file is refused the same way.
  const std::string simulated = testing_support::BuiltProgram("modules/simcam/e300.dll");
  CamhostRun byPath =
      Camhost({"--camera", simulated, "--card", card.root(), "import", "--out", link, "--move"},
              temp.path());
  EXPECT_EQ(byPath.exitCode, 2) << byPath.output;
  EXPECT_EQ(PicturesOn(card).size(), card.pictures().size());
}

TEST_F(CamhostTest, WithNoCameraItSaysSo) {
  // Replaces the fixture's port with a folder that was never created, so the driver has no card to
  // serve.
  ScopedVariable missing(gphoto2_module::kPortVariable, ("disk:" + temp.Join("none")).c_str());
  CamhostRun run = Camhost({"--camera", "gphoto2", "list"}, temp.path());
  EXPECT_EQ(run.exitCode, 1);
  // Searching backwards from position 0 can match only at the start. As the output holds both
  // streams, nothing may be printed before this message.
  EXPECT_EQ(run.output.rfind("camhost: no camera found", 0), 0u) << run.output;
  // What to check: the cable, the camera's mode, and a desktop that took the camera first.
  for (const char* advice : {"cable", "switched on", "PTP", "\"PC connection\"", "\"MTP/PTP\"",
                             "gvfs-gphoto2-volume-monitor", "kamera", "gio mount -s gphoto2",
                             "systemctl --user stop gvfs-gphoto2-volume-monitor"}) {
    EXPECT_NE(run.output.find(advice), std::string::npos) << advice << " in " << run.output;
  }
}

TEST_F(CamhostTest, ListNamesTheCameraByTheModelLibgphoto2Gives) {
  CamhostRun text = Camhost({"--camera", "gphoto2", "list"}, temp.path());
  ASSERT_EQ(text.exitCode, 0) << text.output;
  // The newline at the end makes the model the last thing on its line, so a longer name would not
  // pass.
  const std::string summary =
      std::to_string(card.pictures().size()) + " pictures on Directory Browse\n";
  EXPECT_NE(text.output.find(summary), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find("e300.dll"), std::string::npos) << text.output;

  CamhostRun json = Camhost({"--camera", "gphoto2", "list", "--json"}, temp.path());
  ASSERT_EQ(json.exitCode, 0) << json.output;
  // Standard error is in this text too, so a stray message beside the JSON would make the parse
  // throw and fail the test.
  const nlohmann::json listed = nlohmann::json::parse(json.output);
  ASSERT_EQ(listed.size(), card.pictures().size());
  for (const nlohmann::json& picture : listed) EXPECT_EQ(picture["camera"], "Directory Browse");
}

}  // namespace
}  // namespace gphoto2_test
