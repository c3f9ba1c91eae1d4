// camhost over the libgphoto2 module and a camera on USB, over PTP (libgphoto2's ptp2 driver and
// its virtual camera): list, import, import --move, and the gallery's HTTP interface.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "gphoto2/camhost_run.h"
#include "gphoto2/virtual_ptp_gallery.h"
#include "host/png_reader.h"

namespace gphoto2_test {
namespace {

using nlohmann::json;

class PtpCamhostTest : public VirtualPtpGalleryTest {
protected:
  // camhost's history, cache and settings of this test alone.
  ScopedVariable state{"XDG_STATE_HOME", temp.Join("state").c_str()};
  ScopedVariable cache{"XDG_CACHE_HOME", temp.Join("cache").c_str()};
  ScopedVariable config{"XDG_CONFIG_HOME", temp.Join("config").c_str()};

  CamhostRun Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--camera", "gphoto2"});
    return Camhost(arguments, temp.path());
  }
  // camhost list's lines "  N  ID  NAME", as identifier by name.
  static std::map<std::string, std::string> Listed(const std::string& output) {
    std::map<std::string, std::string> ids;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string position, id, name;
      const auto isNumber = [](const std::string& text, size_t from) {
        return text.size() > from &&
               text.find_first_not_of("0123456789", from) == std::string::npos;
      };
      if (fields >> position >> id >> name && isNumber(position, 0) &&
          isNumber(id, id[0] == '-' ? 1 : 0)) {
        EXPECT_TRUE(ids.emplace(name, id).second) << name << " listed twice";
      }
    }
    return ids;
  }
};

TEST_F(PtpCamhostTest, ListAndImportSaveEveryPictureByteForByte) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* says;  // in the output
  };
  const Case cases[] = {
      {"import", {}, "imported 4 pictures"},
      // Each copy is read back before its picture is deleted; a fresh list shows them gone.
      {"import --move", {"--move"}, "moved 4 pictures off the camera; 0 stayed on it"},
  };
  CamhostRun list = Run({"list"});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  std::map<std::string, std::string> ids = Listed(list.output);
  ASSERT_EQ(ids.size(), card.pictures().size()) << list.output;
  for (const CardPicture& picture : card.pictures()) EXPECT_EQ(ids.count(picture.name), 1u);
  // Another process, another opening of the camera: the same identifiers.
  EXPECT_EQ(Listed(Run({"list"}).output), ids);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = temp.Join(std::string("out-") + (c.options.empty() ? "copy" : "move"));
    std::vector<std::string> arguments = {"import", "--out", out, "--all"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    CamhostRun run = Run(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    for (const CardPicture& picture : card.pictures()) {
      EXPECT_EQ(ReadFile(out + "/" + picture.name), ReadFile(card.PathOf(picture))) << picture.name;
    }
  }
}

TEST_F(PtpCamhostTest, DeletionsAreGoneFromTheCamerasListInTheSameRun) {
  // Each run opens the camera afresh, and the camera forgets what an earlier run deleted; each
  // run reads the list again after deleting and fails for a picture still on it.
  std::map<std::string, std::string> ids = Listed(Run({"list"}).output);
  ASSERT_EQ(ids.size(), card.pictures().size());
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{"delete", ids["IMG_0002.JPG"]}, "1 picture deleted"},
      {{"delete", ids["IMG_0001.JPG"], ids["img_0004.jpg"]}, "2 pictures deleted"},
      {{"delete-all", "--yes"}, "deleted all 4 pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    CamhostRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

TEST_F(PtpCamhostTest, PicturesAtTheTopOfTheStorageAreListedAndImportedOnce) {
  // The camera reports a folder with no name inside such a storage, in it again, and so on.
  testing_support::TempFolder top;
  const std::vector<std::string> names = {"A.JPG", "B.JPG", "C.JPG"};
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(top.Join(names[i]), MakeJpeg(32 + 16 * static_cast<int>(i), 24, kImageColours));
  }
  ScopedVariable serving(kVirtualCardVariable, top.path().c_str());
  CamhostRun list = Run({"list"});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  std::map<std::string, std::string> ids = Listed(list.output);
  EXPECT_EQ(ids.size(), names.size()) << list.output;
  const std::string out = temp.Join("top");
  CamhostRun import = Run({"import", "--out", out});
  ASSERT_EQ(import.exitCode, 0) << import.output;
  EXPECT_NE(import.output.find("imported 3 pictures"), std::string::npos) << import.output;
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFile(out + "/" + name), ReadFile(top.Join(name))) << name;
  }
}

TEST_F(PtpCamhostTest, TheGalleryListsThePicturesAndServesTheirThumbnails) {
  ASSERT_NO_FATAL_FAILURE(StartGallery());
  const httplib::Headers token = WithToken();

  httplib::Result list = client->Get("/api/pictures?limit=100", token);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->status, 200) << list->body;
  const json pictures = json::parse(list->body)["pictures"];
  ASSERT_EQ(pictures.size(), card.pictures().size()) << list->body;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const CardPicture& picture = card.pictures()[i];
    SCOPED_TRACE(picture.name);
    EXPECT_EQ(pictures[i]["name"], picture.name);
    const std::string id = pictures[i]["id"];
    httplib::Result thumbnail = client->Get(("/api/thumbnail/" + id).c_str(), token);
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->status, 200) << thumbnail->body;
    const std::string path = temp.Join(id + ".png");
    std::ofstream(path, std::ios::binary) << thumbnail->body;
    const camhost_test::Image image = camhost_test::ReadPng(path);
    ASSERT_GT(image.width, 0);
    // Its top-left quadrant shows the picture's own (or its EXIF thumbnail's) colour.
    const Rgb& expected = picture.hasExifThumbnail ? kExifColours[0] : kImageColours[0];
    int x = (picture.height > picture.width ? image.width * 3 / 8 : image.width / 4);
    const uint8_t* pixel = image.Row(image.height / 4) + x * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], expected[c], 40) << "channel " << c;

    httplib::Result full = client->Get(("/api/image/" + id).c_str(), token);
    ASSERT_TRUE(full);
    ASSERT_EQ(full->status, 200);
    const std::vector<unsigned char> bytes = ReadFile(card.PathOf(picture));
    EXPECT_TRUE(full->body == std::string(bytes.begin(), bytes.end())) << "bytes differ";
  }
}

}  // namespace
}  // namespace gphoto2_test
