// The module through its entry against a camera on USB, over PTP: libgphoto2's ptp2 driver and its
// virtual camera.
#include <gphoto2/gphoto2-port-log.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camera_contract.h"
#include "gphoto2/module_driver.h"
#include "gphoto2/virtual_ptp_camera.h"
#include "modules/gphoto2/event_polls.h"

namespace gphoto2_test {
namespace {

constexpr int kWidth = camera::kThumbnailWidth;
constexpr int kHeight = camera::kThumbnailHeight;

class PtpModuleTest : public VirtualPtpCameraTest {
protected:
  static std::vector<Child> Pictures(const ModuleDriver& driver) {
    std::vector<Child> children = driver.Children();
    if (children.empty()) throw std::runtime_error("no trailing child");
    children.pop_back();
    return children;
  }
  static std::vector<std::string> Names(const std::vector<Child>& children) {
    std::vector<std::string> names;
    for (const Child& child : children) names.push_back(child.name);
    return names;
  }
  std::vector<std::string> CardNames() const {
    std::vector<std::string> names;
    for (const CardPicture& picture : card.pictures()) names.push_back(picture.name);
    return names;
  }
};

TEST_F(PtpModuleTest, ListsEveryPictureOnceAndHandsOverItsBytes) {
  ModuleDriver driver;
  std::vector<Child> children = Pictures(driver);
  // In the card's order: the camera's folders by name, the files of each by name.
  ASSERT_EQ(Names(children), CardNames());
  std::set<int32_t> ids;
  for (const Child& child : driver.Children()) ids.insert(child.id);
  EXPECT_EQ(ids.size(), children.size() + 1) << "two children share an identifier";
  for (size_t i = 0; i < children.size(); ++i) {
    SCOPED_TRACE(children[i].name);
    size_t pieces = 0;
    std::vector<unsigned char> expected = ReadFile(card.PathOf(card.pictures()[i]));
    EXPECT_EQ(driver.ImageFile(children[i].id, &pieces), expected);
    if (expected.size() > gphoto2_module::kImagePieceBytes) {
      EXPECT_GT(pieces, 1u);
    }
  }
}

TEST_F(PtpModuleTest, ThumbnailsShowEachPicturesQuadrants) {
  struct Case {
    const Quadrants* colours;
    int left, width;  // where the picture lies across the thumbnail; the rest is black
  };
  const Case cases[] = {
      {&kExifColours, 0, kWidth},   // 640x480 with an EXIF thumbnail
      {&kImageColours, 23, 60},     // 480x640, none: the image, portrait
      {&kExifColours, 0, kWidth},   // 800x600 with an EXIF thumbnail
      {&kImageColours, 0, kWidth},  // 1200x900, none: the image, scaled down
  };
  ModuleDriver driver;
  std::vector<Child> pictures = Pictures(driver);
  ASSERT_EQ(pictures.size(), std::size(cases));
  for (size_t i = 0; i < pictures.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(pictures[i].name);
    std::vector<unsigned char> rgb = driver.Thumbnail(pictures[i].id);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth * kHeight * 3));
    const int xs[2] = {c.left + c.width / 4, c.left + c.width * 3 / 4};
    const int ys[2] = {kHeight / 4, kHeight * 3 / 4};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      EXPECT_TRUE(Near(PixelAt(rgb, xs[quadrant % 2], ys[quadrant / 2]), (*c.colours)[quadrant]))
          << "quadrant " << quadrant;
    }
    if (c.left > 0) {
      EXPECT_EQ(PixelAt(rgb, c.left / 2, kHeight / 2), (Rgb{0, 0, 0}));
    }
  }
}

TEST_F(PtpModuleTest, DeletingOneAndThenAllEmptiesTheCamerasList) {
  // The camera deletes for the process that opened it: what the module lists after each deletion
  // is what the camera itself now reports, read again on a source open.
  ModuleDriver driver;
  std::vector<Child> before = Pictures(driver);
  ASSERT_EQ(before.size(), 4u);
  driver.Delete(before[1].id);
  std::vector<Child> after = before;
  after.erase(after.begin() + 1);
  EXPECT_EQ(Pictures(driver), after);
  EXPECT_THROW(driver.OpenItem(before[1].id), std::runtime_error);
  {
    ModuleDriver again;  // reads the camera's folders afresh
    EXPECT_EQ(Pictures(again), after);
    // The ones after it still reach their own files.
    EXPECT_EQ(again.ImageFile(after[1].id), ReadFile(card.PathOf(card.pictures()[2])));
  }
  driver.DeleteAll();
  EXPECT_EQ(driver.Children().size(), 1u);
  ModuleDriver emptied;
  EXPECT_EQ(emptied.Children().size(), 1u) << "the camera still reports pictures";
}

TEST_F(PtpModuleTest, IdentifiersAreTheSameInEveryOpenAndEveryProcess) {
  std::vector<Child> first;
  {
    ModuleDriver driver;
    first = Pictures(driver);
  }
  ExpectSameIdentifiersElsewhere(first);
}

// Counts the times the ptp2 driver is asked for the camera's events, from its debug log.
class EventRequestCounter {
public:
  EventRequestCounter() : id_(gp_log_add_func(GP_LOG_DEBUG, &Count, this)) {}
  ~EventRequestCounter() { gp_log_remove_func(id_); }
  EventRequestCounter(const EventRequestCounter&) = delete;
  EventRequestCounter& operator=(const EventRequestCounter&) = delete;
  bool listening() const { return id_ >= 0; }
  int requests = 0;

private:
  static void Count(GPLogLevel, const char*, const char* text, void* data) {
    if (std::strstr(text, "waiting for events timeout") != nullptr) {
      ++static_cast<EventRequestCounter*>(data)->requests;
    }
  }
  int id_;
};

TEST_F(PtpModuleTest, ItemOpensOneAfterAnotherAskForTheCamerasEventsAtMostOnceAnInterval) {
  EventRequestCounter counter;
  ASSERT_TRUE(counter.listening());
  ModuleDriver driver;  // the source open reads the folders, and takes the events with them
  EXPECT_GE(counter.requests, 1) << "the log no longer shows the requests";
  std::vector<Child> pictures = Pictures(driver);
  counter.requests = 0;
  constexpr int kOpens = 40;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kOpens; ++i) driver.OpenItem(pictures[i % pictures.size()].id);
  const auto took = std::chrono::steady_clock::now() - start;
  // However long the opens took: once an interval at most.
  const int allowed = 1 + static_cast<int>(took / gphoto2_module::kEventPollInterval);
  EXPECT_LE(counter.requests, allowed)
      << kOpens << " opens in " << std::chrono::duration<double>(took).count() << " s";
}

// A card of the given layout, served by the virtual camera instead of the test card.
class ServedCard {
public:
  // files: paths relative to the card, each a small JPEG of bytes of its own.
  explicit ServedCard(const std::vector<std::string>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
      std::vector<unsigned char> jpeg = MakeJpeg(16, 12, kImageColours);
      // Past the image's end, where no decoder looks: every file has bytes of its own.
      const std::string tail = std::to_string(i);
      jpeg.insert(jpeg.end(), tail.begin(), tail.end());
      WriteFile(folder_.Join(files[i]), jpeg);
    }
  }
  const std::string& root() const { return folder_.path(); }

private:
  testing_support::TempFolder folder_;
};

TEST_F(PtpModuleTest, FoldersThatLoopOrRepeatListEachPictureOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> listed;  // the camera's paths, in list order
  };
  const std::string store = kVirtualStorage;
  const Case cases[] = {
      // The virtual camera reports a folder with no name inside its storage, and inside that
      // one, for ever, when the storage's top holds files and no folder.
      {"pictures at the top alone",
       {"C.JPG", "A.JPG", "B.JPG"},
       {store + "/A.JPG", store + "/B.JPG", store + "/C.JPG"}},
      {"pictures at the top and in DCIM",
       {"B.JPG", "A.JPG", "DCIM/100TEST/D.JPG"},
       {store + "/A.JPG", store + "/B.JPG", store + "/DCIM/100TEST/D.JPG"}},
      {"pictures at every level",
       {"A.JPG", "DCIM/B.JPG", "DCIM/100TEST/C.JPG", "DCIM/100TEST/deeper/D.JPG"},
       {store + "/A.JPG", store + "/DCIM/B.JPG", store + "/DCIM/100TEST/C.JPG",
        store + "/DCIM/100TEST/deeper/D.JPG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServedCard served(c.files);
    ScopedVariable serving(kVirtualCardVariable, served.root().c_str());
    ModuleDriver driver;
    std::vector<Child> pictures = Pictures(driver);
    std::vector<std::string> names;
    for (const std::string& path : c.listed) names.push_back(path.substr(path.rfind('/') + 1));
    EXPECT_EQ(Names(pictures), names);
    // Each listed picture is the file of its own path.
    for (size_t i = 0; i < pictures.size() && i < c.listed.size(); ++i) {
      const std::string relative = c.listed[i].substr(store.size() + 1);
      EXPECT_EQ(driver.ImageFile(pictures[i].id), ReadFile(served.root() + "/" + relative))
          << relative;
    }
  }
}

TEST_F(PtpModuleTest, AFolderOfThousandsOfPicturesListsEachOnceInOrder) {
  constexpr int kPictures = 3000;
  std::vector<std::string> files;
  // Written in reverse, so that the order listed is the module's, not the card's.
  for (int i = kPictures; i >= 1; --i) {
    files.push_back("DCIM/100TEST/IMG_" + std::to_string(10000 + i) + ".JPG");
  }
  ServedCard served(files);
  ScopedVariable serving(kVirtualCardVariable, served.root().c_str());
  ModuleDriver driver;
  std::vector<Child> pictures = Pictures(driver);
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    ASSERT_EQ(pictures[i].name, "IMG_" + std::to_string(10001 + i) + ".JPG");
  }
  std::set<int32_t> ids;
  for (const Child& picture : pictures) ids.insert(picture.id);
  EXPECT_EQ(ids.size(), pictures.size());
  for (size_t i : {size_t{0}, pictures.size() - 1}) {
    EXPECT_EQ(driver.ImageFile(pictures[i].id),
              ReadFile(served.root() + "/DCIM/100TEST/" + pictures[i].name));
  }
}

// The virtual camera's picture-taking operation: a copy of a picture of the card appears as
// /store_00010001/DCIM/100GPHOT/GPH_0098.JPG, reported as an event a moment later.
constexpr char kTakePicture[] = "0x9999,0x0,0x64";

void AskForShot(const std::string& file) { std::ofstream(file) << kTakePicture << "\n"; }

std::vector<std::string> ListedNames(const ModuleDriver& driver) {
  std::vector<std::string> names;
  for (const Child& child : driver.Children()) names.push_back(child.name);
  names.pop_back();  // the trailing child
  return names;
}

bool Lists(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(PtpModuleTest, AShotReportedAfterTheListWasReadShowsAtTheNextSourceOpen) {
  const std::string trigger = temp.Join("shoot");
  ScopedVariable hook{gphoto2_module::kTestOpcodeFileVariable, trigger.c_str()};
  ModuleDriver driver;
  const std::vector<std::string> before = ListedNames(driver);
  ASSERT_EQ(before.size(), card.pictures().size());
  ASSERT_FALSE(Lists(before, "GPH_0098.JPG"));

  AskForShot(trigger);
  // Any command carries the operation to the camera; the camera reports the shot 100 ms later.
  int32_t source = gphoto2_module::kSourceChildId;
  bool shown = false;
  for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
    driver.source = reinterpret_cast<ModuleObject*>(MaidEntry(camera::kCommandOpenSource,
                                                              reinterpret_cast<Word>(driver.module),
                                                              reinterpret_cast<Word>(&source)));
    shown = Lists(ListedNames(driver), "GPH_0098.JPG");
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(std::filesystem::exists(trigger)) << "the module took the request";
  ASSERT_TRUE(shown) << "the new picture never showed";
  const std::vector<std::string> after = ListedNames(driver);
  EXPECT_EQ(after.size(), before.size() + 1);
  for (const std::string& name : before) EXPECT_TRUE(Lists(after, name)) << name;
  // The new picture's bytes are a picture of the card's.
  const std::vector<Child> children = driver.Children();
  const auto shot = std::find_if(children.begin(), children.end(),
                                 [](const Child& c) { return c.name == "GPH_0098.JPG"; });
  ASSERT_NE(shot, children.end());
  const std::vector<unsigned char> bytes = driver.ImageFile(shot->id);
  bool ofTheCard = false;
  for (const CardPicture& picture : card.pictures()) {
    ofTheCard = ofTheCard || bytes == ReadFile(card.PathOf(picture));
  }
  EXPECT_TRUE(ofTheCard);
}

TEST_F(PtpModuleTest, WithoutTheTestVariableNoOperationIsSent) {
  const std::string trigger = temp.Join("shoot");
  ScopedVariable hook{gphoto2_module::kTestOpcodeFileVariable, nullptr};
  ModuleDriver driver;
  AskForShot(trigger);
  int32_t source = gphoto2_module::kSourceChildId;
  for (int attempt = 0; attempt < 6; ++attempt) {
    driver.source = reinterpret_cast<ModuleObject*>(MaidEntry(camera::kCommandOpenSource,
                                                              reinterpret_cast<Word>(driver.module),
                                                              reinterpret_cast<Word>(&source)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(Lists(ListedNames(driver), "GPH_0098.JPG"));
  EXPECT_TRUE(std::filesystem::exists(trigger));
}

}  // namespace
}  // namespace gphoto2_test
